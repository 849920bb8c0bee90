// Record store timings on a real SQLite file: a lesson saved the way a running lesson saves it
// (after each confirmed caption, the record with the captions changed since the last save), and
// listing and searching a library of stored lessons, as list rows and as whole records. A save's
// cost should not grow with the lesson: the last lines of the growing lesson compare the save at
// 3 hours with the one at 1 hour, in time and in the processor time the process spent on it (the
// time without the file's flush to disk, which varies a lot on a busy machine).
#include "records/RecordTestSupport.h"

#include "records/PersistentLessonRecordStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using namespace tarvex;

namespace {

// One caption every four seconds of speech.
constexpr int secondsPerCaption = 4;

CaptionSegment caption(qint64 index)
{
    CaptionSegment segment = confirmedSegment(
        QStringLiteral("pair-v1:6c1b0a2e-0f4e-4c1d-9a55-1f2e3d4c5b6a:%1").arg(index), index,
        QStringLiteral(
            "Sentence %1 of the lecture, about forces, motion and the energy of moving bodies.")
            .arg(index),
        QStringLiteral("讲座的第%1句，关于力、运动和运动物体的能量。").arg(index), 3);
    segment.timestamp = double(index * secondsPerCaption);
    CaptionPairMetadata pair;
    pair.sourceAudioStartMs = segment.timestamp * 1000;
    pair.sourceAudioEndMs = segment.timestamp * 1000 + 3500;
    pair.closed = true;
    segment.pair = pair;
    segment.receivedAt = Date{760000000.0 + segment.timestamp};
    return segment;
}

double milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double processorMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Saves `record`, the main thread asleep in its event loop until the store has answered, so
// that the process's processor time is the store's own work.
void save(PersistentLessonRecordStore &store, const LessonRecord &record)
{
    QEventLoop loop;
    bool failed = false;
    const JobHandle<void> job = spawn(mainExecutor(), [&]() -> Task<void> {
        try {
            co_await store.save(record);
        } catch (...) {
            failed = true;
        }
        loop.quit();
    });
    if (!job.isFinished())
        loop.exec();
    if (failed)
        throw std::runtime_error("a save failed");
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A lesson growing to `minutes`, with figures at 10 minutes, 1 hour and 3 hours as far as it goes.
void growingLesson(const QString &folder, int minutes)
{
    PersistentLessonRecordStore store(folder + QStringLiteral("/growing.store"));
    LessonRecord record = lessonRecord(QStringLiteral("Three hours"));
    QList<std::pair<const char *, int>> marks{
        {"10 minutes", 10 * 60}, {"1 hour", 3600}, {"3 hours", 3 * 3600}};
    marks.removeIf([minutes](const auto &mark) { return mark.second > minutes * 60; });
    if (marks.isEmpty() || marks.last().second != minutes * 60)
        marks.append({"the end", minutes * 60});
    qsizetype mark = 0;
    QList<double> window;
    QList<double> processorWindow;
    QList<double> medians;
    QList<double> processorMedians;
    const int last = marks.last().second / secondsPerCaption;
    std::printf("growing lesson: one caption every %d s, a save of it after each caption\n",
                secondsPerCaption);
    for (int index = 1; index <= last; ++index) {
        record.segments = {caption(index)};
        record.duration = double(index * secondsPerCaption);
        QElapsedTimer timer;
        const double processorBefore = processorMilliseconds();
        timer.start();
        save(store, record);
        window.append(milliseconds(timer));
        processorWindow.append(processorMilliseconds() - processorBefore);
        // A save's time is mostly its flush to disk, which varies a lot from one save to the
        // next on a busy machine; the median of many saves is what can be compared.
        if (window.size() > 100) {
            window.removeFirst();
            processorWindow.removeFirst();
        }
        if (index == marks[mark].second / secondsPerCaption) {
            medians.append(median(window));
            processorMedians.append(median(processorWindow));
            std::printf("  %-10s %5d captions: median save %.2f ms, processor %.3f ms (of the "
                        "last %lld saves)\n",
                        marks[mark].first, index, medians.last(), processorMedians.last(),
                        static_cast<long long>(window.size()));
            std::fflush(stdout);
            ++mark;
        }
    }
    if (minutes >= 180)
        std::printf("  median save at 3 hours / at 1 hour: %.2f, processor %.2f\n",
                    medians[2] / medians[1], processorMedians[2] / processorMedians[1]);
}

void library(const QString &folder, bool wholeRecords)
{
    constexpr int lessons = 500;
    constexpr int captionsPerLesson = 3600 / secondsPerCaption;
    const QString file = folder + QStringLiteral("/library.store");
    // A library kept from an earlier run is searched again as it is.
    const bool kept = QFileInfo::exists(file);
    PersistentLessonRecordStore store(file);
    qint64 characters = 0;
    for (int lesson = 0; lesson < lessons && !kept; ++lesson) {
        LessonRecord record = lessonRecord(QStringLiteral("Lesson %1").arg(lesson), std::nullopt,
                                           700000000.0 + lesson * 3600);
        record.status = LessonRecordStatus::completed;
        record.duration = 3600;
        record.endedAt = record.startedAt.addingSeconds(3600);
        for (int index = 0; index < captionsPerLesson; ++index) {
            record.segments.append(caption(index));
            characters +=
                record.segments.last().source.size() + record.segments.last().translation.size();
        }
        awaitTask(store.save(record));
    }
    if (kept)
        std::printf("library: kept from an earlier run\n");
    else
        std::printf(
            "library: %d one-hour lessons of %d captions, %.1f million characters of caption "
            "text (UTF-16 units)\n",
            lessons, captionsPerLesson, double(characters) / 1e6);
    const QList<std::pair<const char *, QString>> queries{
        {"list all", QString()},
        {"search a title", QStringLiteral("lesson 499")},
        {"search captions (no hit)", QStringLiteral("thermodynamics")},
        {"search translation", QStringLiteral("能量")}};
    // What the records list reads: the rows, and caption text only for a search. Each is timed
    // several times, since one run on a shared machine says little; the first run of the first
    // search also makes the collator and its tables, as a user's first search does.
    constexpr int runs = 7;
    for (const auto &[label, query] : queries) {
        QList<double> times;
        qsizetype found = 0;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            found = awaitTask(store.summaries(query)).size();
            times.append(milliseconds(timer));
        }
        const double first = times.first();
        std::sort(times.begin(), times.end());
        std::printf("  list rows, %-26s median %7.1f ms (first %.1f, slowest %.1f of %d), %lld "
                    "records\n",
                    label, times[runs / 2], first, times.last(), runs,
                    static_cast<long long>(found));
        std::fflush(stdout);
    }
    if (!wholeRecords)
        return;
    // Whole records with every caption decoded, for comparison.
    QElapsedTimer timer;
    timer.start();
    const qsizetype found = awaitTask(store.records(QString())).size();
    std::printf("  whole records, list all %19.1f ms, %lld records\n", milliseconds(timer),
                static_cast<long long>(found));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // "library" times the list rows alone: no growing lesson and no whole records; "library
    // FOLDER" keeps the library in FOLDER, and searches one found there again, for profiling the
    // searches without building the library each time. "lesson [MINUTES]" runs the growing
    // lesson alone, of 3 hours or MINUTES (one length per run keeps a profiler's counts apart).
    const bool libraryOnly = argc > 1 && qstrcmp(argv[1], "library") == 0;
    const bool lessonOnly = argc > 1 && qstrcmp(argv[1], "lesson") == 0;
    const QString folder = libraryOnly && argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.path();
    const int minutes = lessonOnly && argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 180;
    if (!libraryOnly)
        growingLesson(dir.path(), minutes);
    if (!lessonOnly)
        library(folder, !libraryOnly);
    return 0;
}
