// A whole lesson of an hour as the application runs it: the account signed in through the fake
// service, the classroom service, the speech connection over the real WebSocket transport to the
// fake speech peer, the audio controller on a fake capture and the record store in SQLite. The
// lesson is generated here (an hour unless the command line names another number of minutes): a
// caption every three seconds of audio, first as a provisional word,
// then final with its translation. The main window's look-up controller follows the lesson as the
// composition root builds it.
//
// It prints the wall time of the lesson, the peak memory of the process, the look-up controller's
// cost per caption event in the tenth and in the sixtieth minute, the time of a look-up opened
// at the end, and the cost of the lesson's end: the service's final reply confirms every caption
// of the lesson at once, two events each, and the time from that reply to the record saved is
// given (`bench_lesson 10` and `bench_lesson 180` set the 10-minute figure beside the 3-hour
// one). It checks that the lesson ended in order, its saved record completed and holding exactly
// the generated text. The manual clock is not moved: the lesson runs as fast as its audio can be
// sent, and no product timer fires.

#include "captions/CaptionReplies.h"
#include "classroom/ClassroomLesson.h"

#include "lesson/WordLookupController.h"
#include "lesson/WordToken.h"
#include "support/OfferedWords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Action = FakeSonioxPeer::Action;
using Script = FakeSonioxPeer::Script;

// 16 kHz mono in frames of 320 samples.
constexpr int framesPerSecond = 50;
constexpr int framesPerMinute = 60 * framesPerSecond;
constexpr int framesPerCaption = 3 * framesPerSecond;
// The lesson's length unless the command line names another (in minutes, at least 10).
constexpr int defaultMinutes = 60;
// The early minute whose costs the last minute's are held against.
constexpr int earlyMinute = 10;
// The capture delivers a second of audio at a time, and the next only once the peer has it all.
constexpr int framesPerPush = framesPerSecond;

struct Caption
{
    QString source;
    QString translation;
};

// Sentences of a physics lesson, numbered so that no two are alike. The words repeat every ten
// minutes and the numbers have four digits, so that the captions at the end of each ten minutes
// are as long as those at the end of the lesson, and their costs can be compared.
std::vector<Caption> generateLesson(int captionCount)
{
    static const char *const subjects[] = {"Light", "Sound", "A wave", "The water", "Energy"};
    static const char *const subjectsZh[] = {"光", "声音", "波", "水", "能量"};
    static const char *const verbs[] = {"travels through", "bends around", "warms", "carries",
                                        "slows down in"};
    static const char *const verbsZh[] = {"穿过", "绕过", "加热", "携带", "减速于"};
    static const char *const objects[] = {"the glass", "the air", "the surface", "the rope",
                                          "the classroom"};
    static const char *const objectsZh[] = {"玻璃", "空气", "表面", "绳子", "教室"};
    constexpr int captionsPerCycle = 10 * framesPerMinute / framesPerCaption;
    std::vector<Caption> captions;
    captions.reserve(std::size_t(captionCount));
    for (int i = 0; i < captionCount; ++i) {
        quint32 state = 20260301u + quint32(i % captionsPerCycle) * 7919u;
        const auto next = [&state](quint32 bound) {
            state = state * 1664525u + 1013904223u;
            return (state >> 16) % bound;
        };
        const quint32 s = next(5);
        const quint32 v = next(5);
        const quint32 o = next(5);
        captions.push_back(
            {QStringLiteral("%1 %2 %3, step %4.")
                 .arg(QLatin1String(subjects[s]), QLatin1String(verbs[v]),
                      QLatin1String(objects[o]))
                 .arg(i + 1, 4, 10, QLatin1Char('0')),
             QStringLiteral("第%1步：%2%3%4。")
                 .arg(i + 1, 4, 10, QLatin1Char('0'))
                 .arg(QString::fromUtf8(subjectsZh[s]), QString::fromUtf8(verbsZh[v]),
                      QString::fromUtf8(objectsZh[o]))});
    }
    return captions;
}

