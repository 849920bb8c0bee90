/*
 * Drives a classroom service through a fixture with a scripted API, an account, audio and a
 * hand-moved clock, and checks the service's state, signals and callbacks. Each test builds its
 * own fixture, so no state passes between tests or data rows. A test first puts the service into a
 * situation through the probe, then runs a restoration, a retry or an invalidation, and reads the
 * result back. Jobs run on the main executor, so where work has been queued or held back, the
 * executor must be drained or the held answer released before the final checks.
 */
#include "ClassroomServiceFixture.h"

#include "account/DesktopAuthFailure.h"
#include "support/async/CancellationError.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

// Qt Test keeps data columns in QVariant, so a type used with addColumn and QFETCH has to be
// declared as a metatype. The declarations stand outside any namespace, as the macro requires.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(tarvex::CaptionNotice)
Q_DECLARE_METATYPE(std::optional<tarvex::CaptionNotice>)
Q_DECLARE_METATYPE(tarvex::test::ScriptedClassroomAPI::Answer)

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Probe = ClassroomServiceProbe;
using Classroom = ClassroomState::Classroom;

// The device expected in the capture request when a lesson was locked with a snapshot of its
// microphone.
const AudioInputDevice headset{QStringLiteral("usb-headset"), QStringLiteral("Headset")};

// How a job ended: "ok", "cancelled" or the classroom failure's code.
QString outcomeOf(const JobHandle<void> &job)
{
    // Turns the three expected endings into text, so that a data row can name its outcome. An
    // exception of another type, such as std::runtime_error, is not caught here and fails the
    // calling test.
    try {
        jobResult(job);
    } catch (const ClassroomFailure &failure) {
        return failure.code();
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("ok");
}

} // namespace

// Qt Test calls a slot named with the suffix _data before its partner and then runs the partner
// once for each row. A new row therefore starts from a fresh fixture, and a new test needs its
// declaration here to be run.
class ClassroomServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void startsIdle();
    void observersHearOnlyRealChanges();
    void quiescence_data();
    void quiescence();
    void availabilityIgnoresBusyFlags();
    void currentAudioRequest();
    void verifiedBillableMs_data();
    void verifiedBillableMs();
    void noticeAndEvents();
    void accountCheck_data();
    void accountCheck();

    void stateQueryFallsBackToTheBoundClassroom();
    void vanishedClassroomIsForgotten_data();
    void vanishedClassroomIsForgotten();
    void restorationIsRefused_data();
    void restorationIsRefused();
    void adoption_data();
    void adoption();
    void controlNoticeAfterRestoration_data();
    void controlNoticeAfterRestoration();
    void failedRestoration_data();
    void failedRestoration();
    void staleRestorationOnlyClearsItsBusyFlag_data();
    void staleRestorationOnlyClearsItsBusyFlag();
    void aRestorationWhoseCallerGivesUpIsOver_data();
    void aRestorationWhoseCallerGivesUpIsOver();

    void invalidationForgetsTheAccount();
    void invalidationTellsOfACutLessonOnly_data();
    void invalidationTellsOfACutLessonOnly();
    void invalidationCleanUpWaitsForTheAudio();
    void endpointsTravelThroughTheAccount();
};

// The starting point the other tests build on: the optional values are empty, the run counter is 0
// and an update may be installed. Audio switching starts out refused, because it takes a gate that
// answers yes, as the next test shows.
void ClassroomServiceTest::startsIdle()
{
    ServiceFixture f;
    const ClassroomService &s = f.service;
    QVERIFY(!s.state() && !s.lastFailure() && !s.pendingIntent() && !s.restoredClassroomID());
    QVERIFY(!s.serverConnectionID() && !s.maximumDurationSeconds() && !s.controlNotice());
    QVERIFY(s.localStopped());
    QVERIFY(!s.queryBusy() && !s.sourceSwitching());
    QVERIFY(!s.canSwitchAudio());
    QVERIFY(s.isQuiescentForUpdate());
    QVERIFY(!s.currentAudioRequest());
    QCOMPARE(Probe::run(s), 0u);
}

void ClassroomServiceTest::observersHearOnlyRealChanges()
{
    ServiceFixture f;
    QSignalSpy state(&f.service, &ClassroomService::stateChanged);
    QSignalSpy notice(&f.service, &ClassroomService::controlNoticeChanged);
    QSignalSpy restored(&f.service, &ClassroomService::restoredClassroomIDChanged);
    QSignalSpy failure(&f.service, &ClassroomService::lastFailureChanged);
    QSignalSpy busy(&f.service, &ClassroomService::queryBusyChanged);
    QSignalSpy gate(&f.service, &ClassroomService::canSwitchAudioChanged);
    QSignalSpy intent(&f.service, &ClassroomService::pendingIntentChanged);

    // The same reply twice: the snapshot is stored (and told) both times, everything else
    // changes only the first time, and the busy flag rises and falls each time.
    f.api->fallback = snapshot(classroom(), 30);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(outcomeOf(f.restore()), "ok");
    QCOMPARE(state.count(), 2);
    QCOMPARE(notice.count(), 1);
    QCOMPARE(restored.count(), 1);
    // Clearing a failure that was not there is no change, so two successful reads leave this at 0.
    QCOMPARE(failure.count(), 0);
    // Two restorations with one rise and one fall each give 4.
    QCOMPARE(busy.count(), 4);
    // The notice comes from the 30 in the reply: a wait with no pending intent shows as waiting
    // for the control plane.
    QCOMPARE(f.service.controlNotice(), CaptionNotice::controlPlaneWaiting);

    // A gate always notifies, as a new one may answer differently; an equal intent does not.
    const auto yes = [] { return true; };
    f.service.setCanSwitchAudio(yes);
    f.service.setCanSwitchAudio(yes);
    QCOMPARE(gate.count(), 2);
    QVERIFY(f.service.canSwitchAudio());
    Probe::setPendingIntent(f.service, QStringLiteral("pause"));
    Probe::setPendingIntent(f.service, QStringLiteral("pause"));
    Probe::setPendingIntent(f.service, std::nullopt);
    Probe::setPendingIntent(f.service, std::nullopt);
    // Four calls make two changes, from empty to "pause" and from "pause" back to empty. Each
    // second call repeats the value and is not told.
    QCOMPARE(intent.count(), 2);
}

