// Caption merge and record snapshot costs of the session coordinator for lessons of growing
// length. A lesson of three hours has about 2,000 captions; each caption here arrives as five
// source revisions (the last one final) and three translation revisions (the last one final).
// The per-event merge time of the last tenth of a lesson, when nearly all of its captions are
// already merged, shows whether merging grows with the lesson.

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
            events.push_back(feed.textEvent(id, CaptionEvent::Side::source, source, revision, final,
                                            final ? std::optional(source) : std::nullopt));
        }
        const QString translation[] = {QStringLiteral("今天"), QStringLiteral("今天我们看"),
                                       QStringLiteral("今天我们看看波如何传递能量。")};
        for (int revision = 0; revision < 3; ++revision) {
            const bool final = revision == 2;
            events.push_back(
                feed.textEvent(id, CaptionEvent::Side::translation, translation[revision], revision,
                               final, final ? std::optional(translation[revision]) : std::nullopt));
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
        const std::vector<CaptionEvent> events = lessonEvents(*harness.feed(), captions);
        const std::size_t tailStart = events.size() - events.size() / 10;

        QElapsedTimer timer;
        timer.start();
        qint64 tailStartedAt = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (i == tailStart)
                tailStartedAt = timer.nsecsElapsed();
            harness.coordinator->receive(events[i]);
        }
        const qint64 total = timer.nsecsElapsed();
        if (harness.coordinator->visibleSegments().size() != captions) {
            out << "the merge lost captions\n";
            return 1;
        }

        constexpr int snapshots = 20;
        timer.restart();
        qsizetype stored = 0;
        for (int i = 0; i < snapshots; ++i)
            stored += harness.coordinator->recordSnapshot()->segments.size();
        const qint64 snapshotTotal = timer.nsecsElapsed();
        if (stored != qsizetype(captions) * snapshots) {
            out << "the snapshot lost captions\n";
            return 1;
        }

        out << qSetFieldWidth(9) << Qt::left << label << qSetFieldWidth(10) << captions
            << qSetFieldWidth(9) << qsizetype(events.size()) << qSetFieldWidth(22)
            << double(total) / double(events.size()) << qSetFieldWidth(27)
            << double(total - tailStartedAt) / double(events.size() - tailStart)
            << qSetFieldWidth(0) << double(snapshotTotal) / snapshots / 1000.0 << "\n";
        out.flush();
    }
    return 0;
}
