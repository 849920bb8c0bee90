// ctest-labels: tls
#include "AppFixture.h"

#include "records/RecordTestSupport.h"

#include "app/QuitCoordinator.h"
#include "app/TarvexAppDelegate.h"
#include "library/RecordsController.h"
#include "updates/UpdateController.h"

#include <QSignalSpy>

#include <stdexcept>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The application with its quit road: the delegate over the root, and the coordinator, whose
// exits are counted instead of ending the test.
struct QuitFixture : AppFixture
{
    TarvexAppDelegate delegate{*clock};
    QList<int> exits;
    // The phase the lesson was in when the application exited.
    std::optional<SessionPhase> phaseAtExit;
    QuitCoordinator coordinator{delegate, *clock, [this](int status) {
                                    exits << status;
                                    phaseAtExit = session().phase();
                                }};

    explicit QuitFixture(AppOptions options = {}) : AppFixture(options)
    {
        delegate.setState(state.get());
    }

    // Lets the quit road's looks at the ending lesson happen: its clock moves in the road's own
    // steps until the application exits, never as far as the lesson's drain deadline.
    bool exitsWhileTimePasses()
    {
        for (int step = 0; step < 150 && exits.isEmpty(); ++step) {
            clock->advance(TarvexAppDelegate::endingPollInterval);
            QTest::qWait(20);
        }
        return !exits.isEmpty();
    }
    // The same until `condition` holds.
    bool whileTimePasses(const std::function<bool()> &condition)
    {
        for (int step = 0; step < 150 && !condition(); ++step) {
            clock->advance(TarvexAppDelegate::endingPollInterval);
            QTest::qWait(20);
        }
        return condition();
    }
};

} // namespace

class QuitFlowTest : public QObject
{
    Q_OBJECT
private slots:
    void withoutRootQuitsAtOnce();
    void installationUnderWayRefusesTheQuit();
    void idleQuitWaitsForTheAudioShutdown();
    void updateInstallQuitsThroughTheSameRoad();
    void lessonAsksFirst_data();
    void lessonAsksFirst();
    void continuingTheLessonKeepsAnUpdateDownload();
    void refusedInstallQuitLeavesACloseableSheet();
    void endAndQuitSavesThenExits();
    void failedSaveKeepsTheApplicationOnTheClassroom();
    void quitWhileTheLessonIsEndingWaitsForIt();
    void unattendedQuitEndsAndSavesTheLesson();
    void unattendedQuitGivesUpAfterItsLimit();
    void quitWaitsForARecordChange_data();
    void quitWaitsForARecordChange();
    void callbackAddressBeforeTheRoot();
};

void QuitFlowTest::withoutRootQuitsAtOnce()
{
    ManualClock clock;
    TarvexAppDelegate delegate(clock);
    QList<int> exits;
    QuitCoordinator coordinator(delegate, clock, [&](int status) { exits << status; });
    QCOMPARE(delegate.applicationShouldTerminate(), TarvexAppDelegate::TerminateReply::now);
    coordinator.requestQuit();
    QCOMPARE(exits, QList<int>{0});
    // No main window to show: the caller opens one.
    QVERIFY(delegate.shouldHandleReopen());
}

void QuitFlowTest::installationUnderWayRefusesTheQuit()
{
    QuitFixture app(AppOptions{.withUpdates = true});
    app.state->updates()->start();
    app.updater->driver.installing(false, {});
    QVERIFY(!app.state->updates()->isPresented());
    app.coordinator.requestQuit();
    drainMainExecutor();
    QVERIFY(app.exits.isEmpty());
    QVERIFY(!app.coordinator.quitting());
    // The refusal shows itself as the update sheet.
    QVERIFY(app.state->updates()->isPresented());
    QVERIFY(!app.state->quitRequested());
}

void QuitFlowTest::idleQuitWaitsForTheAudioShutdown()
{
    QuitFixture app;
    AudioInputController &audio = *app.state->audio();
    app.state->setDestination(Destination::settings);
    audio.start(LessonInput::microphone, MicrophoneSelection::device(deskMicrophone.uid));
    QVERIFY(AppFixture::eventually([&] { return audio.phase() == AudioTestPhase::running; }));

    app.coordinator.requestQuit();
    // Answered later: the input test stops first, and the application ends only once the audio
    // input is shut down (the device list closed).
    QVERIFY(app.exits.isEmpty());
    QVERIFY(app.coordinator.quitting());
    QVERIFY(!app.state->quitRequested());
    QVERIFY(!app.catalog->isClosed());
    QVERIFY(app.exitsWhileTimePasses());
    QCOMPARE(app.exits, QList<int>{0});
    QVERIFY(app.catalog->isClosed());
    QVERIFY(audio.phase() != AudioTestPhase::running);
}