void ClassroomServiceTest::quiescence_data()
{
    QTest::addColumn<QString>("busy");
    QTest::newRow("nothing") << "";
    QTest::newRow("starting") << "starting";
    QTest::newRow("opening") << "opening";
    QTest::newRow("clean-up") << "cleanup";
    QTest::newRow("state query") << "query";
    QTest::newRow("pending intent only") << "intent";
    QTest::newRow("source switch") << "switching";
}

// Each row raises a single flag on an otherwise idle service, which proves that this flag alone is
// enough to hold back an update. The row with an empty name passes through the whole chain without
// touching anything.
void ClassroomServiceTest::quiescence()
{
    QFETCH(QString, busy);
    ServiceFixture f;
    QSignalSpy told(&f.service, &ClassroomService::isQuiescentForUpdateChanged);
    if (busy == u"starting")
        Probe::setStarting(f.service, true);
    else if (busy == u"opening")
        Probe::setOpening(f.service, true);
    else if (busy == u"cleanup")
        Probe::setCleanupOperations(f.service, 1);
    else if (busy == u"query")
        Probe::setQueryBusy(f.service, true);
    else if (busy == u"intent")
        Probe::setPendingIntent(f.service, QStringLiteral("finish"));
    else if (busy == u"switching")
        Probe::setSourceSwitching(f.service, true);
    QCOMPARE(f.service.isQuiescentForUpdate(), busy.isEmpty());
    // The signal has to accompany the change, since an observer that is not told would go on
    // believing that an update may be installed.
    QCOMPARE(told.count(), busy.isEmpty() ? 0 : 1);
}

// Availability follows the account and not the work under way: starting, opening and two clean-ups
// leave it true, while a local block or a sign-out makes it false.
void ClassroomServiceTest::availabilityIgnoresBusyFlags()
{
    ServiceFixture f;
    QSignalSpy told(&f.service, &ClassroomService::isAvailableChanged);
    Probe::setStarting(f.service, true);
    Probe::setOpening(f.service, true);
    Probe::setCleanupOperations(f.service, 2);
    QVERIFY(f.service.isAvailable());
    AccountControllerProbe::setLocalBlocked(f.account, true);
    QVERIFY(!f.service.isAvailable());
    // The block is lifted before the sign-out, so that the next check shows the phase alone making
    // the service unavailable.
    AccountControllerProbe::setLocalBlocked(f.account, false);
    AccountControllerProbe::setPhase(f.account, AccountController::Phase::signedOut);
    QVERIFY(!f.service.isAvailable());
    // One signal each for the block, its lifting and the sign-out. The three busy flags set first
    // add none.
    QCOMPARE(told.count(), 3);
}

// The request is derived in two steps: a source selected during the lesson comes first, and
// otherwise the locked configuration supplies the input and its device.
void ClassroomServiceTest::currentAudioRequest()
{
    ServiceFixture f;
    QSignalSpy told(&f.service, &ClassroomService::currentAudioRequestChanged);
    LessonConfiguration systemAudio;
    systemAudio.input = LessonInput::systemAudio;
    Probe::setLockedConfiguration(f.service, systemAudio);
    // System audio has no device to name, so the second part of the request stays empty.
    QCOMPARE(f.service.currentAudioRequest(),
             (AudioCaptureRequest{LessonInput::systemAudio, std::nullopt}));

    LessonConfiguration microphone;
    microphone.microphone = MicrophoneSelection::systemDefault();
    // The selection says only "system default", but the request must name the device recorded in
    // the snapshot. The lesson thus keeps to the headset found when the configuration was locked.
    microphone.microphoneSnapshot = headset;
    Probe::setLockedConfiguration(f.service, microphone);
    QCOMPARE(f.service.currentAudioRequest(),
             (AudioCaptureRequest{LessonInput::microphone, headset}));

    // A source chosen during the lesson wins over the locked configuration.
    const AudioCaptureRequest chosen{LessonInput::systemAudio, std::nullopt};
    Probe::setSelectedAudioRequest(f.service, chosen);
    QCOMPARE(f.service.currentAudioRequest(), chosen);
    // The two locked configurations and the selection each change the derived request, and each
    // change is told once.
    QCOMPARE(told.count(), 3);
}

