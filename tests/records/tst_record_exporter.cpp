/*
 * Runs whole lesson exports through LocalLessonRecordExporter and checks the bytes, the file name
 * and the error they end with. startExport spawns a job on the main executor, and jobResult hands
 * back its record or throws its error, which errorOf captures for the cancellation tests. The
 * exporter gets either the main executor or a SerialExecutor for its work. In the second case the
 * job still finishes through the main executor, so a test has to keep draining that one while it
 * waits.
 */
#include "ExportFixtures.h"
#include "records/LessonExportFailure.h"
#include "records/LessonRecordSerializer.h"
#include "records/LocalLessonRecordExporter.h"
#include "support/JobResult.h"
#include "support/async/CancellationError.h"
#include "support/async/Outcome.h"
#include "support/async/SerialExecutor.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <stdexcept>

using namespace tarvex;
using namespace tarvex::exportfixtures;

// Gives std::exception_ptr a meta type, so the isCancellation table can carry it in a column and
// QFETCH can read it back.
Q_DECLARE_METATYPE(std::exception_ptr)

class RecordExporterTest : public QObject
{
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
    void noContentInEveryFormat();
    void pdfOnTheWorkerThread();
    void cancelledBeforeTheWorkStarts();
    void cancellingALongExportOnTheWorker();
    void isCancellation_data();
    void isCancellation();
};

