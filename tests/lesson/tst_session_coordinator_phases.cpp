/*
 * Walks a session coordinator through its phase table with two data-driven tests. In one, a row
 * names a situation, the phase it stands for, a trigger and the phase expected next; in the other,
 * a row names an operation the coordinator must turn down in that situation. The harness brings
 * the coordinator to the situation, trigger() or the operation acts on it, and a run of the queued
 * work follows before the recorded phases are read. Each row builds its own harness, so rows share
 * no state and may be reordered.
 */
#include "support/CoordinatorHarness.h"

#include <QTest>

using namespace tarvex;

// Lets the enum travel through QVariant, which addColumn<SessionPhase>() and QFETCH need.
Q_DECLARE_METATYPE(tarvex::SessionPhase)

// Every phase change the coordinator knows, walked one row at a time: the lesson is brought to
// the row's phase through the public operations and the fakes' answers, one trigger is applied,
// and the first phase the coordinator enters afterwards is the row's target.
class SessionCoordinatorPhasesTest : public QObject
{
    Q_OBJECT
private slots:
    void constructionIsReady();
    // Qt Test pairs the two by the _data suffix: this slot fills the table, then transitions()
    // runs once per row. Renaming one without the other breaks the pairing.
    void transitions_data();
    void transitions();
    void refusedOperationsChangeNothing_data();
    void refusedOperationsChangeNothing();
};

namespace {

// Applies one trigger.
void trigger(CoordinatorHarness &harness, const QString &action)
{
    SessionCoordinator &coordinator = *harness.coordinator;
    ScriptedClassroomSource *classroom = harness.classroom.get();
    if (action == QLatin1String("start")) {
        QVERIFY(coordinator.start(CoordinatorHarness::lessonConfiguration()));
    } else if (action == QLatin1String("admit")) {
        QVERIFY(harness.starter->operation.answer());
    } else if (action == QLatin1String("refuse start")) {
        QVERIFY(harness.starter->operation.fail(
            LessonStartFailure(LessonStartFailure::networkUnavailable)));
    } else if (action == QLatin1String("ask start to wait")) {
        QVERIFY(harness.starter->operation.fail(LessonControlWait(12)));
    } else if (action == QLatin1String("pause")) {
        QVERIFY(coordinator.pause());
    } else if (action == QLatin1String("finish drain")) {
        QVERIFY(classroom->finishOperation.answer());
    } else if (action == QLatin1String("let drain time out")) {
        // finishOperation gets no answer here, so the pause has to settle through its deadline.
        harness.advance(6);
    } else if (action == QLatin1String("yield")) {
        // Does nothing but run queued work, which is all a plain stream's pause needs to settle.
        harness.run();
    } else if (action == QLatin1String("resume")) {
        // Held before resume(), so the reopening stays pending and the "reopen", "ask resume to
        // wait" and "fail resume" triggers have a call to answer in their own rows.
        classroom->openOperation.hold();
        QVERIFY(coordinator.resume());
    } else if (action == QLatin1String("reopen")) {
        QVERIFY(classroom->openOperation.answer());
    } else if (action == QLatin1String("ask resume to wait")) {
        QVERIFY(classroom->openOperation.fail(LessonControlWait(30)));
    } else if (action == QLatin1String("fail resume")) {
        QVERIFY(classroom->openOperation.fail(
            LessonStartFailure(LessonStartFailure::audioDeviceUnavailable)));
    } else if (action == QLatin1String("interrupt, reconnectable")) {
        // The notice alone picks the phase: this one leads to reconnecting, while
        // audioPermissionDenied below leads to error.
        coordinator.interrupt(CaptionNotice::networkUnavailable);
    } else if (action == QLatin1String("interrupt, other")) {
        coordinator.interrupt(CaptionNotice::audioPermissionDenied);
    } else if (action == QLatin1String("interrupt while ending")) {
        classroom->endOperation.hold();
        coordinator.interrupt(CaptionNotice::networkUnavailable);
    } else if (action == QLatin1String("end")) {
        QVERIFY(coordinator.end());
    } else if (action == QLatin1String("fail final save")) {
        // The failure is armed before the drain is answered, because the finished drain is what
        // leads to the final save. The other way round, the save could succeed first.
        harness.store->saveOperation.failNext(
            LessonRecordStoreError(LessonRecordStoreError::invalidRecord));
        QVERIFY(classroom->finishOperation.answer());
    } else if (action == QLatin1String("retry save")) {
        coordinator.retryRecordSave();
    } else {
        // Without this, a misspelt trigger would do nothing, and a row whose phase is meant to
        // stay the same would pass.
        QFAIL(qPrintable(QStringLiteral("unknown trigger ") + action));
    }
}

} // namespace