void ClassroomServiceTest::verifiedBillableMs_data()
{
    QTest::addColumn<std::optional<QString>>("bound");
    QTest::addColumn<bool>("hasClassroom");
    QTest::addColumn<bool>("isOwner");
    QTest::addColumn<std::optional<QString>>("expected");

    const std::optional<QString> room1 = QStringLiteral("room-1");
    const std::optional<QString> none;
    QTest::newRow("owned and bound") << room1 << true << true << std::optional<QString>("61000");
    QTest::newRow("another classroom") << std::optional<QString>("room-2") << true << true << none;
    QTest::newRow("not the owner") << room1 << true << false << none;
    QTest::newRow("no classroom bound") << none << true << true << none;
    QTest::newRow("snapshot without classroom") << room1 << false << true << none;
}

// An amount is passed on only when the snapshot holds a classroom, that classroom is the bound one
// and this client owns it. Each row after the first breaks one of these conditions and expects no
// value at all, not a zero.
void ClassroomServiceTest::verifiedBillableMs()
{
    QFETCH(std::optional<QString>, bound);
    QFETCH(bool, hasClassroom);
    QFETCH(bool, isOwner);
    QFETCH(std::optional<QString>, expected);
    ServiceFixture f;
    Classroom room = classroom();
    room.isOwner = isOwner;
    // Binding and snapshot are set directly, without a restoration, so that they can disagree:
    // with room-2 bound and room-1 in the snapshot, the 61000 belongs to another classroom and is
    // withheld.
    Probe::setServerClassroomID(f.service, bound);
    Probe::setState(f.service, snapshot(hasClassroom ? std::optional(room) : std::nullopt));
    QCOMPARE(f.service.verifiedBillableMs(), expected);
}

void ClassroomServiceTest::noticeAndEvents()
{
    ServiceFixture f;
    LessonConfiguration french;
    french.sourceLanguage = LessonLanguage::french;
    QCOMPARE(f.service.notice({}), std::nullopt);
    f.api->fallback = failure(std::runtime_error("offline"));
    // The job ends without an exception although the read failed: a restoration turns the failure
    // into a notice and does not throw it at its caller.
    jobResult(f.restore());
    QCOMPARE(f.service.notice({}), CaptionNotice::realServiceUnavailable);
    // The last notice takes precedence over the control notice left by the failed read, and the
    // configuration passed in makes no difference to it.
    Probe::setLastNotice(f.service, CaptionNotice::networkUnavailable);
    QCOMPARE(f.service.notice({}), CaptionNotice::networkUnavailable);
    QCOMPARE(f.service.notice(french), CaptionNotice::networkUnavailable);

    const AsyncStream<CaptionEvent> events = f.service.events({});
    // With no lesson running the event stream is already over, so a reader gets an empty value at
    // once and is not left waiting for a caption that cannot come.
    const auto read = f.begin(
        [events]() -> Task<std::optional<CaptionEvent>> { co_return co_await events.next(); });
    QVERIFY(read.isFinished());
    QVERIFY(!jobResult(read));
}

void ClassroomServiceTest::accountCheck_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("same account") << ""
                                  << "ok";
    QTest::newRow("another account") << "account"
                                     << "IDENTITY_CHANGED";
    QTest::newRow("signed out") << "signOut"
                                << "IDENTITY_CHANGED";
    // Comparing generations is not enough to catch this case: the check must also look at whether
    // the account is blocked on this computer.
    QTest::newRow("locally blocked, same generation") << "block"
                                                      << "IDENTITY_CHANGED";
    // A refresh that never reached the service keeps the sign-in and its identity.
    QTest::newRow("account briefly unavailable") << "unavailable"
                                                 << "ok";
    QTest::newRow("task cancelled") << "cancel"
                                    << "cancelled";
}

// Work that spans a wait remembers the generation it began with and checks it again before going
// on. This test covers when that check lets the work continue and when it ends it.
void ClassroomServiceTest::accountCheck()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    ServiceFixture f;
    // Taken before the change, so the check compares an older generation with the account as it
    // stands now.
    const quint64 generation = f.generation();
    if (change == u"account")
        f.changeAccount();
    else if (change == u"signOut")
        AccountControllerProbe::setPhase(f.account, AccountController::Phase::signedOut);
    else if (change == u"block")
        AccountControllerProbe::setLocalBlocked(f.account, true);
    else if (change == u"unavailable") {
        // The identity is emptied along with the phase, so the check has to pass on the unchanged
        // generation without a described account to look at.
        AccountControllerProbe::setIdentity(f.account, DesktopMeResult());
        AccountControllerProbe::setPhase(f.account, AccountController::Phase::unavailable);
    }
    auto check = spawn(mainExecutor(),
                       [&f, generation] { return Probe::checkAccount(f.service, generation); });
    // The job has not yet finished when spawn returns, so the cancellation still reaches it. The
    // account is unchanged in this row, so nothing but the cancellation can end the check.
    if (change == u"cancel")
        check.cancel();
    QCOMPARE(outcomeOf(check), expected);
}

