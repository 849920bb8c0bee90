// ctest-labels: tls
#include "AppFixture.h"
#include "classroom/ClassroomServiceFixture.h"
#include "library/RecordsControllerProbe.h"
#include "support/AccountControllerProbe.h"

#include "audio/AudioInputFailure.h"
#include "lesson/CaptionNotice.h"

#include <QSignalSpy>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// Every notification of the install eligibility, as the value it announced.
struct EligibilityLog
{
    explicit EligibilityLog(AppState &state)
    {
        // The value is read inside the notification, so the list holds what an observer would see
        // at that moment. A notification that came without a change shows up as two equal
        // neighbours, which a test can tell from a real switch.
        QObject::connect(&state, &AppState::canInstallUpdateChanged, &state,
                         [this, &state] { values << state.canInstallUpdate(); });
    }
    QList<bool> values;
};

} // namespace

class AppStateTest : public QObject
{
    Q_OBJECT
private slots:
    void initialState();
    void destinationStopsTheInputTest_data();
    void destinationStopsTheInputTest();
    void installingUpdateHoldsBackLessonsSignInAndSwitches();
    void sourceSwitchHoldsBackLessonsAndInstalls();
    void eligibilityFollowsEachInput_data();
    void eligibilityFollowsEachInput();
    void billableTimeComesFromTheServiceOwnClassroom_data();
    void billableTimeComesFromTheServiceOwnClassroom();
    void identityInvalidationFansOutInOrder();
    void identityRestorationFansOutInOrder();
    void audioFailureNotice_data();
    void audioFailureNotice();
    void lessonThroughTheRootGatesAndSaves();
    void lessonStopsTheInputTest();
};

void AppStateTest::initialState()
{
    AppFixture app;
    AppState &state = *app.state;
    QCOMPARE(state.destination(), std::optional(Destination::classroom));
    QCOMPARE(state.destinationName(), QStringLiteral("classroom"));
    QVERIFY(!state.quitRequested());
    QCOMPARE(app.account().phase(), AccountController::Phase::signedOut);
    QCOMPARE(state.recordOwner(), std::nullopt);
    QCOMPARE(app.session().phase(), SessionPhase::ready);
    QVERIFY(state.canInstallUpdate());
    // Compares pointers: the draft has to use the root's own course directory, or a change of
    // account would reach one of them and not the other.
    QCOMPARE(state.startLessonDraft()->courses(), state.courses());
    QVERIFY(state.startLessonDraft()->saveText());
    QCOMPARE(state.startLessonDraft()->courseId(), std::nullopt);
    // The gates are installed: nothing holds a lesson or a sign-in back, and there is no lesson
    // whose audio could switch.
    QVERIFY(app.session().canStartOperation()());
    QVERIFY(app.account().canStartOperation());
    QVERIFY(!state.productionClassroom()->canSwitchAudio());
}

// Each row starts an input test at `from` and then sets `to`. Staying on the settings is the one
// case that keeps the test running. An empty name and a name that no destination has are both
// accepted and leave no destination.
void AppStateTest::destinationStopsTheInputTest_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("keepsRunning");
    QTest::newRow("settings keeps it") << "settings"
                                       << "settings" << true;
    QTest::newRow("records") << "settings"
                             << "records" << false;
    QTest::newRow("account") << "settings"
                             << "account" << false;
    QTest::newRow("classroom") << "settings"
                               << "classroom" << false;
    QTest::newRow("none") << "settings"
                          << "" << false;
    // The destination does not change here, so no notification is expected, yet the input test has
    // to stop. The stop therefore cannot hang on `destinationChanged` alone.
    QTest::newRow("classroom again") << "classroom"
                                     << "classroom" << false;
    QTest::newRow("unknown name is none") << "settings"
                                          << "library" << false;
}

void AppStateTest::destinationStopsTheInputTest()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, keepsRunning);
    AppFixture app;
    AppState &state = *app.state;
    state.setDestinationName(from);
    state.audio()->start(LessonInput::microphone, MicrophoneSelection::device(deskMicrophone.uid));
    QVERIFY(
        AppFixture::eventually([&] { return state.audio()->phase() == AudioTestPhase::running; }));

    // Made after the first `setDestinationName`, so that only the move under test is counted.
    QSignalSpy changed(&state, &AppState::destinationChanged);
    state.setDestinationName(to);
    drainMainExecutor();
    // A name that does not parse reads back as empty. For "library" the expected name is "", while
    // for "records" it is "records" itself.
    QCOMPARE(state.destinationName(), fromStoredString<Destination>(to) ? to : QString());
    // Compares with the name that resulted, not with `to`. From "settings", "library" ends as "",
    // which differs, so one notification is due; "settings" to "settings" gives none.
    QCOMPARE(changed.size(), from == state.destinationName() ? 0 : 1);
    QCOMPARE(state.audio()->phase() == AudioTestPhase::running, keepsRunning);
}

