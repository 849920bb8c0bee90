// Caption merge and record snapshot costs of the session coordinator for lessons of growing
// length (10 minutes, 1 hour and 3 hours, or the minutes given on the command line), played as
// BenchLesson describes. The per-event merge time of the last tenth of a lesson, when nearly all
// of its captions are already merged, shows whether merging grows with the lesson; the snapshot
// is the one a save takes after one more final caption, holding the captions changed since the
// last save, and should not grow either. Times are the least of a few runs.

#include "support/BenchLesson.h"
#include "support/CoordinatorHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

using namespace tarvex;

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    out << "lesson   captions  events   merge ns/event (all)  merge ns/event (last 10%)  snapshot "
           "us\n";

    for (const auto &[label, captions] : BenchLesson::fromArguments(argc, argv)) {
        const std::size_t lessonEnd = std::size_t(captions) * 8;
        const std::size_t tailStart = lessonEnd - lessonEnd / 10;
        // The lesson is merged three times over, each in a fresh lesson, and the least times
        // count, so that a busy machine shows less; the last lesson goes on to the snapshots.
        std::unique_ptr<CoordinatorHarness> harness;
        std::vector<CaptionEvent> events;
        qint64 total = std::numeric_limits<qint64>::max();
        qint64 tail = std::numeric_limits<qint64>::max();
        QElapsedTimer timer;
        for (int run = 0; run < 3; ++run) {
            harness = std::make_unique<CoordinatorHarness>();
            if (!harness->startLive()) {
                out << "the lesson did not start\n";
                return 1;
            }
            harness->run();
            events = BenchLesson::events(*harness->feed(), captions + 20);
            timer.start();
            qint64 tailStartedAt = 0;
            for (std::size_t i = 0; i < lessonEnd; ++i) {
                if (i == tailStart)
                    tailStartedAt = timer.nsecsElapsed();
                harness->coordinator->receive(events[i]);
            }
            const qint64 elapsed = timer.nsecsElapsed();
            total = std::min(total, elapsed);
            tail = std::min(tail, elapsed - tailStartedAt);
            if (harness->coordinator->visibleSegments().size() != captions) {
                out << "the merge lost captions\n";
                return 1;
            }
        }

        // Twenty more captions, each saved as the lesson saves it; the snapshot is taken once
        // the caption's source is final, with everything before it stored. Each is the fastest
        // of a few taken in a row: between captions the harness's store, which keeps whole
        // records in memory, walks the lesson, and what that leaves in the caches is not the
        // snapshot's own cost.
        harness->run();
        constexpr int snapshots = 20;
        constexpr int tries = 5;
        qint64 snapshotTotal = 0;
        qsizetype carried = 0;
        for (int caption = 0; caption < snapshots; ++caption) {
            const std::size_t first = lessonEnd + std::size_t(caption) * 8;
            for (std::size_t i = first; i < first + 5; ++i)
                harness->coordinator->receive(events[i]);
            qint64 fastest = std::numeric_limits<qint64>::max();
            for (int attempt = 0; attempt < tries; ++attempt) {
                timer.restart();
                const auto changes = harness->coordinator->recordChanges();
                fastest = std::min(fastest, timer.nsecsElapsed());
                carried += changes->record.segments.size();
            }
            snapshotTotal += fastest;
            for (std::size_t i = first + 5; i < first + 8; ++i)
                harness->coordinator->receive(events[i]);
            harness->run();
        }
        if (carried != snapshots * tries) {
            out << "a snapshot carried other captions than the one that changed\n";
            return 1;
        }

        out << qSetFieldWidth(9) << Qt::left << label << qSetFieldWidth(10) << captions
            << qSetFieldWidth(9) << qsizetype(lessonEnd) << qSetFieldWidth(22)
            << double(total) / double(lessonEnd) << qSetFieldWidth(27)
            << double(tail) / double(lessonEnd - tailStart) << qSetFieldWidth(0)
            << double(snapshotTotal) / snapshots / 1000.0 << "\n";
        out.flush();
    }
    return 0;
}