// A restoration reads the account's current classroom first and asks for the bound one by
// identifier only when that reply names none. The recorded calls show both the order and the
// number of reads.
void ClassroomServiceTest::stateQueryFallsBackToTheBoundClassroom()
{
    // The service no longer names the classroom this computer works on: it is read by its
    // identifier, and that reply is the one kept.
    ServiceFixture f;
    Probe::setServerClassroomID(f.service, QStringLiteral("room-7"));
    f.api->script(QStringLiteral("current"), snapshot());
    const ClassroomState byID =
        snapshot(classroom(QStringLiteral("room-7"), QStringLiteral("ENDING")));
    f.api->script(QStringLiteral("get"), byID);
    jobResult(f.restore());
    // One call for "current", which came back without a classroom, and one for "get" with the
    // bound room-7.
    QCOMPARE(f.api->calls.size(), 2);
    QCOMPARE(f.api->calls[1].operation, "get");
    QCOMPARE(f.api->calls[1].classroomID, "room-7");
    QCOMPARE(f.service.state(), byID);

    // Without a bound classroom the empty reply is the answer; with a classroom in the reply
    // nothing more is read.
    ServiceFixture g;
    jobResult(g.restore());
    QCOMPARE(g.api->calls.size(), 1);
    QCOMPARE(g.service.state(), snapshot());
    Probe::setServerClassroomID(g.service, QStringLiteral("room-7"));
    g.api->fallback = snapshot(classroom(QStringLiteral("room-8")));
    jobResult(g.restore());
    // One call from the earlier restoration and one from this. The reply names room-8, and
    // although room-7 is bound, it is not asked for.
    QCOMPARE(g.api->calls.size(), 2);
}

void ClassroomServiceTest::vanishedClassroomIsForgotten_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("forgotten");
    QTest::newRow("no longer exists") << "CLASSROOM_NOT_FOUND" << true;
    // Any other refusal says nothing about the classroom: it is kept, as every failed read.
    QTest::newRow("another refusal") << "CLIENT_NOT_OWNER" << false;
}

// Both rows get an empty current reply and then a refusal of the read by identifier. The code of
// that refusal decides whether the binding is dropped or the read counts as failed.
void ClassroomServiceTest::vanishedClassroomIsForgotten()
{
    QFETCH(QString, code);
    QFETCH(bool, forgotten);
    ServiceFixture f;
    f.bind(QStringLiteral("pause"));
    Probe::setRestoredClassroomID(f.service, QStringLiteral("room-1"));
    Probe::setControlNotice(f.service, CaptionNotice::controlNotificationPending);
    const QUuid session = QUuid::createUuid();
    // Set in both rows, because the local session must outlive the binding when the classroom is
    // forgotten.
    Probe::setLocalSessionID(f.service, session);
    f.api->script(QStringLiteral("current"), snapshot());
    f.api->script(QStringLiteral("get"), failure(ClassroomFailure(code)));
    jobResult(f.restore());

    QCOMPARE(f.api->calls.size(), 2);
    if (!forgotten) {
        QCOMPARE(Probe::serverClassroomID(f.service), "room-1");
        QCOMPARE(f.service.pendingIntent(), "pause");
        QCOMPARE(f.service.lastFailure(), ClassroomFailure(code));
        // The intent still waits to be delivered, so the notice about it stays instead of giving
        // way to one about an unavailable service.
        QCOMPARE(f.service.controlNotice(), CaptionNotice::controlNotificationPending);
        return;
    }
    // The account stands as the service describes it: no classroom, nothing to deliver, nothing
    // to show. The local lesson keeps its session for an opening on a new classroom.
    QCOMPARE(f.service.state(), snapshot());
    QVERIFY(!Probe::serverClassroomID(f.service));
    QVERIFY(!f.service.restoredClassroomID());
    QVERIFY(!f.service.pendingIntent());
    QVERIFY(!f.service.lastFailure());
    QCOMPARE(f.service.controlNotice(), std::nullopt);
    QCOMPARE(Probe::localSessionID(f.service), session);
    // Nothing is left to poll for.
    f.clock->advance(200);
    QCOMPARE(f.api->calls.size(), 2);
}

void ClassroomServiceTest::restorationIsRefused_data()
{
    QTest::addColumn<QString>("condition");
    QTest::newRow("signed out") << "signedOut";
    QTest::newRow("locally blocked") << "blocked";
    QTest::newRow("starting") << "starting";
    QTest::newRow("opening") << "opening";
    QTest::newRow("connection open") << "connection";
    QTest::newRow("read under way") << "queryBusy";
}

// Each condition alone makes the restoration return before it reads. The refusal is silent: the
// job ends normally and neither state, notice, busy flag nor callback shows that it was asked for.
void ClassroomServiceTest::restorationIsRefused()
{
    QFETCH(QString, condition);
    ServiceFixture f;
    if (condition == u"signedOut")
        AccountControllerProbe::setPhase(f.account, AccountController::Phase::signedOut);
    else if (condition == u"blocked")
        AccountControllerProbe::setLocalBlocked(f.account, true);
    else if (condition == u"starting")
        Probe::setStarting(f.service, true);
    else if (condition == u"opening")
        Probe::setOpening(f.service, true);
    else if (condition == u"connection")
        f.connect();
    else
        Probe::setQueryBusy(f.service, true);
    // The spies are created after the condition is set, because setting the busy flag is itself a
    // change and would be counted.
    QSignalSpy state(&f.service, &ClassroomService::stateChanged);
    QSignalSpy notice(&f.service, &ClassroomService::controlNoticeChanged);
    QSignalSpy busy(&f.service, &ClassroomService::queryBusyChanged);
    QCOMPARE(outcomeOf(f.restore()), "ok");
    QVERIFY(f.api->calls.isEmpty());
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
    QCOMPARE(state.count() + notice.count() + busy.count(), 0);
    QCOMPARE(f.stateCallbacks, 0);
}