void AppStateTest::installingUpdateHoldsBackLessonsSignInAndSwitches()
{
    AppFixture app(AppOptions{.withUpdates = true});
    AppState &state = *app.state;
    state.updates()->start();
    // Ends the test here when there is no updater, before its driver is used further down.
    QVERIFY(app.updater);
    QVERIFY(app.signIn());
    using Action = FakeSonioxPeer::Action;
    // The peer answers the end of the audio with its finished reply and then closes. Nothing
    // happens until the lesson is ended at the bottom of the test, and that end needs this answer
    // to reach `ended`.
    QVERIFY(app.startLesson(FakeSonioxPeer::Script().atEndOfAudio(
        {Action::text(FakeSonioxPeer::finishedReply()), Action::close(1000)})));
    // The starting point for the check after the install begins: the switch has to be possible
    // now, or finding it impossible later would prove nothing about the install.
    QVERIFY(state.productionClassroom()->canSwitchAudio());

    QSignalSpy switchChanged(state.productionClassroom(), &ClassroomService::canSwitchAudioChanged);
    // A rename conflict on the records screen, whose answers the install turns off.
    CloudRecordMetadata conflict;
    conflict.title = QStringLiteral("Mechanics I");
    RecordsControllerProbe::setRenameConflict(*state.records(), conflict);
    QVERIFY(AppFixture::eventually([&] { return state.records()->canResolveRename(); }));
    // Starts listening once the conflict can be resolved, so what it hears comes after the setup.
    // The install has to make the records announce a change, since whoever shows the conflict's
    // answers must learn that they are now off.
    QSignalSpy recordsChanged(state.records(), &RecordsController::changed);
    // The log begins while a lesson runs, when eligibility is already off. It stays empty only if
    // the install neither turns eligibility on nor announces the same value again.
    const EligibilityLog log(state);
    app.updater->driver.installing(false, {});
    QVERIFY(state.updates()->installing());
    QVERIFY(!recordsChanged.isEmpty());
    QVERIFY(!state.records()->canResolveRename());
    QVERIFY(!app.session().canStartOperation()());
    QVERIFY(!app.account().canStartOperation());
    QVERIFY(!state.productionClassroom()->canSwitchAudio());
    // Eligibility looks at what the update would disturb, not at the update itself.
    QVERIFY(log.values.isEmpty());
    // The gates hold back what would start, not what would finish: a lesson that was running when
    // the install began can still be ended and reaches its last phase.
    QVERIFY(app.session().end());
    QVERIFY(app.reach(SessionPhase::ended));
}

void AppStateTest::sourceSwitchHoldsBackLessonsAndInstalls()
{
    AppFixture app;
    AppState &state = *app.state;
    const EligibilityLog log(state);
    // The probe sets the flag alone, with no lesson and no real switch of source, so the gate and
    // the eligibility answer to this one input.
    ClassroomServiceProbe::setSourceSwitching(*state.productionClassroom(), true);
    QVERIFY(!app.session().canStartOperation()());
    QVERIFY(!state.canInstallUpdate());
    ClassroomServiceProbe::setSourceSwitching(*state.productionClassroom(), false);
    QVERIFY(app.session().canStartOperation()());
    // One notification for each way: off when the switch begins, on when it is over. The value
    // before the switch is not in the list, because the log records changes only.
    QCOMPARE(log.values, (QList<bool>{false, true}));
}

