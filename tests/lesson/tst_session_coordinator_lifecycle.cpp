/*
 * Drives a lesson's coordinator through start, pause, resume, interruption and end, and compares
 * its phase, its notices, the stored records and the ordered list of calls the classroom received.
 * The tests call the coordinator, then let the queued work go on with run() or move the clock with
 * advance(). Operations of the services can be held, which opens a gap between a request and its
 * answer where another action can overtake it. A hold has to be set before the action that makes
 * the request. Every test builds its own harness, so no state passes from one to the next.
 */
#include "support/CoordinatorHarness.h"

#include <QTest>

#include <stdexcept>

using namespace tarvex;

Q_DECLARE_METATYPE(tarvex::SessionPhase)

namespace {

// The live lesson's caption "Kept. And not", of which only "Kept. " is confirmed; returns the
// feed it came by.
std::shared_ptr<CaptionEventFeed> speakPartlyConfirmed(CoordinatorHarness &harness)
{
    // The feed is returned because harness.feed() gives a different one after a resume; a test
    // that compares the two has to keep the old one.
    const auto feed = harness.feed();
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::source, QStringLiteral("Kept. And not"), 0,
               false, QStringLiteral("Kept. "));
    // Delivers the caption now, so that it is already merged when the caller begins to pause or
    // end.
    harness.run();
    return feed;
}

} // namespace

// A lesson's road from start to end on a manual clock: stale results dropped by generation,
// start failures, the resume wait, the lesson clock, draining with and without its deadline,
// and what the classroom control hears in each case.
class SessionCoordinatorLifecycleTest : public QObject
{
    Q_OBJECT
private slots:
    void startOvertakenByEndReleasesItsStreamUnread();
    void lateStartFailureChangesNothing();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it filled in, so the two names have to stay in step.
    void startFailures_data();
    void startFailures();
    void startGuards();
    void startWaitCountsDown();
    void resumeWaitAfterError();
    void resumeFailures_data();
    void resumeFailures();
    void clockCountsOnlyRunningStretches();
    void plainPauseDropsLaterEvents();
    void drainMergesLastEventsThenEnds();
    void drainDeadline_data();
    void drainDeadline();
    void drainEndedByTheConnection_data();
    void drainEndedByTheConnection();
    void callOrder_data();
    void callOrder();
    void cancellationsRunStrictlyInTurn();
    void managedStreamEndingWhileLiveInterrupts();
};

// Holds the opening of the stream, ends the lesson in that gap and then lets the opening succeed.
// The end has to win: the late stream must neither bring the lesson back nor put captions into it.
void SessionCoordinatorLifecycleTest::startOvertakenByEndReleasesItsStreamUnread()
{
    CoordinatorHarness harness;
    harness.classroom->openOperation.hold();
    QVERIFY(harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    harness.run();
    // Shows that the request is really on its way; without this the end below might overtake
    // nothing.
    QCOMPARE(harness.classroom->calls, QStringList{"open"});

    QVERIFY(harness.coordinator->end());
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ended);

    // The stream arrives after the end: nothing of it is read, and the lesson never went live.
    harness.takePhases();
    // The phases were emptied just before, so a single change caused by the late stream would show
    // in the next check.
    QVERIFY(harness.classroom->openOperation.answer());
    harness.run();
    QVERIFY(harness.feed()->text(QStringLiteral("c1"), CaptionEvent::Side::source,
                                 QStringLiteral("late"), 0, true));
    harness.run();
    QVERIFY(harness.takePhases().isEmpty());
    QVERIFY(harness.coordinator->visibleSegments().isEmpty());
    // The late arrival adds no call after "endLesson", and there is one "cancel" although the
    // stream turned up later.
    QCOMPARE(harness.classroom->calls, (QStringList{"open", "cancel", "pauseLesson", "endLesson"}));
    QVERIFY(!harness.coordinator->completedRecordID());
    // A lesson that never went live leaves no record, not even an empty or interrupted one.
    QCOMPARE(harness.store->saveOperation.calls(), 0);
}