void ClassroomServiceTest::adoption_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("clientIntent");
    QTest::addColumn<QString>("ownerKind");
    QTest::addColumn<bool>("isOwner");
    QTest::addColumn<bool>("localSession");
    QTest::addColumn<bool>("adopted");

    QTest::newRow("paused, owned by this computer") << "PAUSED"
                                                    << "NONE"
                                                    << "MAC" << true << false << true;
    QTest::newRow("active") << "ACTIVE"
                            << "NONE"
                            << "MAC" << true << false << true;
    QTest::newRow("pause asked") << "PAUSED"
                                 << "PAUSE"
                                 << "MAC" << true << false << true;
    // The reply could be adopted as it stands, but a local session is already there, and binding
    // another classroom would mix the two.
    QTest::newRow("a local lesson holds the service") << "PAUSED"
                                                      << "NONE"
                                                      << "MAC" << true << true << false;
    QTest::newRow("not the owner") << "PAUSED"
                                   << "NONE"
                                   << "MAC" << false << false << false;
    QTest::newRow("owned by a browser") << "PAUSED"
                                        << "NONE"
                                        << "WEB" << true << false << false;
    // The status is still ACTIVE, so the requested finish alone keeps the classroom from being
    // adopted. A requested pause does not.
    QTest::newRow("finish asked") << "ACTIVE"
                                  << "FINISH"
                                  << "MAC" << true << false << false;
    QTest::newRow("completed") << "COMPLETED"
                               << "NONE"
                               << "MAC" << true << false << false;
    QTest::newRow("failed") << "FAILED"
                            << "NONE"
                            << "MAC" << true << false << false;
    QTest::newRow("expired") << "EXPIRED"
                             << "NONE"
                             << "MAC" << true << false << false;
    // An empty kind here makes the test remove the owner altogether, so the service has to cope
    // with an absent owner as well as one of another kind.
    QTest::newRow("no owner") << "PAUSED"
                              << "NONE"
                              << "" << true << false << false;
}

// Adoption binds the classroom in the reply to this computer. It takes ownership by a client of
// kind MAC, a classroom that has not ended or been asked to finish, and no local session. The
// snapshot is kept and the old failure cleared whether or not the classroom is adopted.
void ClassroomServiceTest::adoption()
{
    QFETCH(QString, status);
    QFETCH(QString, clientIntent);
    QFETCH(QString, ownerKind);
    QFETCH(bool, isOwner);
    QFETCH(bool, localSession);
    QFETCH(bool, adopted);

    ServiceFixture f;
    Classroom room = classroom(QStringLiteral("room-9"), status, clientIntent);
    room.isOwner = isOwner;
    if (ownerKind.isEmpty())
        room.owner.reset();
    else
        room.owner->kind = ownerKind;
    const QUuid session = QUuid::createUuid();
    if (localSession)
        Probe::setLocalSessionID(f.service, session);
    LessonConfiguration locked;
    locked.saveText = false;
    Probe::setLockedConfiguration(f.service, locked);
    // An old failure is planted so that the check below proves a successful read clears it.
    Probe::setLastFailure(f.service, ClassroomFailure(QStringLiteral("BUSY"), 9));
    f.api->fallback = snapshot(room);
    jobResult(f.restore());

    QCOMPARE(f.service.state(), snapshot(room));
    // A successful read calls back twice, adopted or not. A failed one does so once and an
    // overtaken or refused one not at all, as the neighbouring tests check.
    QCOMPARE(f.stateCallbacks, 2);
    QVERIFY(!f.service.lastFailure());
    QVERIFY(!f.service.queryBusy());
    const std::optional<QString> expected =
        adopted ? std::optional<QString>("room-9") : std::nullopt;
    QCOMPARE(Probe::serverClassroomID(f.service), expected);
    QCOMPARE(f.service.restoredClassroomID(), expected);
    // The account generation is recorded together with the binding, so an adopted classroom is
    // tied to the sign-in it was read under.
    QCOMPARE(Probe::ownedAccountGeneration(f.service),
             adopted ? std::optional(f.generation()) : std::nullopt);
    // Adoption binds the classroom and nothing else.
    QCOMPARE(Probe::lockedConfiguration(f.service), locked);
    QCOMPARE(Probe::localSessionID(f.service),
             localSession ? std::optional(session) : std::nullopt);
    // The client intent in the reply is the service's own record. Even the row with PAUSE leaves
    // nothing here for this computer to deliver.
    QVERIFY(!f.service.pendingIntent());
}

void ClassroomServiceTest::controlNoticeAfterRestoration_data()
{
    QTest::addColumn<bool>("wait");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<std::optional<CaptionNotice>>("expected");
    QTest::newRow("neither") << false << false << std::optional<CaptionNotice>();
    QTest::newRow("wait") << true << false << std::optional(CaptionNotice::controlPlaneWaiting);
    QTest::newRow("pending intent")
        << false << true << std::optional(CaptionNotice::controlNotificationPending);
    QTest::newRow("pending intent and wait")
        << true << true << std::optional(CaptionNotice::controlNotificationPending);
}

// The notice is worked out anew after each successful read: a pending intent comes first, then a
// wait named in the reply, and with neither there is no notice.
void ClassroomServiceTest::controlNoticeAfterRestoration()
{
    QFETCH(bool, wait);
    QFETCH(bool, pending);
    QFETCH(std::optional<CaptionNotice>, expected);
    ServiceFixture f;
    // A notice left by an earlier failure is replaced either way.
    f.api->script(QStringLiteral("current"), failure(std::runtime_error("offline")));
    jobResult(f.restore());
    QCOMPARE(f.service.controlNotice(), CaptionNotice::realServiceUnavailable);
    if (pending)
        Probe::setPendingIntent(f.service, QStringLiteral("pause"));
    // The reply holds no classroom, so the 12 shows that a wait is enough for the notice by
    // itself.
    f.api->fallback = snapshot(std::nullopt, wait ? std::optional<qint64>(12) : std::nullopt);
    jobResult(f.restore());
    QCOMPARE(f.service.controlNotice(), expected);
    QVERIFY(!f.service.lastFailure());
}