void QuitFlowTest::updateInstallQuitsThroughTheSameRoad()
{
    QuitFixture app;
    emit app.state->installQuitRequested();
    QVERIFY(app.coordinator.quitting());
    QVERIFY(app.exitsWhileTimePasses());
    QCOMPARE(app.exits, QList<int>{0});
}

void QuitFlowTest::lessonAsksFirst_data()
{
    QTest::addColumn<bool>("saveText");
    QTest::addColumn<QString>("message");
    QTest::newRow("text kept") << true
                               << QStringLiteral("退出会结束当前课堂，并先完成本机文字保存。"
                                                 "保存失败时会保留内容并取消退出。");
    QTest::newRow("text not kept")
        << false << QStringLiteral("退出会结束当前课堂。本堂未开启保存，当前文字将被清除。");
}

// A quit during a lesson puts up the alert; "continue" answers no once and leaves the lesson
// alone, and a later quit asks again.
void QuitFlowTest::lessonAsksFirst()
{
    QFETCH(bool, saveText);
    QFETCH(QString, message);
    QuitFixture app;
    QVERIFY(app.liveWithText(saveText));
    app.coordinator.requestQuit();
    QVERIFY(app.state->quitRequested());
    QVERIFY(app.coordinator.quitting());
    QCOMPARE(app.delegate.quitAlertMessage(), message);
    QCOMPARE(app.delegate.quitAlertTitle(), QStringLiteral("结束课堂并退出？"));
    // Another quit while the alert is up asks nothing more.
    app.coordinator.requestQuit();

    app.delegate.continueLesson();
    drainMainExecutor();
    QVERIFY(!app.state->quitRequested());
    QVERIFY(!app.coordinator.quitting());
    QVERIFY(app.exits.isEmpty());
    QCOMPARE(app.session().phase(), SessionPhase::live);
    // The alert's answer counts once.
    app.delegate.continueLesson();
    app.coordinator.requestQuit();
    QVERIFY(app.state->quitRequested());
    QVERIFY(app.coordinator.quitting());
}

// An update downloads during a lesson and the user quits: the lesson question comes first, and
// "继续上课" keeps the download as well as the lesson. The download stops only once a quit goes
// ahead.
void QuitFlowTest::continuingTheLessonKeepsAnUpdateDownload()
{
    QuitFixture app(AppOptions{.withUpdates = true});
    QVERIFY(app.liveWithText());
    UpdateController &updates = *app.state->updates();
    updates.start();
    UpdateItem item;
    item.versionString = QStringLiteral("1.3.0");
    item.displayVersionString = item.versionString;
    item.contentLength = 1000;
    app.updater->offer(item, true);
    updates.downloadOrInstall();
    const auto download = app.updater->beginDownload(1000);
    app.updater->driver.downloadReceivedData(400);

    app.coordinator.requestQuit();
    QVERIFY(app.state->quitRequested());
    QVERIFY(!download->called);
    app.delegate.continueLesson();
    drainMainExecutor();
    QVERIFY(app.exits.isEmpty());
    QCOMPARE(app.session().phase(), SessionPhase::live);
    QVERIFY(!download->called && !download->dropped);
    QCOMPARE(updates.phase(), UpdateController::Phase::downloading);
    QCOMPARE(updates.progress(), 0.4);

    app.coordinator.requestQuit();
    app.delegate.endAndQuit();
    QVERIFY(app.exitsWhileTimePasses());
    QVERIFY(download->called);
}

// "Install and Relaunch" was chosen, then the install gate closed before the quit it asked for:
// the quit is refused once, through the delegate and the coordinator as every quit is, and the
// sheet is back at its question with its buttons, so that it can be closed.
void QuitFlowTest::refusedInstallQuitLeavesACloseableSheet()
{
    QuitFixture app(AppOptions{.withUpdates = true});
    UpdateController &updates = *app.state->updates();
    updates.start();
    UpdateItem item;
    item.versionString = QStringLiteral("1.3.0");
    item.displayVersionString = item.versionString;
    app.updater->offer(item, true, UpdateState::Stage::downloaded);
    const auto chosen = app.updater->ready();
    QVERIFY(updates.installationAllowed());
    updates.downloadOrInstall();
    QCOMPARE(chosen->choice, UpdateChoice::install);
    app.updater->driver.installing(false, [] {});
    QCOMPARE(updates.phase(), UpdateController::Phase::installing);

    // The gate closes (a record began saving, say) before the quit is asked for.
    updates.setCanInstall([] { return false; });
    emit app.state->installQuitRequested();
    drainMainExecutor();
    QVERIFY(!app.coordinator.quitting());
    QVERIFY(app.exits.isEmpty());
    QVERIFY(!app.state->quitRequested());
    QCOMPARE(app.updater->calls.count(QStringLiteral("declineInstallation")), 1);
    QCOMPARE(updates.phase(), UpdateController::Phase::ready);
    QVERIFY(updates.isPresented());
    QVERIFY(!updates.installing());

    const auto again = app.updater->ready();
    updates.cancel();
    QCOMPARE(again->choice, UpdateChoice::dismiss);
    QVERIFY(!updates.isPresented());
    QVERIFY(app.exits.isEmpty());
}