// An interruption reaches the lesson while the starter is still at work. The starter's own failure
// then comes too late and must not replace the reason already shown.
void SessionCoordinatorLifecycleTest::lateStartFailureChangesNothing()
{
    CoordinatorHarness harness;
    harness.starter->operation.hold();
    QVERIFY(harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    harness.run();
    harness.coordinator->interrupt(CaptionNotice::audioDeviceUnavailable);
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::error);
    // Kept to prove that the late failure does not set off a second round of cleanup.
    const QStringList calls = harness.classroom->calls;

    QVERIFY(harness.starter->operation.fail(
        LessonStartFailure(LessonStartFailure::authenticationRequired)));
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::error);
    QCOMPARE(harness.coordinator->notice(), std::optional(CaptionNotice::audioDeviceUnavailable));
    // A start that fails reports through failure(), an interruption through notice(). An
    // authenticationRequired here would mean that the outdated result had been read.
    QVERIFY(!harness.coordinator->failure());
    QCOMPARE(harness.classroom->calls, calls);
}

// The flag "plain" picks the kind of source and "fromOpen" picks whether the classroom's opening
// or the starter throws. The last two columns are what the coordinator should report; an empty
// "remaining" means no countdown.
void SessionCoordinatorLifecycleTest::startFailures_data()
{
    QTest::addColumn<bool>("plain");
    QTest::addColumn<bool>("fromOpen");
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<LessonStartFailure>("failure");
    QTest::addColumn<std::optional<qint64>>("remaining");

    const std::optional<qint64> none;
    // Takes the error by its own type, since make_exception_ptr copies the static type it is
    // given. That lets unlike error types share one column and still be told apart when caught.
    auto error = [](auto e) { return std::make_exception_ptr(e); };
    QTest::newRow("named failure passes")
        << false << false << error(LessonStartFailure(LessonStartFailure::membershipRequired))
        << LessonStartFailure(LessonStartFailure::membershipRequired) << none;
    // An error the coordinator has no name for becomes a general failure, and which one depends on
    // the source: realServiceUnavailable for a classroom, serviceUnavailable for a plain source in
    // the next row.
    QTest::newRow("unknown error, managed")
        << false << true << error(std::runtime_error("boom"))
        << LessonStartFailure(LessonStartFailure::realServiceUnavailable) << none;
    QTest::newRow("unknown error, plain")
        << true << false << error(std::runtime_error("boom"))
        << LessonStartFailure(LessonStartFailure::serviceUnavailable) << none;
    // Gives the same failure as the row below but no number of seconds, so there is nothing to
    // count down and the next start is let through.
    QTest::newRow("waiting failure: a wait without figure")
        << false << false << error(LessonStartFailure(LessonStartFailure::controlPlaneWaiting))
        << LessonStartFailure(LessonStartFailure::controlPlaneWaiting) << none;
    QTest::newRow("wait of 12 seconds")
        << false << true << error(LessonControlWait(12))
        << LessonStartFailure(LessonStartFailure::controlPlaneWaiting) << std::optional<qint64>(12);
}