void ClassroomServiceTest::failedRestoration_data()
{
    QTest::addColumn<ScriptedClassroomAPI::Answer>("error");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<qint64>>("retryAfter");
    QTest::addColumn<CaptionNotice>("notice");

    QTest::newRow("service refusal with a delay")
        << failure(ClassroomFailure(QStringLiteral("RATE_LIMITED"), 20)) << false << "RATE_LIMITED"
        << std::optional<qint64>(20) << CaptionNotice::realServiceUnavailable;
    QTest::newRow("transport failure")
        << failure(std::runtime_error("timed out")) << false << "CONTROL_UNAVAILABLE"
        << std::optional<qint64>() << CaptionNotice::realServiceUnavailable;
    // The account's own code does not come through a restoration: like a transport error, it is
    // reported as CONTROL_UNAVAILABLE without a delay.
    QTest::newRow("account failure")
        << failure(DesktopAuthFailure(QStringLiteral("AUTH_REQUIRED"), 401)) << false
        << "CONTROL_UNAVAILABLE" << std::optional<qint64>()
        << CaptionNotice::realServiceUnavailable;
    // This cancellation comes from the request while the caller is still waiting, so it counts as
    // a failed read. A caller that cancels the restoration itself is covered by the last test.
    QTest::newRow("cancelled request")
        << failure(CancellationError()) << false << "CONTROL_UNAVAILABLE" << std::optional<qint64>()
        << CaptionNotice::realServiceUnavailable;
    QTest::newRow("while an intent is pending")
        << failure(std::runtime_error("offline")) << true << "CONTROL_UNAVAILABLE"
        << std::optional<qint64>() << CaptionNotice::controlNotificationPending;
}

// A classroom failure keeps its code and delay, for example RATE_LIMITED with 20, while other
// errors are folded into one code with no delay. A pending intent changes only the notice, not the
// recorded failure.
void ClassroomServiceTest::failedRestoration()
{
    QFETCH(ScriptedClassroomAPI::Answer, error);
    QFETCH(bool, pending);
    QFETCH(QString, code);
    QFETCH(std::optional<qint64>, retryAfter);
    QFETCH(CaptionNotice, notice);

    ServiceFixture f;
    f.bind(pending ? std::optional<QString>("finish") : std::nullopt);
    const ClassroomState known = snapshot(classroom(QStringLiteral("room-1")));
    Probe::setState(f.service, known);
    f.api->fallback = error;
    jobResult(f.restore());

    QCOMPARE(f.service.lastFailure(), ClassroomFailure(code, retryAfter));
    QCOMPARE(f.service.controlNotice(), notice);
    // A failed read forgets nothing.
    QCOMPARE(f.service.state(), known);
    QCOMPARE(Probe::serverClassroomID(f.service), "room-1");
    QCOMPARE(f.service.pendingIntent(), pending ? std::optional<QString>("finish") : std::nullopt);
    QCOMPARE(f.stateCallbacks, 1);
    QVERIFY(!f.service.queryBusy());
}

void ClassroomServiceTest::staleRestorationOnlyClearsItsBusyFlag_data()
{
    QTest::addColumn<QString>("overtaken");
    QTest::addColumn<bool>("fails");
    QTest::newRow("another account, reply") << "account" << false;
    QTest::newRow("another account, failure") << "account" << true;
    QTest::newRow("new run, reply") << "run" << false;
    QTest::newRow("new run, failure") << "run" << true;
}

// A reply that arrives after the account or the run has changed belongs to a situation that is
// over. It must not touch state, notice or failure, whether it brings a classroom or an error.
void ClassroomServiceTest::staleRestorationOnlyClearsItsBusyFlag()
{
    QFETCH(QString, overtaken);
    QFETCH(bool, fails);
    ServiceFixture f;
    // Holding the answer keeps the read in flight while the service is overtaken.
    f.api->hold(QStringLiteral("current"));
    const auto restore = f.restore();
    QVERIFY(f.service.queryBusy());
    QVERIFY(!f.service.isQuiescentForUpdate());
    if (overtaken == u"account")
        f.changeAccount();
    else
        Probe::setRun(f.service, Probe::run(f.service) + 1);
    // Counting starts after the overtaking, so what that step itself changes is left out.
    QSignalSpy state(&f.service, &ClassroomService::stateChanged);
    QSignalSpy notice(&f.service, &ClassroomService::controlNoticeChanged);
    QSignalSpy failed(&f.service, &ClassroomService::lastFailureChanged);
    f.api->answerHeld(fails ? failure(std::runtime_error("offline"))
                            : ScriptedClassroomAPI::Answer(snapshot(classroom())));
    QCOMPARE(outcomeOf(restore), "ok");
    // The flag has to fall even for a discarded reply. Left raised, it would refuse later
    // restorations and hold back updates.
    QVERIFY(!f.service.queryBusy());
    QCOMPARE(state.count() + notice.count() + failed.count(), 0);
    QVERIFY(!f.service.restoredClassroomID());
    QCOMPARE(f.stateCallbacks, 0);
}