void SessionCoordinatorPhasesTest::constructionIsReady()
{
    CoordinatorHarness harness;
    const SessionCoordinator &coordinator = *harness.coordinator;
    QCOMPARE(coordinator.phase(), SessionPhase::ready);
    QCOMPARE(coordinator.elapsed(), 0.0);
    QCOMPARE(coordinator.captionRevision(), 0);
    QCOMPARE(coordinator.resetRevision(), 0);
    QVERIFY(coordinator.visibleSegments().isEmpty());
    QVERIFY(!coordinator.configuration() && !coordinator.sessionID() && !coordinator.notice());
    // canStartOperation() returns a callable; the second pair of parentheses asks it.
    QVERIFY(coordinator.canStartOperation()());
}

void SessionCoordinatorPhasesTest::transitions_data()
{
    // The values streamed in the row lambda must follow this column order and these types, and
    // QFETCH finds them by these names.
    QTest::addColumn<bool>("plain");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<SessionPhase>("from");
    QTest::addColumn<QString>("action");
    QTest::addColumn<SessionPhase>("to");

    using P = SessionPhase;
    auto row = [](const char *name, bool plain, const char *situation, P from, const char *action,
                  P to) {
        QTest::newRow(name) << plain << QString::fromLatin1(situation) << from
                            << QString::fromLatin1(action) << to;
    };
    row("ready -> starting", false, "ready", P::ready, "start", P::starting);
    // A new lesson starts straight from ended, without passing through ready first.
    row("ended -> starting", false, "ended", P::ended, "start", P::starting);
    row("starting -> live", false, "starting", P::starting, "admit", P::live);
    row("starting -> ready, failed", false, "starting", P::starting, "refuse start", P::ready);
    row("starting -> ready, wait", false, "starting", P::starting, "ask start to wait", P::ready);
    row("live -> pausing", false, "live", P::live, "pause", P::pausing);
    // The one row with a plain source. The two pausing rows after it use a managed source, whose
    // pause lasts until the drain is answered or its deadline passes.
    row("pausing -> paused, plain settle", true, "pausing", P::pausing, "yield", P::paused);
    row("pausing -> paused, drain finished", false, "pausing", P::pausing, "finish drain",
        P::paused);
    row("pausing -> paused, drain deadline", false, "pausing", P::pausing, "let drain time out",
        P::paused);
    row("paused -> resuming", false, "paused", P::paused, "resume", P::resuming);
    row("reconnecting -> resuming", false, "reconnecting", P::reconnecting, "resume", P::resuming);
    row("error -> resuming", false, "error", P::error, "resume", P::resuming);
    row("resuming -> live", false, "paused-resuming", P::resuming, "reopen", P::live);
    // Where a wait sends the coordinator depends on where the resume began: from paused it goes
    // back to paused, but from reconnecting or error it goes to reconnecting. A resume after an
    // error therefore does not return to error when told to wait.
    row("resuming -> paused, wait", false, "paused-resuming", P::resuming, "ask resume to wait",
        P::paused);
    row("resuming -> reconnecting, wait after reconnecting", false, "reconnecting-resuming",
        P::resuming, "ask resume to wait", P::reconnecting);
    row("resuming -> reconnecting, wait after error", false, "error-resuming", P::resuming,
        "ask resume to wait", P::reconnecting);
    row("resuming -> error", false, "paused-resuming", P::resuming, "fail resume", P::error);

    // Phases in which both interrupt() and end() are accepted. Seven situations with three
    // triggers each give 21 rows. Two of them expect no change at all: a reconnectable
    // interruption while reconnecting, and another kind while in error.
    const std::pair<const char *, P> active[] = {
        {"starting", P::starting},
        {"live", P::live},
        {"pausing", P::pausing},
        {"paused", P::paused},
        {"paused-resuming", P::resuming},
        {"reconnecting", P::reconnecting},
        {"error", P::error},
    };
    for (const auto &[situation, phase] : active) {
        const QByteArray from = situation;
        // The joined name is a temporary; newRow() copies it, so it need not outlive the
        // statement.
        row(("interrupt, reconnectable: " + from).constData(), false, situation, phase,
            "interrupt, reconnectable", P::reconnecting);
        row(("interrupt, other: " + from).constData(), false, situation, phase, "interrupt, other",
            P::error);
        row(("end: " + from).constData(), false, situation, phase, "end", P::ending);
    }

    row("ending -> ending, interrupted", false, "ending", P::ending, "interrupt while ending",
        P::ending);
    // Same trigger and target as the next row; the two differ in whether a record has to be saved
    // before the lesson may end.
    row("ending -> ended, nothing to save", false, "ending-unsaved", P::ending, "finish drain",
        P::ended);
    row("ending -> ended, record saved", false, "ending", P::ending, "finish drain", P::ended);
    row("ending -> saveFailed", false, "ending", P::ending, "fail final save", P::saveFailed);
    // A retry goes back through ending, and the outcome of the new save decides what follows.
    row("saveFailed -> ending", false, "saveFailed", P::saveFailed, "retry save", P::ending);
}

