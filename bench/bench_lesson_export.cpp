// Costs of exporting a lesson record as plain text, Markdown and PDF, for records of growing
// length, so that the growth with lesson length can be read off. Pass a folder as the only
// argument to also keep the PDF of the longest record there.
#include "records/LessonPDFRenderer.h"
#include "records/LessonRecordSerializer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <chrono>
#include <cstdio>

using namespace tarvex;

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock time, not CPU time, so other load on the machine shows in the figures. The clock is
// steady, so a change of the system time cannot distort an interval.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds a completed record with one caption every 10 seconds: 100 captions make a lesson of 1000
// s, 5000 one of 50,000 s. The sentences differ only in their number, so a record's text grows
// almost in step with its caption count.
LessonRecord lessonWith(int captions)
{
    LessonRecord record;
    record.title = QStringLiteral("Biology · 生物学");
    record.startedAt = Date::fromSecondsSince1970(1709254800.0);
    record.duration = 10.0 * captions;
    record.status = LessonRecordStatus::completed;
    for (int i = 0; i < captions; ++i) {
        CaptionSegment segment;
        segment.id = QString::number(i);
        segment.order = i;
        segment.timestamp = 10.0 * i;
        segment.source =
            QStringLiteral("Caption %1: cells divide into two daughter cells during mitosis.")
                .arg(i);
        segment.translation =
            QStringLiteral("第%1条字幕：细胞在有丝分裂中分裂成两个子细胞。").arg(i);
        segment.sourceConfirmed = true;
        segment.translationConfirmed = true;
        record.segments.append(segment);
    }
    return record;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Read from the application rather than argv, because Qt has by then taken out the options it
    // handles itself, such as -platform, leaving the folder at index 1.
    const QStringList arguments = app.arguments();
    const LessonExportLabels labels{QStringLiteral("Lesson time"),
                                    QStringLiteral("Lesson length"),
                                    QStringLiteral("English → Simplified Chinese"),
                                    QString(),
                                    QString(),
                                    QStringLiteral("Lesson record"),
                                    QStringLiteral("en"),
                                    QStringLiteral("UTC")};
    std::printf("%10s %12s %12s %12s %10s\n", "captions", "text s", "markdown s", "pdf s",
                "pdf bytes");
    // Declared outside the loop so that the last round's PDF is still there to be written below.
    QByteArray pdf;
    // Keep the counts ascending: the PDF that outlives the loop is the last one rendered, not the
    // largest one found.
    for (const int captions : {100, 1000, 5000}) {
        const LessonRecord record = lessonWith(captions);
        const LessonExportOptions options{LessonExportFormat::text, LessonExportContent::bilingual,
                                          true};
        auto start = Clock::now();
        // The result is dropped at the end of this statement, so the measured time includes
        // freeing it.
        LessonRecordSerializer::text(record, options, labels);
        const double text = secondsSince(start);
        start = Clock::now();
        LessonRecordSerializer::text(record, {LessonExportFormat::markdown, options.content, true},
                                     labels);
        const double markdown = secondsSince(start);
        start = Clock::now();
        pdf = LessonPDFRenderer::render(record, options, labels);
        const double seconds = secondsSince(start);
        // The cast makes the size match %lld on platforms where Qt's size type is narrower.
        std::printf("%10d %12.4f %12.4f %12.4f %10lld\n", captions, text, markdown, seconds,
                    qlonglong(pdf.size()));
    }
    if (arguments.size() > 1) {
        // The folder must already exist, since QFile does not create it; a failure to open gives
        // exit code 1 after the table has been printed.
        QFile file(QDir(arguments[1]).filePath(QStringLiteral("bench_lesson_export.pdf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
            return 1;
    }
    return 0;
}