// An invalidation drops what belongs to the account before it returns and leaves the closing of
// connection and audio to a clean-up that runs afterwards. The first group of checks runs without
// draining the executor, so those effects must be immediate.
void ClassroomServiceTest::invalidationForgetsTheAccount()
{
    ServiceFixture f;
    f.bind(QStringLiteral("finish"));
    Probe::setState(f.service, snapshot(classroom()));
    const QUuid session = QUuid::createUuid();
    Probe::setLocalSessionID(f.service, session);
    Probe::setLockedConfiguration(f.service, LessonConfiguration());
    Probe::setSelectedAudioRequest(f.service,
                                   AudioCaptureRequest{LessonInput::systemAudio, std::nullopt});
    // The test keeps its own handle to the stream. That lets it see below that the service ended
    // the stream, so that a reader is released, and did not merely let go of it.
    const AsyncStream<CaptionEvent> output;
    Probe::setOutput(f.service, output);
    // A failing delivery leaves a failure, the polling and its token behind.
    f.api->fallback = failure(ClassroomFailure(QStringLiteral("BUSY"), 15));
    jobResult(f.retry());
    QVERIFY(Probe::hasQueries(f.service));
    const std::optional<QUuid> queryID = Probe::queryID(f.service);
    const auto connection = f.connect();
    Probe::startHeartbeat(f.service);
    const quint64 run = Probe::run(f.service);
    // The preparation has called back already; from here only the invalidation is counted.
    f.stateCallbacks = 0;
    const qsizetype callsBefore = f.api->calls.size();

    f.service.invalidateIdentity();

    // Raising the run by one makes replies still in flight stale, so they are discarded as in the
    // overtaken restorations above.
    QCOMPARE(Probe::run(f.service), run + 1);
    QVERIFY(!Probe::hasQueries(f.service));
    QVERIFY(!Probe::hasConnection(f.service));
    QVERIFY(!Probe::hasOutput(f.service));
    QVERIFY(output.isTerminated());
    QVERIFY(!f.service.state());
    QVERIFY(!Probe::serverClassroomID(f.service));
    QVERIFY(!f.service.restoredClassroomID());
    QVERIFY(!f.service.serverConnectionID());
    QVERIFY(!Probe::localSessionID(f.service));
    QVERIFY(!Probe::lockedConfiguration(f.service));
    QVERIFY(!Probe::ownedAccountGeneration(f.service));
    QVERIFY(!f.service.selectedAudioRequest());
    QVERIFY(!f.service.pendingIntent());
    QVERIFY(f.service.localStopped());
    QCOMPARE(f.service.controlNotice(), CaptionNotice::interrupted);
    QCOMPARE(f.service.lastNotice(), CaptionNotice::interrupted);
    QCOMPARE(f.stateCallbacks, 1);
    // What is not the account's stays.
    QCOMPARE(f.service.lastFailure(), ClassroomFailure(QStringLiteral("BUSY"), 15));
    QCOMPARE(Probe::queryID(f.service), queryID);

    // The connection ends in the clean-up; neither loop sends anything more.
    QVERIFY(hasEnded(connection));
    // Polling and heartbeat would both have come due as the clock moves on, so an unchanged number
    // of calls shows that they have stopped.
    f.clock->advance(200);
    QCOMPARE(f.api->calls.size(), callsBefore);
    QCOMPARE(Probe::cleanupOperations(f.service), 0);
}

void ClassroomServiceTest::invalidationTellsOfACutLessonOnly_data()
{
    QTest::addColumn<QString>("lesson");
    QTest::addColumn<bool>("interrupted");
    // Every sign-in invalidates the identity; with no lesson about, nothing was interrupted,
    // and a notice left from the former account goes with it.
    QTest::newRow("no lesson") << "" << false;
    QTest::newRow("former notice only") << "notice" << false;
    QTest::newRow("classroom held on the service") << "classroom" << true;
    QTest::newRow("local session") << "session" << true;
    QTest::newRow("starting") << "starting" << true;
    QTest::newRow("running") << "output" << true;
    // A sign-out invalidates more than once: the later calls keep the interruption told.
    QTest::newRow("interruption already told") << "interrupted" << true;
}

// Any one sign of a lesson, be it a bound classroom, a local session, a start under way or an
// output, is enough for the interruption to be told. Without one, both notices end up empty.
void ClassroomServiceTest::invalidationTellsOfACutLessonOnly()
{
    QFETCH(QString, lesson);
    QFETCH(bool, interrupted);
    ServiceFixture f;
    const AsyncStream<CaptionEvent> output;
    if (lesson == u"notice") {
        f.api->fallback = failure(std::runtime_error("offline"));
        jobResult(f.restore());
        QCOMPARE(f.service.controlNotice(), CaptionNotice::realServiceUnavailable);
        // Both notices are filled, since an invalidation without a lesson has to empty the control
        // notice and the last notice alike.
        Probe::setLastNotice(f.service, CaptionNotice::realServiceUnavailable);
    } else if (lesson == u"classroom") {
        f.bind();
    } else if (lesson == u"session") {
        Probe::setLocalSessionID(f.service, QUuid::createUuid());
    } else if (lesson == u"starting") {
        Probe::setStarting(f.service, true);
    } else if (lesson == u"output") {
        Probe::setOutput(f.service, output);
    } else if (lesson == u"interrupted") {
        // The first call unbinds the classroom, so the second finds no lesson. What keeps the
        // notice is that it already says interrupted, whereas a notice of another kind is dropped.
        f.bind();
        f.service.invalidateIdentity();
        QCOMPARE(f.service.controlNotice(), CaptionNotice::interrupted);
        drainMainExecutor();
    }

    f.service.invalidateIdentity();

    const std::optional<CaptionNotice> expected =
        interrupted ? std::optional(CaptionNotice::interrupted) : std::nullopt;
    QCOMPARE(f.service.controlNotice(), expected);
    QCOMPARE(f.service.lastNotice(), expected);
    QVERIFY(f.service.localStopped());
    QVERIFY(!Probe::serverClassroomID(f.service));
    // The clean-up is queued, so its counter can be expected at 0 only after the executor has been
    // drained.
    drainMainExecutor();
    QCOMPARE(Probe::cleanupOperations(f.service), 0);
}