void SessionCoordinatorPhasesTest::transitions()
{
    QFETCH(bool, plain);
    QFETCH(QString, situation);
    QFETCH(SessionPhase, from);
    QFETCH(QString, action);
    QFETCH(SessionPhase, to);

    CoordinatorHarness harness(plain ? CoordinatorHarness::Source::plain
                                     : CoordinatorHarness::Source::managed);
    QVERIFY(harness.reach(situation));
    // A plain stream's pause settles as soon as queued work runs; that run is the trigger.
    if (!plain)
        harness.run();
    // Proves that the situation really stands for the row's phase, so a wrong row fails before the
    // trigger is applied.
    QCOMPARE(harness.coordinator->phase(), from);
    // Drops the phases passed on the way here; what is taken later then comes from the trigger
    // alone.
    harness.takePhases();

    trigger(harness, action);
    // A failed QVERIFY inside trigger() returns only from trigger(), so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;
    harness.run();
    const QList<SessionPhase> entered = harness.takePhases();
    if (to == from) {
        // An empty list says more than an equal final phase: leaving the phase and coming back
        // would also end where it began.
        QVERIFY2(entered.isEmpty(), "the phase must not change");
        QCOMPARE(harness.coordinator->phase(), from);
    } else {
        QVERIFY(!entered.isEmpty());
        // Only the first phase counts, since the same run may carry the coordinator further. After
        // "retry save" it enters ending and can reach ended before the list is read.
        QCOMPARE(entered.first(), to);
    }
}

void SessionCoordinatorPhasesTest::refusedOperationsChangeNothing_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("operation");

    // No lesson is running or it is already closing, so all three operations are refused: 4
    // situations give 12 rows.
    for (const char *situation : {"ready", "ended", "ending", "saveFailed"}) {
        QTest::addRow("end in %s", situation) << situation << "end";
        QTest::addRow("pause in %s", situation) << situation << "pause";
        QTest::addRow("resume in %s", situation) << situation << "resume";
    }
    // The ending phase is left out because transitions() has its own row for an interruption
    // there.
    for (const char *situation : {"ready", "ended", "saveFailed"})
        QTest::addRow("interrupt in %s", situation) << situation << "interrupt";
    // With the four situations above, this leaves live as the phase that accepts a pause.
    for (const char *situation :
         {"starting", "pausing", "paused", "paused-resuming", "reconnecting", "error"})
        QTest::addRow("pause in %s", situation) << situation << "pause";
    for (const char *situation : {"starting", "live", "paused", "ending", "saveFailed"})
        QTest::addRow("start in %s", situation) << situation << "start";
    // Resume is accepted in paused, reconnecting and error, so those are absent here.
    for (const char *situation : {"live", "starting", "pausing", "paused-resuming"})
        QTest::addRow("resume in %s", situation) << situation << "resume";
}

void SessionCoordinatorPhasesTest::refusedOperationsChangeNothing()
{
    QFETCH(QString, situation);
    QFETCH(QString, operation);

    CoordinatorHarness harness;
    QVERIFY(harness.reach(situation));
    harness.run();
    // Taken after the run, so that work left over from reaching the situation is not blamed on the
    // operation.
    const SessionPhase before = harness.coordinator->phase();
    const auto notice = harness.coordinator->notice();
    const QStringList calls = harness.classroom->calls;
    harness.takePhases();

    SessionCoordinator &coordinator = *harness.coordinator;
    // The first four operations report refusal by returning false. interrupt() gives no result to
    // check, so for it the comparisons below are the whole test.
    if (operation == QLatin1String("end"))
        QVERIFY(!coordinator.end());
    else if (operation == QLatin1String("pause"))
        QVERIFY(!coordinator.pause());
    else if (operation == QLatin1String("resume"))
        QVERIFY(!coordinator.resume());
    else if (operation == QLatin1String("start"))
        QVERIFY(!coordinator.start(CoordinatorHarness::lessonConfiguration()));
    else
        coordinator.interrupt(CaptionNotice::networkUnavailable);
    // Lets a wrongly accepted operation show itself if its effect would only come with queued
    // work.
    harness.run();

    QVERIFY(harness.takePhases().isEmpty());
    QCOMPARE(coordinator.phase(), before);
    QCOMPARE(coordinator.notice(), notice);
    // Compares the whole call log, so even a request to the source that leaves the phase alone
    // makes the row fail.
    QCOMPARE(harness.classroom->calls, calls);
}

// Runs with a QCoreApplication, without a GUI. The .moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(SessionCoordinatorPhasesTest)
#include "tst_session_coordinator_phases.moc"