// A failed start has to lead back to "ready" with no trace of the attempt but its failure and,
// where one was given, its wait.
void SessionCoordinatorLifecycleTest::startFailures()
{
    QFETCH(bool, plain);
    QFETCH(bool, fromOpen);
    QFETCH(std::exception_ptr, error);
    QFETCH(LessonStartFailure, failure);
    QFETCH(std::optional<qint64>, remaining);

    CoordinatorHarness harness(plain ? CoordinatorHarness::Source::plain
                                     : CoordinatorHarness::Source::managed);
    if (fromOpen)
        harness.classroom->openOperation.failNext(error);
    else
        harness.starter->operation.failNext(error);
    // Still true: start() accepts the request, and the failure shows once the queued work has run.
    QVERIFY(harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    harness.run();

    QCOMPARE(harness.coordinator->phase(), SessionPhase::ready);
    QCOMPARE(harness.coordinator->failure(), std::optional(failure));
    QCOMPARE(harness.coordinator->resumeWaitRemainingSeconds(), remaining);
    // Both must be empty again, or the next start would find the remains of a lesson that never
    // was.
    QVERIFY(!harness.coordinator->configuration() && !harness.coordinator->sessionID());
    // Compares from "cancel" onwards, because the calls before it depend on which of the two
    // operations failed. A start that failed gets no "endLesson".
    if (!plain)
        QCOMPARE(harness.classroom->calls.mid(harness.classroom->calls.indexOf("cancel")),
                 (QStringList{"cancel", "pauseLesson"}));
    // Only a running wait blocks the next start.
    QCOMPARE(harness.coordinator->start(CoordinatorHarness::lessonConfiguration()), !remaining);
}

// Goes through the conditions under which start() refuses at once, undoing each before the next so
// that one cause is tested at a time.
void SessionCoordinatorLifecycleTest::startGuards()
{
    CoordinatorHarness harness;
    harness.coordinator->setCanStartOperation([] { return false; });
    QVERIFY(!harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    harness.coordinator->setCanStartOperation([] { return true; });

    harness.starter->available = false;
    QVERIFY(!harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    harness.starter->available = true;
    // Checked after both refusals above: a veto by the operation or an unavailable starter returns
    // false without naming a failure. The missing owner below does name one.
    QVERIFY(!harness.coordinator->failure());

    // A classroom needs a signed-in owner; a plain source does not.
    harness.owner.reset();
    QVERIFY(!harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    QCOMPARE(harness.coordinator->failure(),
             std::optional(LessonStartFailure(LessonStartFailure::authenticationRequired)));
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ready);

    // Needs a harness of its own, because the kind of source is fixed when the harness is built.
    CoordinatorHarness plain(CoordinatorHarness::Source::plain);
    plain.owner.reset();
    QVERIFY(plain.startLive());
    plain.run();
    // The record of a lesson without an owner carries no user ID at all, rather than an empty one.
    QCOMPARE(plain.store->storedRecords().value(0).ownerUserID, std::optional<QString>());
}

// The wait counts from the moment the failure arrives, not from the start. Failing at 1.5 s with a
// wait of 12 s, it runs out at 13.5 s.
void SessionCoordinatorLifecycleTest::startWaitCountsDown()
{
    CoordinatorHarness harness;
    harness.starter->operation.hold();
    QVERIFY(harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    harness.run();
    harness.advance(1.5); // the failure comes 1.5 s after the start
    QVERIFY(harness.starter->operation.fail(LessonControlWait(12)));
    harness.run();
    QCOMPARE(harness.coordinator->resumeWaitRemainingSeconds(), std::optional<qint64>(12));

    QList<qint64> shown;
    // Connected after the 12 has been set, so the list begins with 11. A change to "no value"
    // would be noted as -1 and would spoil the comparison.
    QObject::connect(
        harness.coordinator.get(), &SessionCoordinator::resumeWaitRemainingSecondsChanged,
        [&] { shown << harness.coordinator->resumeWaitRemainingSeconds().value_or(-1); });
    harness.advance(6);
    QCOMPARE(harness.coordinator->resumeWaitRemainingSeconds(), std::optional<qint64>(6));
    // Halfway through the wait a start is refused, and the failure still names the wait as the
    // reason.
    QVERIFY(!harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    QCOMPARE(harness.coordinator->failure(),
             std::optional(LessonStartFailure(LessonStartFailure::controlPlaneWaiting)));
    // 11.75 s of the 12 have passed. The 0.25 s left are shown as 1, since the figure is rounded
    // up; 0 therefore means that the wait is truly over.
    harness.advance(5.75);
    QCOMPARE(harness.coordinator->resumeWaitRemainingSeconds(), std::optional<qint64>(1));
    harness.advance(0.25);
    QCOMPARE(harness.coordinator->resumeWaitRemainingSeconds(), std::optional<qint64>(0));
    // One signal for each second, with no repeats and no gaps, even though the clock was moved in
    // uneven steps.
    QCOMPARE(shown, (QList<qint64>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    // No periodic work remains once the wait has run out.
    QCOMPARE(harness.clock->sleeperCount(), 0);
    QVERIFY(harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    // A wait that has run out stays at 0 until the next start is accepted; that clears it.
    QVERIFY(!harness.coordinator->resumeWaitRemainingSeconds());
}

// A wait met while resuming keeps the lesson in "reconnecting" instead of sending it to "error",
// and holds back the next attempt until the figure reaches 0.
void SessionCoordinatorLifecycleTest::resumeWaitAfterError()
{
    CoordinatorHarness harness;
    QVERIFY(harness.reach(QStringLiteral("error")));
    harness.classroom->openOperation.failNext(LessonControlWait(30));
    // The request itself is accepted; the wait becomes known when the opening fails during run().
    QVERIFY(harness.coordinator->resume());
    harness.run();

    QCOMPARE(harness.coordinator->phase(), SessionPhase::reconnecting);
    QCOMPARE(harness.coordinator->notice(), std::optional(CaptionNotice::controlPlaneWaiting));
    QVERIFY(harness.coordinator->isWaitingToResume());
    QCOMPARE(harness.coordinator->resumeWaitRemainingSeconds(), std::optional<qint64>(30));
    QVERIFY(!harness.coordinator->canResume());
    // resume() refuses by itself as well, so the rule does not depend on callers asking
    // canResume() first.
    QVERIFY(!harness.coordinator->resume());

    harness.advance(29);
    QCOMPARE(harness.coordinator->resumeWaitRemainingSeconds(), std::optional<qint64>(1));
    QVERIFY(!harness.coordinator->canResume());
    // The 30th second makes the difference: canResume() turns true at 0, not at the 1 seen before.
    harness.advance(1);
    QCOMPARE(harness.coordinator->resumeWaitRemainingSeconds(), std::optional<qint64>(0));
    QVERIFY(harness.coordinator->canResume());
    QVERIFY(harness.coordinator->resume());
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::live);
    // Going live again removes the figure; a 0 left behind would look like a wait that had just
    // ended.
    QVERIFY(!harness.coordinator->resumeWaitRemainingSeconds());
}

// Maps what stopped a resume to the notice shown. Causes with a notice of their own keep it, while
// a missing sign-in and an unknown error both fall back to realServiceUnavailable.
void SessionCoordinatorLifecycleTest::resumeFailures_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<CaptionNotice>("notice");

    auto error = [](auto e) { return std::make_exception_ptr(e); };
    QTest::newRow("audio device") << error(LessonStartFailure(
                                         LessonStartFailure::audioDeviceUnavailable))
                                  << CaptionNotice::audioDeviceUnavailable;
    QTest::newRow("audio permission")
        << error(LessonStartFailure(LessonStartFailure::audioPermissionDenied))
        << CaptionNotice::audioPermissionDenied;
    QTest::newRow("network") << error(LessonStartFailure(LessonStartFailure::networkUnavailable))
                             << CaptionNotice::networkUnavailable;
    QTest::newRow("language") << error(LessonStartFailure(LessonStartFailure::unsupportedLanguage))
                              << CaptionNotice::unsupportedLanguage;
    QTest::newRow("sign-in") << error(
                                    LessonStartFailure(LessonStartFailure::authenticationRequired))
                             << CaptionNotice::realServiceUnavailable;
    QTest::newRow("unknown") << error(std::runtime_error("boom"))
                             << CaptionNotice::realServiceUnavailable;
}

// In contrast to a failed start, a failed resume keeps the lesson: the phase becomes "error", the
// reason goes to notice() and not to failure(), and another resume is allowed.
void SessionCoordinatorLifecycleTest::resumeFailures()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(CaptionNotice, notice);

    CoordinatorHarness harness;
    QVERIFY(harness.reach(QStringLiteral("paused")));
    harness.classroom->openOperation.failNext(error);
    QVERIFY(harness.coordinator->resume());
    harness.run();

    QCOMPARE(harness.coordinator->phase(), SessionPhase::error);
    QCOMPARE(harness.coordinator->notice(), std::optional(notice));
    QVERIFY(!harness.coordinator->failure());
    QVERIFY(harness.coordinator->canResume());
}

// 10 s live, 30 s paused and 5 s live again make 15 s of lesson, not 45.
void SessionCoordinatorLifecycleTest::clockCountsOnlyRunningStretches()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    harness.advance(10);
    QCOMPARE(harness.coordinator->elapsed(), 10.0);
    QVERIFY(harness.coordinator->pause());
    harness.run();
    harness.advance(30);
    QCOMPARE(harness.coordinator->elapsed(), 10.0);
    QVERIFY(harness.coordinator->resume());
    harness.run();
    // The reopened stream is told the lesson's own time. With 40 s here its captions would be
    // placed 30 s too late.
    QCOMPARE(harness.classroom->requests.last().audioOffset, 10.0);
    harness.advance(5);
    QCOMPARE(harness.coordinator->elapsed(), 15.0);
}

// A plain source has no drain: from the call to pause() onwards its events are ignored, where a
// classroom's last events would still be merged.
void SessionCoordinatorLifecycleTest::plainPauseDropsLaterEvents()
{
    CoordinatorHarness harness(CoordinatorHarness::Source::plain);
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    QVERIFY(harness.coordinator->pause());
    // The phase changes within the call, before any queued work has run.
    QCOMPARE(harness.coordinator->phase(), SessionPhase::pausing);
    // Even confirmed text is dropped here, so it is the time of arrival that decides and not the
    // state of the text.
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::source, QStringLiteral("after pause"), 0,
               true);
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::paused);
    QVERIFY(harness.coordinator->visibleSegments().isEmpty());
}

// A drain that answers in time: text that arrives while the lesson is ending still counts, and the
// record is saved as completed.
void SessionCoordinatorLifecycleTest::drainMergesLastEventsThenEnds()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    harness.classroom->finishOperation.hold();
    QVERIFY(harness.coordinator->end());
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ending);
    // Two seconds keep the drain well inside its limit of six.
    harness.advance(2);
    // Sent before the drain is answered; after the answer the lesson ends and would no longer take
    // it.
    harness.feed()->text(QStringLiteral("c1"), CaptionEvent::Side::source,
                         QStringLiteral("Last words."), 0, true, QStringLiteral("Last words."));
    QVERIFY(harness.classroom->finishOperation.answer());
    harness.run();

    // Leaves out the "open" of the start. No "cancel" appears, because a drain that answers closes
    // the stream in an orderly way.
    QCOMPARE(harness.classroom->calls.mid(1), (QStringList{"finish", "endLesson"}));
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ended);
    const auto saved = harness.store->storedRecords();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().status, LessonRecordStatus::completed);
    QCOMPARE(saved.first().segments.size(), 1);
    QCOMPARE(saved.first().segments.first().source, QStringLiteral("Last words."));
    QCOMPARE(harness.coordinator->completedRecordID(), std::optional(saved.first().id));
}