void QuitFlowTest::endAndQuitSavesThenExits()
{
    QuitFixture app;
    QVERIFY(app.liveWithText());
    app.coordinator.requestQuit();
    app.delegate.endAndQuit();
    QVERIFY(!app.state->quitRequested());
    QVERIFY(app.exitsWhileTimePasses());
    QCOMPARE(app.exits, QList<int>{0});
    QCOMPARE(app.phaseAtExit, std::optional(SessionPhase::ended));
    QVERIFY(app.catalog->isClosed());
    const QList<LessonRecord> records = app.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().status, LessonRecordStatus::completed);
    QCOMPARE(records.first().segments.first().source, QStringLiteral("Good morning."));
}

void QuitFlowTest::failedSaveKeepsTheApplicationOnTheClassroom()
{
    QuitFixture app(AppOptions{.inMemoryRecords = true});
    QVERIFY(app.liveWithText());
    app.state->setDestination(Destination::records);
    app.memoryStore->saveOperation.hold();
    app.coordinator.requestQuit();
    app.delegate.endAndQuit();
    // Every save the lesson tries, its retries included, fails.
    QVERIFY(app.whileTimePasses([&] {
        ScriptedOperation &saves = app.memoryStore->saveOperation;
        while (saves.fail(std::make_exception_ptr(std::runtime_error("disk full")))) { }
        return app.session().phase() == SessionPhase::saveFailed;
    }));
    QVERIFY(app.whileTimePasses([&] { return !app.coordinator.quitting(); }));
    QVERIFY(app.exits.isEmpty());
    QCOMPARE(app.state->destination(), std::optional(Destination::classroom));
    QCOMPARE(app.session().visibleSegments().size(), 1);

    // Quitting again asks again, and confirming retries the save instead of ending anew.
    app.memoryStore->saveOperation.hold(false);
    app.coordinator.requestQuit();
    QVERIFY(app.state->quitRequested());
    app.delegate.endAndQuit();
    QVERIFY(app.exitsWhileTimePasses());
    QCOMPARE(app.phaseAtExit, std::optional(SessionPhase::ended));
    QCOMPARE(app.memoryStore->storedRecords().size(), 1);
}

void QuitFlowTest::quitWhileTheLessonIsEndingWaitsForIt()
{
    QuitFixture app(AppOptions{.inMemoryRecords = true});
    QVERIFY(app.liveWithText());
    app.memoryStore->saveOperation.hold();
    QVERIFY(app.session().end());
    QVERIFY(app.reach(SessionPhase::ending));
    app.coordinator.requestQuit();
    QVERIFY(app.state->quitRequested());
    app.delegate.endAndQuit();
    QVERIFY(app.whileTimePasses([&] { return app.memoryStore->saveOperation.waiting() > 0; }));
    // However long the save takes, the road waits for it.
    app.clock->advance(60);
    drainMainExecutor();
    QVERIFY(app.exits.isEmpty());
    QCOMPARE(app.session().phase(), SessionPhase::ending);
    app.memoryStore->saveOperation.hold(false);
    while (app.memoryStore->saveOperation.answer()) { }
    QVERIFY(app.exitsWhileTimePasses());
    QCOMPARE(app.phaseAtExit, std::optional(SessionPhase::ended));
    QCOMPARE(app.memoryStore->storedRecords().size(), 1);
}

void QuitFlowTest::unattendedQuitEndsAndSavesTheLesson()
{
    QuitFixture app;
    QVERIFY(app.liveWithText());
    app.coordinator.requestQuit();
    QVERIFY(app.state->quitRequested());
    // A termination signal while the alert is up: nobody is asked any more.
    app.coordinator.terminateUnattended();
    QVERIFY(!app.state->quitRequested());
    QVERIFY(app.exitsWhileTimePasses());
    QCOMPARE(app.exits, QList<int>{0});
    QCOMPARE(app.phaseAtExit, std::optional(SessionPhase::ended));
    QCOMPARE(app.records().size(), 1);
    QVERIFY(app.catalog->isClosed());
    // The alert's late answer changes nothing.
    app.delegate.continueLesson();
    QCOMPARE(app.exits, QList<int>{0});
}