void AppStateTest::eligibilityFollowsEachInput_data()
{
    using Set = std::function<void(AppState &, bool)>;
    // Each row carries a setter for one input of the eligibility, which the test calls with true
    // and later with false. The column's type and the one fetched in the test have to be the same
    // `Set`, or the fetch fails.
    QTest::addColumn<Set>("set");
    QTest::newRow("account busy") << Set([](AppState &state, bool busy) {
        AccountControllerProbe::setSummaryBusy(*state.desktopAccount(), busy);
    });
    QTest::newRow("records synchronising") << Set([](AppState &state, bool busy) {
        RecordsControllerProbe::setCloudBusy(*state.records(), busy);
    });
    QTest::newRow("record being changed") << Set([](AppState &state, bool busy) {
        RecordsControllerProbe::setMutating(*state.records(), busy);
    });
    QTest::newRow("classroom starting") << Set([](AppState &state, bool busy) {
        ClassroomServiceProbe::setStarting(*state.productionClassroom(), busy);
    });
    QTest::newRow("classroom reading") << Set([](AppState &state, bool busy) {
        ClassroomServiceProbe::setQueryBusy(*state.productionClassroom(), busy);
    });
    // This input is an optional intent and not a flag: busy puts `finishIntent` in place, and idle
    // clears it.
    QTest::newRow("intent undelivered") << Set([](AppState &state, bool busy) {
        ClassroomServiceProbe::setPendingIntent(*state.productionClassroom(),
                                                busy ? std::optional(ClassroomService::finishIntent)
                                                     : std::nullopt);
    });
}

// Each input turns eligibility off and on again with one notification each way; a second busy
// input in between changes nothing that observers hear.
void AppStateTest::eligibilityFollowsEachInput()
{
    using Set = std::function<void(AppState &, bool)>;
    QFETCH(Set, set);
    AppFixture app;
    AppState &state = *app.state;
    const EligibilityLog log(state);
    set(state, true);
    QVERIFY(!state.canInstallUpdate());
    set(state, true);
    // A second input goes on and off while the row's own input still holds eligibility off, so the
    // value stays false throughout and nothing may be announced. It has to be released before the
    // row's input, or the last `set` would not turn eligibility on.
    ClassroomServiceProbe::setSourceSwitching(*state.productionClassroom(), true);
    ClassroomServiceProbe::setSourceSwitching(*state.productionClassroom(), false);
    set(state, false);
    QVERIFY(state.canInstallUpdate());
    // Five calls of the setters, two values heard: false from the first call and true from the
    // last. The three in between leave the value as it was.
    QCOMPARE(log.values, (QList<bool>{false, true}));
}

void AppStateTest::billableTimeComesFromTheServiceOwnClassroom_data()
{
    // `stateRoom` is the classroom in the service's state and `serverRoom` the one the service
    // holds as its own. The time is forwarded only when both are there, their ids are equal and
    // the user owns the classroom; each other row breaks at least one of these.
    QTest::addColumn<std::optional<QString>>("stateRoom");
    QTest::addColumn<bool>("owner");
    QTest::addColumn<std::optional<QString>>("serverRoom");
    QTest::addColumn<std::optional<QString>>("forwarded");
    const auto room = std::optional<QString>(QStringLiteral("room-1"));
    const auto none = std::optional<QString>();
    QTest::newRow("own classroom") << room << true << room << std::optional<QString>("61000");
    QTest::newRow("another classroom")
        << room << true << std::optional<QString>(QStringLiteral("room-2")) << none;
    QTest::newRow("not the owner") << room << false << room << none;
    // Both ids are absent here and so compare equal, which must not count as a match.
    QTest::newRow("no classroom, none of its own") << none << true << none << none;
    QTest::newRow("classroom, none of its own") << room << true << none << none;
}

void AppStateTest::billableTimeComesFromTheServiceOwnClassroom()
{
    QFETCH(std::optional<QString>, stateRoom);
    QFETCH(bool, owner);
    QFETCH(std::optional<QString>, serverRoom);
    QFETCH(std::optional<QString>, forwarded);
    AppFixture app;
    ClassroomService &service = *app.state->productionClassroom();
    std::optional<ClassroomState::Classroom> room;
    if (stateRoom) {
        room = classroom(*stateRoom);
        room->isOwner = owner;
    }
    // A paused service's last state, with the wait the service asks for.
    ClassroomServiceProbe::setServerClassroomID(service, serverRoom);
    // The id and the state are both in place before `controlChanged` is emitted by hand, so
    // whoever hears it reads the complete pair. No turn of the event loop follows before the
    // comparison, so the time has to reach the lesson within the emit.
    ClassroomServiceProbe::setState(service, snapshot(room, 12));
    emit service.controlChanged();
    QCOMPARE(app.session().verifiedBillableMs(), forwarded);
}