// A pause and an end past the deadline, each with and without a notice from the classroom control.
// Where there is one it takes the place of finishTimedOut.
void SessionCoordinatorLifecycleTest::drainDeadline_data()
{
    QTest::addColumn<bool>("ending");
    QTest::addColumn<std::optional<CaptionNotice>>("controlNotice");
    QTest::addColumn<CaptionNotice>("notice");

    QTest::newRow("pause") << false << std::optional<CaptionNotice>()
                           << CaptionNotice::finishTimedOut;
    QTest::newRow("pause, control notice replaces it")
        << false << std::optional(CaptionNotice::controlNotificationPending)
        << CaptionNotice::controlNotificationPending;
    QTest::newRow("end") << true << std::optional<CaptionNotice>() << CaptionNotice::finishTimedOut;
    QTest::newRow("end, control notice completes it")
        << true << std::optional(CaptionNotice::controlNotificationPending)
        << CaptionNotice::controlNotificationPending;
}

// The drain is never answered in time, so at six seconds the lesson goes on without it. What is
// not confirmed by then is cut away: "Kept. And not" shrinks to "Kept. ".
void SessionCoordinatorLifecycleTest::drainDeadline()
{
    QFETCH(bool, ending);
    QFETCH(std::optional<CaptionNotice>, controlNotice);
    QFETCH(CaptionNotice, notice);

    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = speakPartlyConfirmed(harness);
    // This caption has no confirmed part, so it has to vanish entirely instead of staying behind
    // empty.
    feed->text(QStringLiteral("c2"), CaptionEvent::Side::source, QStringLiteral("Provisional"), 0,
               false);
    harness.run();
    harness.classroom->finishOperation.hold();
    harness.classroom->controlNoticeValue = controlNotice;
    QVERIFY(ending ? harness.coordinator->end() : harness.coordinator->pause());

    // A quarter of a second before the limit the lesson must still be waiting; the next 0.25 s
    // complete the six.
    harness.advance(5.75);
    QCOMPARE(harness.coordinator->phase(), ending ? SessionPhase::ending : SessionPhase::pausing);
    harness.advance(0.25);

    // A paused lesson shows its notice in notice(), an ended one in completionNotice().
    QCOMPARE(ending ? harness.coordinator->completionNotice() : harness.coordinator->notice(),
             std::optional(notice));
    const QList<CaptionSegment> kept = ending ? harness.store->storedRecords().first().segments
                                              : harness.coordinator->visibleSegments();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().source, QStringLiteral("Kept. "));
    if (ending) {
        QCOMPARE(harness.coordinator->phase(), SessionPhase::ended);
        // Text may have been lost in the abandoned drain, so the record does not pass as
        // completed.
        QCOMPARE(harness.store->storedRecords().first().status, LessonRecordStatus::interrupted);
    } else {
        QCOMPARE(harness.coordinator->phase(), SessionPhase::paused);
    }
    // The abandoned drain's late answer changes nothing.
    const QStringList calls = harness.classroom->calls;
    QVERIFY(harness.classroom->finishOperation.answer());
    harness.run();
    QCOMPARE(harness.classroom->calls, calls);
    QCOMPARE(harness.coordinator->phase(), ending ? SessionPhase::ended : SessionPhase::paused);
}