// What the peer answers on the lesson's one connection: each caption's first word while it is
// spoken, then the whole caption, final, with its translation.
Script lessonScript(const std::vector<Caption> &captions)
{
    Script script;
    for (int i = 0; i < int(captions.size()); ++i) {
        const qint64 start = qint64(i) * framesPerCaption;
        const double startMs = double(start) * 1000 / framesPerSecond;
        const QString firstWord = captions[std::size_t(i)].source.section(u' ', 0, 0);
        script.afterFrames(start + framesPerCaption / 3,
                           {Action::text(reply({Tok(firstWord, false)}))});
        script.afterFrames(
            start + framesPerCaption - 10,
            {Action::text(reply({Tok(captions[std::size_t(i)].source).at(startMs, startMs + 2500),
                                 Tok(captions[std::size_t(i)].translation).translated()}))});
    }
    return script;
}

[[noreturn]] void fail(const QString &why)
{
    QTextStream(stderr) << "bench_lesson: " << why << "\n";
    std::exit(1);
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// The controller's share of each caption event, by lesson minute: the time from the coordinator's
// change signal reaching the controller to the controller having answered it, with the look-up
// button's read of `hasWords` as the view makes it.
struct EventCosts
{
    explicit EventCosts(int minutes) : byMinute(std::size_t(minutes)) { }

    std::vector<std::vector<qint64>> byMinute;

    double meanMicroseconds(int minute) const
    {
        const std::vector<qint64> &costs = byMinute[std::size_t(minute - 1)];
        qint64 sum = 0;
        for (qint64 cost : costs)
            sum += cost;
        return costs.empty() ? 0 : double(sum) / double(costs.size()) / 1000;
    }
    double medianMicroseconds(int minute) const
    {
        std::vector<qint64> costs = byMinute[std::size_t(minute - 1)];
        if (costs.empty())
            return 0;
        std::nth_element(costs.begin(), costs.begin() + qsizetype(costs.size() / 2), costs.end());
        return double(costs[costs.size() / 2]) / 1000;
    }
    std::size_t count(int minute) const { return byMinute[std::size_t(minute - 1)].size(); }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const int lessonMinutes =
        argc > 1 ? std::max(earlyMinute, QByteArray(argv[1]).toInt()) : defaultMinutes;
    const qint64 totalFrames = qint64(lessonMinutes) * framesPerMinute;
    const std::vector<Caption> captions = generateLesson(int(totalFrames / framesPerCaption));
    out << "Lesson of " << lessonMinutes << " minutes: " << totalFrames << " audio frames ("
        << qint64(totalFrames) * 640 / (1024 * 1024) << " MiB), " << captions.size()
        << " captions\n";
    out.flush();

    ClassroomLesson lesson;
    if (!lesson.signedIn)
        fail(QStringLiteral("the account did not sign in"));
    lesson.peer.expect(lessonScript(captions));

    // The controller's slots run between these two, in the order of connection.
    EventCosts costs(lessonMinutes);
    QElapsedTimer eventTimer;
    qint64 pushedFrames = 0;
    // Set while events are replayed, which the per-minute costs leave out.
    bool replaying = false;
    QObject::connect(lesson.coordinator.get(), &SessionCoordinator::visibleSegmentsChanged,
                     [&eventTimer] { eventTimer.start(); });
    WordLookupController lookup(*lesson.coordinator, false, std::nullopt, *lesson.clock);
    QObject::connect(lesson.coordinator.get(), &SessionCoordinator::visibleSegmentsChanged, [&] {
        static_cast<void>(lookup.hasWords());
        const qint64 cost = eventTimer.nsecsElapsed();
        if (replaying)
            return;
        const qint64 minute = std::min<qint64>(pushedFrames / framesPerMinute, lessonMinutes - 1);
        costs.byMinute[std::size_t(minute)].push_back(cost);
    });

    // The controller's answer to one change of the lesson's captions, with the lesson as it now
    // stands, measured away from the network's noise: the change notice is sent again and again
    // with nothing changed, and the best of several batches counts.
    const auto replayedEventMicroseconds = [&] {
        replaying = true;
        double best = 0;
        for (int batch = 0; batch < 7; ++batch) {
            constexpr int events = 200;
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < events; ++i)
                emit lesson.coordinator->visibleSegmentsChanged();
            const double cost = double(timer.nsecsElapsed()) / events / 1000;
            best = batch == 0 ? cost : std::min(best, cost);
        }
        replaying = false;
        return best;
    };
    double replayed[2] = {};

    QElapsedTimer wall;
    wall.start();
    if (!lesson.coordinator->start(ClassroomLesson::configuration()) ||
        !lesson.reach(SessionPhase::live))
        fail(QStringLiteral("the lesson did not start"));
    while (pushedFrames < totalFrames) {
        const int frames = int(std::min<qint64>(framesPerPush, totalFrames - pushedFrames));
        if (!lesson.speak(frames))
            fail(
                QStringLiteral("the peer did not receive the audio at frame %1").arg(pushedFrames));
        pushedFrames += frames;
        if (pushedFrames == qint64(earlyMinute) * framesPerMinute) {
            // Replayed, like the last minute's, once the minute's last caption is final.
            const qsizetype spoken = qsizetype(pushedFrames / framesPerCaption);
            if (!ClassroomLesson::eventually([&] {
                    const QList<CaptionSegment> shown = lesson.coordinator->visibleSegments();
                    return shown.size() == spoken &&
                           shown.last().source == captions[std::size_t(spoken - 1)].source;
                }))
                fail(QStringLiteral("the captions of the first %1 minutes were not shown")
                         .arg(earlyMinute));
            replayed[0] = replayedEventMicroseconds();
        }
        if (pushedFrames % (10 * framesPerMinute) == 0) {
            out << "  minute " << pushedFrames / framesPerMinute << " sent after "
                << QString::number(double(wall.elapsed()) / 1000, 'f', 1) << " s, "
                << lesson.coordinator->visibleSegments().size() << " captions shown, peak "
                << QString::number(peakMegabytes(), 'f', 0) << " MB\n";
            out.flush();
        }
    }
    const auto lastCaptionShown = [&] {
        const QList<CaptionSegment> shown = lesson.coordinator->visibleSegments();
        return shown.size() == qsizetype(captions.size()) &&
               shown.last().source == captions.back().source &&
               shown.last().translation == captions.back().translation;
    };
    if (!ClassroomLesson::eventually(lastCaptionShown)) {
        const QList<CaptionSegment> shown = lesson.coordinator->visibleSegments();
        fail(QStringLiteral("the last caption was not shown: %1 captions, the last \"%2\" / \"%3\"")
                 .arg(shown.size())
                 .arg(shown.isEmpty() ? QString() : shown.last().source,
                      shown.isEmpty() ? QString() : shown.last().translation));
    }

    replayed[1] = replayedEventMicroseconds();

    // A look-up at the end of the hour: a word of the first caption, then of the latest one.
    const QList<CaptionSegment> shown = lesson.coordinator->visibleSegments();
    // Opened twice each: the first opening in the process also sets up what any opening needs
    // once (the random source of the presentation request), whatever the lesson's length.
    double openMs[2][2] = {};
    const CaptionSegment *opened[2] = {&shown.first(), &shown.last()};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2; ++i) {
            const QList<WordToken> tokens =
                WordToken::tokenize(opened[i]->source, LessonLanguage::english);
            const WordToken &token = tokens.at(2);
            const WordSelection word{opened[i]->id, token.id, token.text};
            QElapsedTimer timer;
            timer.start();
            lookup.open(word, false);
            openMs[round][i] = double(timer.nsecsElapsed()) / 1e6;
            if (lookup.selection() != word)
                fail(QStringLiteral("the look-up did not open %1").arg(word.word));
            lookup.close();
        }
    }
    // What every read of `hasWords` cost when it tokenized the whole lesson.
    QElapsedTimer wordsTimer;
    wordsTimer.start();
    const qsizetype wordCount = offeredWords(lookup).size();
    const double allWordsMs = double(wordsTimer.nsecsElapsed()) / 1e6;

    // The end: the peer answers the end of the audio with the final reply, which confirms every
    // caption at once, and the lesson ends once its record is saved.
    QElapsedTimer endTimer;
    qint64 finalReplySent = 0;
    qint64 recordSaved = 0;
    QObject::connect(&lesson.peer, &FakeSonioxPeer::conversationChanged, [&] {
        if (!finalReplySent && lesson.peer.latest().endOfAudio)
            finalReplySent = endTimer.nsecsElapsed();
    });
    QObject::connect(lesson.coordinator.get(), &SessionCoordinator::completedRecordIDChanged, [&] {
        if (!recordSaved && lesson.coordinator->completedRecordID())
            recordSaved = endTimer.nsecsElapsed();
    });
    endTimer.start();
    if (!lesson.coordinator->end() || !lesson.reach(SessionPhase::ended))
        fail(QStringLiteral("the lesson did not end"));
    const double wallSeconds = double(wall.elapsed()) / 1000;
    if (!finalReplySent || !recordSaved || lesson.coordinator->completionNotice())
        fail(QStringLiteral("the lesson did not end in order"));

    const QList<LessonRecord> records = lesson.records();
    if (records.size() != 1)
        fail(QStringLiteral("%1 records saved").arg(records.size()));
    if (records.first().status != LessonRecordStatus::completed)
        fail(QStringLiteral("the record was not saved as completed"));
    const QList<CaptionSegment> &saved = records.first().segments;
    bool equal = saved.size() == qsizetype(captions.size());
    for (qsizetype i = 0; equal && i < saved.size(); ++i)
        equal = saved[i].source == captions[std::size_t(i)].source &&
                saved[i].translation == captions[std::size_t(i)].translation;
    if (!equal)
        fail(QStringLiteral("the saved record differs from the generated lesson (%1 captions)")
                 .arg(saved.size()));

    out << "Whole lesson, start to saved record: " << QString::number(wallSeconds, 'f', 1)
        << " s wall time\n";
    out << "Peak memory: " << QString::number(peakMegabytes(), 'f', 0) << " MB\n";
    out << "Saved record: " << saved.size() << " captions, equal to the generated text\n";
    out << "End of the lesson: End to the final reply "
        << QString::number(double(finalReplySent) / 1e6, 'f', 1)
        << " ms; the final reply, confirming " << 2 * saved.size()
        << " caption events at once, to the record saved "
        << QString::number(double(recordSaved - finalReplySent) / 1e6, 'f', 1) << " ms\n";
    out << "Look-up controller per caption event (mean / median, events in the minute):\n";
    for (int minute : {earlyMinute, lessonMinutes})
        out << "  minute " << minute << ": "
            << QString::number(costs.meanMicroseconds(minute), 'f', 2) << " us / "
            << QString::number(costs.medianMicroseconds(minute), 'f', 2) << " us ("
            << costs.count(minute) << " events)\n";
    out << "  minute " << lessonMinutes << " against minute " << earlyMinute << ": "
        << QString::number(
               costs.meanMicroseconds(lessonMinutes) / costs.meanMicroseconds(earlyMinute), 'f', 2)
        << "x (mean), "
        << QString::number(costs.medianMicroseconds(lessonMinutes) /
                               costs.medianMicroseconds(earlyMinute),
                           'f', 2)
        << "x (median)\n";
    out << "  one caption event replayed on the lesson as it stood (best of 7 x 200): minute "
        << earlyMinute << " " << QString::number(replayed[0], 'f', 2) << " us, minute "
        << lessonMinutes << " " << QString::number(replayed[1], 'f', 2) << " us, "
        << QString::number(replayed[1] / replayed[0], 'f', 2) << "x\n";
    for (int round = 0; round < 2; ++round)
        out << "Look-up opened at minute " << lessonMinutes << (round == 0 ? " (first" : " (second")
            << " time): first caption " << QString::number(openMs[round][0], 'f', 3)
            << " ms, latest caption " << QString::number(openMs[round][1], 'f', 3) << " ms\n";
    out << "For comparison, tokenizing every caption once (" << wordCount
        << " words): " << QString::number(allWordsMs, 'f', 1) << " ms\n";
    return 0;
}