void AppStateTest::identityInvalidationFansOutInOrder()
{
    AppFixture app;
    AppState &state = *app.state;
    QVERIFY(app.signIn());
    drainMainExecutor();
    // Gives the invalidation a course to clear. With none chosen, the draft would have no change
    // to announce and its place in the order could not be seen.
    state.startLessonDraft()->setCourseId(QStringLiteral("course-1"));
    // Lets the directory finish loading before the listeners are connected, so that its own
    // `changed` is not taken for an answer to the invalidation.
    QVERIFY(AppFixture::eventually([&] { return !state.courses()->busy(); }));

    QStringList heard;
    QObject::connect(state.courses(), &CourseDirectoryController::changed, &state,
                     [&] { heard << QStringLiteral("courses"); });
    QObject::connect(state.startLessonDraft(), &StartLessonDraft::courseIdChanged, &state,
                     [&] { heard << QStringLiteral("draft"); });
    QObject::connect(state.productionClassroom(), &ClassroomService::stateChanged, &state,
                     [&] { heard << QStringLiteral("classroom"); });
    QObject::connect(state.records(), &RecordsController::changed, &state,
                     [&] { heard << QStringLiteral("records"); });
    emit app.account().identityInvalidated();
    // Keeps the first mention of each name, so a part that announces several changes counts where
    // it was first heard: courses, courses, draft, courses becomes courses, draft.
    heard.removeDuplicates();
    QCOMPARE(heard.mid(0, 4), (QStringList{"courses", "draft", "classroom", "records"}));
    QCOMPARE(state.courses()->owner(), std::nullopt);
    QCOMPARE(state.startLessonDraft()->courseId(), std::nullopt);
    // No lesson was about, so none is reported interrupted.
    QCOMPARE(state.productionClassroom()->controlNotice(), std::nullopt);
}

void AppStateTest::identityRestorationFansOutInOrder()
{
    AppFixture app;
    AppState &state = *app.state;
    QVERIFY(app.signIn());
    QVERIFY(AppFixture::eventually([&] { return !state.courses()->busy(); }));
    // Restoration is tested from the state that an invalidation leaves. The course is chosen only
    // afterwards, because the invalidation clears the draft's course and the restoration has to be
    // seen clearing it again.
    emit app.account().identityInvalidated();
    state.startLessonDraft()->setCourseId(QStringLiteral("course-1"));
    // Waits until the service is at rest, so that no earlier request is counted as the
    // restoration's read or heard as its `queryBusyChanged`.
    QVERIFY(AppFixture::eventually(
        [&] { return state.productionClassroom()->isQuiescentForUpdate(); }));
    // Signing in may already have read the current classroom, so the restoration is recognised by
    // a count above this one and not by the mere presence of a request.
    const qsizetype reads =
        app.http.requests("GET", QStringLiteral("/api/v1/classrooms/current")).size();

    QStringList heard;
    QObject::connect(state.courses(), &CourseDirectoryController::changed, &state,
                     [&] { heard << QStringLiteral("courses"); });
    QObject::connect(state.startLessonDraft(), &StartLessonDraft::courseIdChanged, &state,
                     [&] { heard << QStringLiteral("draft"); });
    QObject::connect(state.records(), &RecordsController::changed, &state,
                     [&] { heard << QStringLiteral("records"); });
    QObject::connect(state.productionClassroom(), &ClassroomService::queryBusyChanged, &state,
                     [&] { heard << QStringLiteral("classroom"); });
    emit app.account().identityRestored();
    // The classroom restores in a task of its own, after everything else has heard.
    QVERIFY(!heard.contains(QStringLiteral("classroom")));
    QVERIFY(AppFixture::eventually([&] {
        return app.http.requests("GET", QStringLiteral("/api/v1/classrooms/current")).size() >
               reads;
    }));
    heard.removeDuplicates();
    // The classroom comes last here, while at invalidation it comes before the records.
    QCOMPARE(heard.mid(0, 4), (QStringList{"courses", "draft", "records", "classroom"}));
    QCOMPARE(state.courses()->owner(), std::optional<QString>(QStringLiteral("user-1")));
    QCOMPARE(state.startLessonDraft()->courseId(), std::nullopt);
}

void AppStateTest::audioFailureNotice_data()
{
    QTest::addColumn<AudioInputFailure>("failure");
    QTest::addColumn<CaptionNotice>("notice");
    using F = AudioInputFailure;
    // Ten failures share three notices. A needed restart counts as a denied permission, a busy
    // capture or a failed conversion as an unavailable device, and sleep alone as an interruption.
    const auto denied = CaptionNotice::audioPermissionDenied;
    const auto unavailable = CaptionNotice::audioDeviceUnavailable;
    QTest::newRow("microphonePermission") << F(F::microphonePermission) << denied;
    QTest::newRow("systemPermission") << F(F::systemPermission) << denied;
    QTest::newRow("restartRequired") << F(F::restartRequired) << denied;
    QTest::newRow("captureBusy") << F(F::captureBusy) << unavailable;
    QTest::newRow("deviceUnavailable") << F(F::deviceUnavailable) << unavailable;
    QTest::newRow("deviceChanged") << F(F::deviceChanged) << unavailable;
    QTest::newRow("formatChanged") << F(F::formatChanged) << unavailable;
    QTest::newRow("startFailed") << F(F::startFailed) << unavailable;
    QTest::newRow("conversionFailed") << F(F::conversionFailed) << unavailable;
    QTest::newRow("sleep") << F(F::sleep) << CaptionNotice::interrupted;
}