void SessionCoordinatorLifecycleTest::drainEndedByTheConnection_data()
{
    QTest::addColumn<bool>("ending");
    QTest::addColumn<CaptionNotice>("notice");

    // The connection gives its drain five seconds, one less than the lesson does, and tells the
    // lesson with a last "disconnected" event that it gave up.
    QTest::newRow("pause, connection out of time") << false << CaptionNotice::finishTimedOut;
    QTest::newRow("pause, connection lost") << false << CaptionNotice::networkUnavailable;
    QTest::newRow("end, connection out of time") << true << CaptionNotice::finishTimedOut;
}

// A drain whose stream ends uncleanly, with a last "disconnected" event, still pauses or ends the
// lesson: the lesson shows the source's notice, keeps its confirmed text only and is not broken
// off; a paused one resumes as usual.
void SessionCoordinatorLifecycleTest::drainEndedByTheConnection()
{
    QFETCH(bool, ending);
    QFETCH(CaptionNotice, notice);

    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = speakPartlyConfirmed(harness);
    harness.classroom->finishOperation.hold();
    const qsizetype before = harness.classroom->calls.size();
    // Empties the list, so that the comparison further down sees just the phases that follow the
    // pause or end.
    harness.takePhases();
    QVERIFY(ending ? harness.coordinator->end() : harness.coordinator->pause());
    // One second short of the lesson's own limit, so whatever happens next is caused by the
    // connection and not by that deadline.
    harness.advance(5);

    // What the classroom service does when its connection gives up on the drain: the reason
    // stands, the stream gets its last event and ends, and then the drain returns.
    harness.classroom->standingNotice = notice;
    QVERIFY(feed->disconnected());
    feed->finish();
    harness.run();
    QVERIFY(harness.classroom->finishOperation.answer());
    harness.run();

    const SessionPhase waiting = ending ? SessionPhase::ending : SessionPhase::pausing;
    const SessionPhase rest = ending ? SessionPhase::ended : SessionPhase::paused;
    // No "reconnecting" or "error" in between, although the same event would cause that in a live
    // lesson.
    QCOMPARE(harness.takePhases(), (QList<SessionPhase>{waiting, rest}));
    // The drain did return, if uncleanly, so there is no "cancel" as there would be after the
    // lesson's own timeout.
    QCOMPARE(harness.classroom->calls.mid(before),
             (QStringList{"finish", ending ? "endLesson" : "pauseLesson"}));
    // The lesson's own deadline was called off with the drain.
    harness.advance(2);
    QCOMPARE(harness.coordinator->phase(), rest);
    QCOMPARE(harness.classroom->calls.size(), before + 2);

    if (ending) {
        QCOMPARE(harness.coordinator->completionNotice(), std::optional(notice));
        const LessonRecord record = harness.store->storedRecords().first();
        QCOMPARE(record.status, LessonRecordStatus::interrupted);
        QCOMPARE(record.segments.size(), 1);
        QCOMPARE(record.segments.first().source, QStringLiteral("Kept. "));
        return;
    }
    QCOMPARE(harness.coordinator->notice(), std::optional(notice));
    const QList<CaptionSegment> kept = harness.coordinator->visibleSegments();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().source, QStringLiteral("Kept. "));

    harness.classroom->standingNotice.reset();
    QVERIFY(harness.coordinator->canResume());
    QVERIFY(harness.coordinator->resume());
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::live);
    QCOMPARE(harness.coordinator->notice(), std::nullopt);
    // A resume opens a new stream; the finished one cannot be used again.
    QVERIFY(harness.feed() != feed);
    QVERIFY(harness.feed()->text(QStringLiteral("c2"), CaptionEvent::Side::source,
                                 QStringLiteral("Again."), 0, true, QStringLiteral("Again.")));
    harness.run();
    // The caption kept from before the pause and the new one stand side by side.
    QCOMPARE(harness.coordinator->visibleSegments().size(), 2);
}