void QuitFlowTest::unattendedQuitGivesUpAfterItsLimit()
{
    QuitFixture app(AppOptions{.inMemoryRecords = true});
    QVERIFY(app.liveWithText());
    // The store never answers: the lesson stays ending.
    app.memoryStore->saveOperation.hold();
    app.coordinator.terminateUnattended();
    QVERIFY(app.reach(SessionPhase::ending));
    app.clock->advance(QuitCoordinator::unattendedLimit - 0.5);
    drainMainExecutor();
    QVERIFY(app.exits.isEmpty());
    app.clock->advance(1);
    QVERIFY(app.exitsWhileTimePasses());
    QCOMPARE(app.exits, QList<int>{0});
    QCOMPARE(app.phaseAtExit, std::optional(SessionPhase::ending));
    app.memoryStore->saveOperation.hold(false);
    while (app.memoryStore->saveOperation.answer()) { }
}

void QuitFlowTest::quitWaitsForARecordChange_data()
{
    QTest::addColumn<bool>("unattended");
    QTest::newRow("asked for") << false;
    QTest::newRow("unattended") << true;
}

// A rename confirmed right before the quit, whose store takes its time: a quit the user asked
// for waits for it however long it takes, as for the lesson's save; an unattended one waits
// until its limit, and no longer.
void QuitFlowTest::quitWaitsForARecordChange()
{
    QFETCH(bool, unattended);
    QuitFixture app(AppOptions{.inMemoryRecords = true});
    app.memoryStore->insertStored(finishedRecord(QStringLiteral("Forces"), std::nullopt));
    RecordsController &records = *app.state->records();
    records.refresh();
    QVERIFY(AppFixture::eventually([&] { return records.records().size() == 1; }));
    records.select(records.records().first());
    QVERIFY(AppFixture::eventually([&] { return records.selected().has_value(); }));

    ScriptedOperation &store = app.memoryStore->operation;
    store.hold();
    records.renameSelected(QStringLiteral("Waves"));
    if (unattended)
        app.coordinator.terminateUnattended();
    else
        app.coordinator.requestQuit();
    QVERIFY(app.whileTimePasses([&] { return store.waiting() > 0; }));
    app.clock->advance(QuitCoordinator::unattendedLimit - 1);
    drainMainExecutor();
    QVERIFY(app.exits.isEmpty());
    QVERIFY(records.changing());
    if (unattended) {
        app.clock->advance(2);
        QVERIFY(app.exitsWhileTimePasses());
        QCOMPARE(app.exits, QList<int>{0});
        QVERIFY(records.changing());
        store.hold(false);
        while (store.answer()) { }
        return;
    }
    app.clock->advance(60);
    drainMainExecutor();
    QVERIFY(app.exits.isEmpty());
    store.hold(false);
    while (store.answer()) { }
    QVERIFY(app.exitsWhileTimePasses());
    QCOMPARE(app.exits, QList<int>{0});
    QVERIFY(!records.changing());
    QVERIFY(!records.failure());
    QCOMPARE(app.memoryStore->storedRecords().first().title, QStringLiteral("Waves"));
}

void QuitFlowTest::callbackAddressBeforeTheRoot()
{
    AppFixture app;
    TarvexAppDelegate delegate(*app.clock);
    const QUrl first(QStringLiteral("tarvex://auth/callback?request=1"));
    const QUrl second(QStringLiteral("tarvex://auth/callback?request=2"));
    delegate.openURLs({first});
    delegate.openURLs({second, first});
    QCOMPARE(delegate.pendingLoginURL(), std::optional(second));
    delegate.setState(app.state.get());
    QCOMPARE(delegate.pendingLoginURL(), std::nullopt);
    QCOMPARE(app.state->destination(), std::optional(Destination::account));
    // Later addresses go straight to the account.
    app.state->setDestination(Destination::records);
    delegate.openURLs({});
    QCOMPARE(app.state->destination(), std::optional(Destination::records));
    delegate.openURLs({first});
    QCOMPARE(app.state->destination(), std::optional(Destination::account));
    QCOMPARE(delegate.pendingLoginURL(), std::nullopt);
}

QTEST_MAIN(QuitFlowTest)
#include "tst_quit_flow.moc"