namespace {

// Built during static initialization, before main runs. The title holds asterisks and a colon, so
// both Markdown escaping and the file name clean-up have something to change.
const LessonRecord shortRecord =
    record(QStringLiteral("Cells: *part 1*"), {caption("a", 1, 5, "Cells divide.", "细胞分裂。")});

// The lambda copies the lesson, the options and the labels, so the caller's objects may go away
// while the job runs. It holds only a reference to the exporter, which therefore must outlive the
// job.
JobHandle<ExportedLessonRecord> startExport(LessonRecordExporting &exporter,
                                            const LessonRecord &lesson, LessonExportFormat format)
{
    const LessonExportOptions options{format, LessonExportContent::bilingual, true};
    const LessonExportLabels english = labels(InterfaceLanguage::english, lesson);
    return spawn(mainExecutor(), [&exporter, lesson, options, english] {
        return exporter.exportRecord(lesson, options, english);
    });
}

// Turns the outcome of a job into a value by catching whatever jobResult throws. Null means that
// the job succeeded.
std::exception_ptr errorOf(const JobHandle<ExportedLessonRecord> &job)
{
    try {
        jobResult(job);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

void RecordExporterTest::formats_data()
{
    QTest::addColumn<LessonExportFormat>("format");
    // One row per format, so a value added to allCases is tested here too; formats() treats
    // everything except pdf as serializer text.
    for (const LessonExportFormat format : allCases<LessonExportFormat>())
        QTest::newRow(storedName(format)) << format;
}

void RecordExporterTest::formats()
{
    QFETCH(LessonExportFormat, format);
    LocalLessonRecordExporter exporter(mainExecutor());
    const ExportedLessonRecord exported = jobResult(startExport(exporter, shortRecord, format));
    QCOMPARE(exported.format, format);
    // The same name for every format; the save panel adds the extension.
    QCOMPARE(exported.filename, LessonRecordSerializer::suggestedFilename(shortRecord));
    if (format == LessonExportFormat::pdf) {
        QVERIFY(exported.data.startsWith("%PDF-"));
        // A PDF may end with a line break after its closing marker, hence the trim. Checking both
        // ends shows that the document was finished and not just begun.
        QVERIFY(exported.data.trimmed().endsWith("%%EOF"));
    } else {
        // Exactly the serializer's text in UTF-8, without a byte-order mark.
        const LessonExportOptions options{format, LessonExportContent::bilingual, true};
        // The options and labels here must stay the same as those in startExport. With timestamps
        // off on one side only, the clock line would be missing there and the comparison would
        // fail.
        QCOMPARE(exported.data,
                 LessonRecordSerializer::text(shortRecord, options,
                                              labels(InterfaceLanguage::english, shortRecord))
                     .toUtf8());
        QVERIFY(!exported.data.startsWith("\xEF\xBB\xBF"));
    }
}

void RecordExporterTest::noContentInEveryFormat()
{
    LocalLessonRecordExporter exporter(mainExecutor());
    // Both confirmation flags are false, so the caption has text on both sides but none that may
    // be exported.
    const LessonRecord empty =
        record(QStringLiteral("T"), {caption("a", 1, 5, "Hello.", "你好。", false, false)});
    for (const LessonExportFormat format : allCases<LessonExportFormat>()) {
        try {
            jobResult(startExport(exporter, empty, format));
            QFAIL("an export without text succeeded");
        } catch (const LessonExportFailure &failure) {
            QCOMPARE(failure.value(), LessonExportFailure::noContent);
        }
    }
}

// Fonts, text layout and the PDF writer are used away from the interface thread in the product.
void RecordExporterTest::pdfOnTheWorkerThread()
{
    SerialExecutor worker(QStringLiteral("export"));
    LocalLessonRecordExporter exporter(worker);
    const JobHandle<ExportedLessonRecord> job =
        startExport(exporter, shortRecord, LessonExportFormat::pdf);
    // The result comes back through the main executor, so each poll drains it before looking at
    // the job. The inner parentheses keep the comma from splitting the macro's arguments.
    QTRY_VERIFY_WITH_TIMEOUT((drainMainExecutor(), job.isFinished()), 60000);
    const ExportedLessonRecord exported = jobResult(job);
    QVERIFY(exported.data.startsWith("%PDF-"));
    QVERIFY(exported.data.trimmed().endsWith("%%EOF"));
    QCOMPARE(exported.format, LessonExportFormat::pdf);
}

void RecordExporterTest::cancelledBeforeTheWorkStarts()
{
    LocalLessonRecordExporter exporter(mainExecutor());
    for (const LessonExportFormat format : allCases<LessonExportFormat>()) {
        const JobHandle<ExportedLessonRecord> job = startExport(exporter, shortRecord, format);
        // Nothing drains the main executor between the start and this call, so the cancellation is
        // in place before the test lets the job go on.
        job.cancel();
        const std::exception_ptr error = errorOf(job);
        QVERIFY_THROWS_EXCEPTION(CancellationError, std::rethrow_exception(error));
        QVERIFY(tarvex::isCancellation(error));
    }
}

// A long PDF export on a real worker thread: cancelling the caller ends its wait at once with the
// cancellation error, whatever the worker is doing, and the worker drops the work and is free
// again for the next export. (That the document work itself stops at its next check is shown with
// the renderer.)
void RecordExporterTest::cancellingALongExportOnTheWorker()
{
    // Order and start second both equal the index, which gives 3000 captions in sequence, enough
    // to make the PDF a long piece of work.
    QList<CaptionSegment> segments;
    for (int i = 0; i < 3000; ++i)
        segments.append(caption(QString::number(i), i, i,
                                QStringLiteral("Caption %1 about cells and their division.").arg(i),
                                QStringLiteral("关于细胞及其分裂的第%1条字幕。").arg(i)));
    const LessonRecord longRecord = record(QStringLiteral("Long lesson"), segments);

    SerialExecutor worker(QStringLiteral("export"));
    // The worker is busy with something else until the caller has cancelled.
    QSemaphore busy;
    // The semaphore starts at zero, so this task blocks the worker until release() below. The
    // executor is serial, so an export posted later has to queue behind it.
    worker.post([&busy] { busy.acquire(); });
    LocalLessonRecordExporter exporter(worker);
    const JobHandle<ExportedLessonRecord> job =
        startExport(exporter, longRecord, LessonExportFormat::pdf);
    drainMainExecutor();
    QVERIFY(!job.isFinished());
    job.cancel();
    drainMainExecutor();
    // The worker is still blocked at this point, so the job can only have ended through the
    // cancellation and not through a finished document.
    QVERIFY(job.isFinished());
    QVERIFY(tarvex::isCancellation(errorOf(job)));
    busy.release();

    // Uses the same exporter and worker again: this job can finish only if the cancelled one no
    // longer holds the worker.
    const JobHandle<ExportedLessonRecord> next =
        startExport(exporter, shortRecord, LessonExportFormat::text);
    QTRY_VERIFY_WITH_TIMEOUT((drainMainExecutor(), next.isFinished()), 60000);
    QCOMPARE(jobResult(next).filename, LessonRecordSerializer::suggestedFilename(shortRecord));
}

void RecordExporterTest::isCancellation_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<bool>("expected");

    QTest::newRow("cancellation") << std::make_exception_ptr(CancellationError()) << true;
    QTest::newRow("export failure")
        << std::make_exception_ptr(LessonExportFailure(LessonExportFailure::preparation)) << false;
    QTest::newRow("other error") << std::make_exception_ptr(std::runtime_error("disk full"))
                                 << false;
    // A null pointer is what errorOf returns for a successful job, and it must not count as a
    // cancellation.
    QTest::newRow("no error") << std::exception_ptr() << false;
}

void RecordExporterTest::isCancellation()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(bool, expected);
    QCOMPARE(tarvex::isCancellation(error), expected);
}

// Fonts and text layout for the PDF need a GUI application object, which QTEST_MAIN creates when
// the test is built with Qt Gui.
QTEST_MAIN(RecordExporterTest)
#include "tst_record_exporter.moc"