// Lists, for a situation the lesson is in and an action taken there, the exact calls the classroom
// should receive from then on.
void SessionCoordinatorLifecycleTest::callOrder_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("pause, drain in time") << "live"
                                          << "pause" << QStringList{"finish", "pauseLesson"};
    // After the deadline the general cleanup, "cancel" and "pauseLesson", comes first and the
    // pause then sends its own "pauseLesson"; hence the two in a row.
    QTest::newRow("pause, drain past deadline")
        << "live"
        << "pause, time out" << QStringList{"finish", "cancel", "pauseLesson", "pauseLesson"};
    QTest::newRow("end, drain in time") << "live"
                                        << "end" << QStringList{"finish", "endLesson"};
    QTest::newRow("end, drain past deadline")
        << "live"
        << "end, time out" << QStringList{"finish", "cancel", "pauseLesson", "endLesson"};
    // The end takes over from the pause: the classroom hears "endLesson" and no "pauseLesson"
    // before it.
    QTest::newRow("end during pause drain") << "pausing"
                                            << "end" << QStringList{"endLesson"};
    // None of these situations has a live stream to drain, so the end goes straight to the cleanup
    // without "finish".
    for (const char *situation : {"starting", "paused", "paused-resuming", "reconnecting", "error"})
        QTest::addRow("end in %s", situation)
            << situation << "end" << QStringList{"cancel", "pauseLesson", "endLesson"};
    QTest::newRow("interruption outside ending")
        << "live"
        << "interrupt" << QStringList{"cancel", "pauseLesson"};
    // An interruption does not undo an end already asked for: the lesson is cleaned up and still
    // ended.
    QTest::newRow("interruption while ending")
        << "ending"
        << "interrupt" << QStringList{"cancel", "pauseLesson", "endLesson"};
}