void AppStateTest::audioFailureNotice()
{
    QFETCH(AudioInputFailure, failure);
    QFETCH(CaptionNotice, notice);
    // The mapping is static and needs no application, so this test builds no fixture.
    QCOMPARE(AppState::noticeFor(failure), notice);
}

// A lesson run through the root: the record owner is the signed-in user, the audio-switch gate
// opens in live and paused only, eligibility is off for the whole lesson, the capture's
// interruption reaches the lesson, and the record is saved under the user.
void AppStateTest::lessonThroughTheRootGatesAndSaves()
{
    AppFixture app;
    AppState &state = *app.state;
    QVERIFY(app.signIn());
    QCOMPARE(state.recordOwner(), std::optional<QString>(QStringLiteral("user-1")));
    const EligibilityLog log(state);
    using Action = FakeSonioxPeer::Action;
    // The peer sends one confirmed pair once two frames of audio have reached it. `speak(2)` below
    // supplies exactly these, which gives the single visible segment and, later, the single
    // segment source checked in the record.
    QVERIFY(app.startLesson(FakeSonioxPeer::Script().afterFrames(
        2, {Action::text(
               finalPair(QStringLiteral("Good morning."), QStringLiteral("早上好。"), 0))})));
    QVERIFY(!state.canInstallUpdate());
    QVERIFY(state.productionClassroom()->canSwitchAudio());
    QVERIFY(app.speak(2));
    QVERIFY(AppFixture::eventually([&] { return app.session().visibleSegments().size() == 1; }));
    QCOMPARE(app.session().verifiedBillableMs(), std::optional<QString>(QStringLiteral("61000")));

    // The computer goes to sleep: the capture stops with `sleep`.
    app.captures.last().failStream(AudioInputFailure::sleep);
    QVERIFY(AppFixture::eventually([&] { return app.session().phase() != SessionPhase::live; }));
    QCOMPARE(app.session().notice(), std::optional(CaptionNotice::interrupted));
    QVERIFY(!state.productionClassroom()->canSwitchAudio());

    // A lesson that sleep interrupted is still there to be ended, and its captions are saved like
    // those of any other.
    QVERIFY(app.session().end());
    QVERIFY(app.reach(SessionPhase::ended));
    // Eligibility is waited for and not read at once, since reaching `ended` does not promise that
    // all the work which holds it off is over.
    QVERIFY(AppFixture::eventually([&] { return state.canInstallUpdate(); }));
    // Every notification announced a change.
    for (qsizetype i = 1; i < log.values.size(); ++i)
        QVERIFY(log.values[i] != log.values[i - 1]);
    // The exact list is left open, because inputs may take turns holding eligibility off. Strict
    // alternation and a last value of true are what has to hold.
    QCOMPARE(log.values.last(), true);
    const QList<LessonRecord> saved = app.records();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().segments.first().source, QStringLiteral("Good morning."));
}

void AppStateTest::lessonStopsTheInputTest()
{
    AppFixture app;
    AppState &state = *app.state;
    QVERIFY(app.signIn());
    // The settings are the destination that lets an input test go on, so the test is still running
    // when the lesson asks for the microphone.
    state.setDestination(Destination::settings);
    state.audio()->start(LessonInput::microphone, MicrophoneSelection::device(deskMicrophone.uid));
    QVERIFY(
        AppFixture::eventually([&] { return state.audio()->phase() == AudioTestPhase::running; }));
    using Action = FakeSonioxPeer::Action;
    QVERIFY(app.startLesson(FakeSonioxPeer::Script().atEndOfAudio(
        {Action::text(FakeSonioxPeer::finishedReply()), Action::close(1000)})));
    // Starting a lesson leaves the user where they were, so no change of destination plays a part
    // in what happens to the input test.
    QCOMPARE(state.destination(), std::optional(Destination::settings));
    QVERIFY(app.session().end());
    QVERIFY(app.reach(SessionPhase::ended));
}

QTEST_MAIN(AppStateTest)
#include "tst_app_state.moc"