// The clean-up counts as unfinished until the audio has stopped. The test holds the capture's stop
// to look at the service during that time, then releases it.
void ClassroomServiceTest::invalidationCleanUpWaitsForTheAudio()
{
    ServiceFixture f;
    const AudioCaptureRequest request{LessonInput::systemAudio, std::nullopt};
    // The lesson is prepared and then started with the same request, which gives the clean-up a
    // running capture to stop.
    jobResult(f.begin([&f, request] { return f.audio.prepareLesson(request); }));
    const AsyncStream<AudioPCMFrame> frames =
        jobResult(f.begin([&f, request] { return f.audio.startLesson(request); }));
    f.captures.last().stopping.hold();

    f.service.invalidateIdentity();
    drainMainExecutor();
    // The executor has no more work it can do, yet the operation remains open because the
    // capture's stop is being held.
    QCOMPARE(Probe::cleanupOperations(f.service), 1);
    // A new lesson cannot start meanwhile, nor an update be installed.
    QVERIFY(!f.service.isQuiescentForUpdate());

    // The controller stops its back end a second time once the lesson's tasks are over.
    f.captures.last().stopping.hold(false);
    // Answers held stops until none is left, as the stop may be waiting more than once.
    while (f.captures.last().stopping.answer()) { }
    drainMainExecutor();
    QCOMPARE(Probe::cleanupOperations(f.service), 0);
    QVERIFY(f.service.isQuiescentForUpdate());
    // The frame stream has to end with the lesson, or its reader would wait for audio that no
    // longer comes.
    QVERIFY(frames.isTerminated());
}

void ClassroomServiceTest::endpointsTravelThroughTheAccount()
{
    // Without a usable session the account's broker refuses before anything is sent, and the
    // refusal reaches the caller unchanged.
    ServiceFixture f;
    // This takes the real endpoints built on the account instead of the scripted API, so the read
    // passes through the account's broker.
    const auto api = ClassroomService::controlAPI(f.account, f.configuration, f.clock);
    const auto read = f.begin([api]() -> Task<void> { co_await api->current(); });
    try {
        jobResult(read);
        // Reached only if the read returns normally. Without this line a read that was not refused
        // would pass the test unnoticed.
        QFAIL("the read was not refused");
    } catch (const DesktopAuthFailure &failure) {
        // The account's failure arrives with its own type, code and status here, whereas a
        // restoration would fold it into CONTROL_UNAVAILABLE.
        QCOMPARE(failure.code(), "AUTH_REQUIRED");
        QCOMPARE(failure.status(), 401);
    }
}

void ClassroomServiceTest::aRestorationWhoseCallerGivesUpIsOver_data()
{
    QTest::addColumn<QString>("wait");
    QTest::newRow("reading the account's classroom") << "current";
    QTest::newRow("reading the bound classroom") << "get";
}

// The start screen gives up its polling read on every opening, cancel and sign-out. Whichever
// read that comes at, the restoration is over: the next one reads, and the screen's refresh and
// end-previous-classroom buttons come back.
void ClassroomServiceTest::aRestorationWhoseCallerGivesUpIsOver()
{
    QFETCH(QString, wait);
    ServiceFixture f;
    // The account's current classroom names none, so the one this computer works on is read by
    // its identifier.
    if (wait == u"get")
        f.bind();
    f.api->hold(wait);
    const auto restoring = f.restore();
    QVERIFY(f.service.queryBusy());
    // One held call proves that the restoration has reached the intended read before it is
    // cancelled.
    QCOMPARE(f.api->heldCalls(), 1);

    restoring.cancel();
    drainMainExecutor();
    // The reply was already on its way.
    f.api->releaseHeld();
    drainMainExecutor();
    // The caller's own cancellation is passed on to it, unlike a cancelled request, which is
    // recorded as a failed read.
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(restoring));
    QVERIFY(!f.service.queryBusy());

    // Holding is switched off again, or the next restoration would stop at the same read.
    f.api->hold(wait, false);
    const ClassroomState now =
        snapshot(classroom(QStringLiteral("room-2"), QStringLiteral("ACTIVE")));
    f.api->script("current", now);
    jobResult(f.restore());
    // The new snapshot shows that the second restoration really read. Had the busy flag stayed up,
    // it would have been refused silently and ended without an error.
    QCOMPARE(f.service.state(), now);
    QVERIFY(!f.service.queryBusy());
}

// Runs the tests with a core application and an event loop but no graphical one, so no display is
// needed. The class is declared in a source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(ClassroomServiceTest)
#include "tst_classroom_service.moc"