void SessionCoordinatorLifecycleTest::callOrder()
{
    QFETCH(QString, situation);
    QFETCH(QString, action);
    QFETCH(QStringList, calls);

    CoordinatorHarness harness;
    QVERIFY(harness.reach(situation));
    harness.run();
    // Marks where the situation's own calls stop, so that those of the action can be cut out
    // later.
    const qsizetype before = harness.classroom->calls.size();
    const bool timeOut = action.endsWith(QLatin1String("time out"));
    // Has to come before the action, or the drain would be answered at once and the deadline never
    // reached.
    if (timeOut)
        harness.classroom->finishOperation.hold();

    if (action.startsWith(QLatin1String("pause")))
        QVERIFY(harness.coordinator->pause());
    else if (action.startsWith(QLatin1String("end")))
        QVERIFY(harness.coordinator->end());
    else
        harness.coordinator->interrupt(CaptionNotice::networkUnavailable);
    harness.run();
    if (timeOut)
        harness.advance(6);
    // Whatever the situation held back now answers; the calls made so far are what counts.
    harness.classroom->finishOperation.hold(false);
    // The hold is lifted first, so that a request made while the answers go out is not caught
    // again. The loop runs until nothing is left waiting, as a situation may hold more than one.
    while (harness.classroom->finishOperation.answer()) { }
    harness.classroom->openOperation.hold(false);
    while (harness.classroom->openOperation.answer()) { }
    harness.starter->operation.hold(false);
    while (harness.starter->operation.answer()) { }
    harness.run();

    QStringList made = harness.classroom->calls.mid(before);
    // A situation's own held drain is answered late; it is not part of the action's calls.
    if (situation == QLatin1String("pausing") || situation == QLatin1String("ending"))
        made.removeAll(QStringLiteral("finish"));
    QCOMPARE(made, calls);
}

