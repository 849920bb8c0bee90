// Caption merge and record snapshot costs of the session coordinator for lessons of growing
// length. A lesson of three hours has about 2,000 captions; each caption here arrives as five
// source revisions and three translation revisions, the last of each final by its prefix, as the
// speech service sends them while the lesson runs (it confirms whole sides only when the stream
// finishes). The per-event merge time of the last tenth of a lesson, when nearly all of its
// captions are already merged, shows whether merging grows with the lesson; the snapshot is the
// one a save takes after one more final caption, holding the captions changed since the last
// save, and should not grow either.

#include "support/CoordinatorHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <vector>

using namespace tarvex;

namespace {

std::vector<CaptionEvent> lessonEvents(CaptionEventFeed &feed, int captions)
{
    static const QString words[] = {QStringLiteral("Today "), QStringLiteral("we look "),
                                    QStringLiteral("at how "), QStringLiteral("waves carry "),
                                    QStringLiteral("energy.")};
    std::vector<CaptionEvent> events;
    events.reserve(std::size_t(captions) * 8);
    for (int caption = 0; caption < captions; ++caption) {
        const QString id = QStringLiteral("caption-%1").arg(caption);
        QString source;
        for (int revision = 0; revision < 5; ++revision) {
            source += words[revision];
            const bool final = revision == 4;
            events.push_back(feed.textEvent(id, CaptionEvent::Side::source, source, revision, false,
                                            final ? std::optional(source) : std::nullopt));
        }
        const QString translation[] = {QStringLiteral("今天"), QStringLiteral("今天我们看"),
                                       QStringLiteral("今天我们看看波如何传递能量。")};
        for (int revision = 0; revision < 3; ++revision) {
            const bool final = revision == 2;
            events.push_back(
                feed.textEvent(id, CaptionEvent::Side::translation, translation[revision], revision,
                               false, final ? std::optional(translation[revision]) : std::nullopt));
        }
    }
    return events;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    out << "lesson   captions  events   merge ns/event (all)  merge ns/event (last 10%)  snapshot "
           "us\n";

    const std::pair<const char *, int> lessons[] = {{"10 min", 111}, {"1 h", 667}, {"3 h", 2000}};
    for (const auto &[label, captions] : lessons) {
        CoordinatorHarness harness;
        if (!harness.startLive()) {
            out << "the lesson did not start\n";
            return 1;
        }
        harness.run();
        const std::vector<CaptionEvent> events = lessonEvents(*harness.feed(), captions + 20);
        const std::size_t lessonEnd = std::size_t(captions) * 8;
        const std::size_t tailStart = lessonEnd - lessonEnd / 10;

        QElapsedTimer timer;
        timer.start();
        qint64 tailStartedAt = 0;
        for (std::size_t i = 0; i < lessonEnd; ++i) {
            if (i == tailStart)
                tailStartedAt = timer.nsecsElapsed();
            harness.coordinator->receive(events[i]);
        }
        const qint64 total = timer.nsecsElapsed();
        if (harness.coordinator->visibleSegments().size() != captions) {
            out << "the merge lost captions\n";
            return 1;
        }

        // Twenty more captions, each saved as the lesson saves it; the snapshot is taken once
        // the caption's source is final, with everything before it stored.
        harness.run();
        constexpr int snapshots = 20;
        qint64 snapshotTotal = 0;
        qsizetype carried = 0;
        for (int caption = 0; caption < snapshots; ++caption) {
            const std::size_t first = lessonEnd + std::size_t(caption) * 8;
            for (std::size_t i = first; i < first + 5; ++i)
                harness.coordinator->receive(events[i]);
            timer.restart();
            carried += harness.coordinator->recordChanges()->record.segments.size();
            snapshotTotal += timer.nsecsElapsed();
            for (std::size_t i = first + 5; i < first + 8; ++i)
                harness.coordinator->receive(events[i]);
            harness.run();
        }
        if (carried != snapshots) {
            out << "a snapshot carried other captions than the one that changed\n";
            return 1;
        }

        out << qSetFieldWidth(9) << Qt::left << label << qSetFieldWidth(10) << captions
            << qSetFieldWidth(9) << qsizetype(lessonEnd) << qSetFieldWidth(22)
            << double(total) / double(lessonEnd) << qSetFieldWidth(27)
            << double(total - tailStartedAt) / double(lessonEnd - tailStart) << qSetFieldWidth(0)
            << double(snapshotTotal) / snapshots / 1000.0 << "\n";
        out.flush();
    }
    return 0;
}