// Cleanup is a chain: a step begins when the one before it has been answered, and a second cleanup
// begins when the first is through. Holding single steps makes the order visible.
void SessionCoordinatorLifecycleTest::cancellationsRunStrictlyInTurn()
{
    CoordinatorHarness harness;
    harness.classroom->cancelOperation.hold();
    harness.classroom->openOperation.failNext(
        LessonStartFailure(LessonStartFailure::networkUnavailable));
    QVERIFY(harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    harness.run();
    QCOMPARE(harness.classroom->calls, (QStringList{"open", "cancel"}));

    // While "cancel" is unanswered the failed start is not over; the phase goes to "ready" after
    // the whole cleanup.
    QCOMPARE(harness.coordinator->phase(), SessionPhase::starting);
    harness.classroom->cancelOperation.hold(false);
    QVERIFY(harness.classroom->cancelOperation.answer());
    harness.run();
    QCOMPARE(harness.classroom->calls, (QStringList{"open", "cancel", "pauseLesson"}));
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ready);

    // Now the second step is held, so the interruption's cleanup stops at "pauseLesson" while the
    // end is already asked for.
    harness.classroom->pauseOperation.hold();
    QVERIFY(harness.coordinator->start(CoordinatorHarness::lessonConfiguration()));
    harness.run();
    harness.coordinator->interrupt(CaptionNotice::networkUnavailable);
    harness.coordinator->end();
    harness.run();
    // The end's cleanup waits for the interruption's.
    QCOMPARE(harness.classroom->calls.mid(3), (QStringList{"open", "cancel", "pauseLesson"}));
    harness.classroom->pauseOperation.hold(false);
    QVERIFY(harness.classroom->pauseOperation.answer());
    harness.run();
    // The end runs its full cleanup again instead of relying on the interruption's, and
    // "endLesson" comes last.
    QCOMPARE(harness.classroom->calls.mid(3),
             (QStringList{"open", "cancel", "pauseLesson", "cancel", "pauseLesson", "endLesson"}));
}

// A classroom stream that stops while nobody asked for it counts as a lost network. A plain source
// may simply run dry: the lesson stays live and its clock goes on.
void SessionCoordinatorLifecycleTest::managedStreamEndingWhileLiveInterrupts()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    harness.feed()->finish();
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::reconnecting);
    QCOMPARE(harness.coordinator->notice(), std::optional(CaptionNotice::networkUnavailable));

    CoordinatorHarness plain(CoordinatorHarness::Source::plain);
    QVERIFY(plain.startLive());
    plain.feed()->finish();
    plain.advance(1);
    QCOMPARE(plain.coordinator->phase(), SessionPhase::live);
    QCOMPARE(plain.coordinator->elapsed(), 1.0);
}

// Runs without a display, on QCoreApplication. The include below is needed because a Q_OBJECT
// class declared in a .cpp file has its meta-object code compiled here.
QTEST_GUILESS_MAIN(SessionCoordinatorLifecycleTest)
#include "tst_session_coordinator_lifecycle.moc"
