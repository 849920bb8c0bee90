/*
 * Tests how ClassroomService gets a pending intent to the service, polls while the outcome is
 * open, and sends heartbeats during a connection. Each test binds a fresh ServiceFixture, scripts
 * or holds the replies of its api, moves a manual clock and then compares the pending intent,
 * notices, failure, state or recorded requests. The parts feed each other: a failed delivery
 * starts the polling, each polling read is followed by a resend of an intent still pending, and a
 * third failed heartbeat in a row sends an intent at once. Several tests change the run, account
 * or classroom while a request is held, to show that its late reply is dropped.
 */
#include "ClassroomServiceFixture.h"

#include "support/async/CancellationError.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

// Qt Test stores the cells of a data table by their meta type, so the optional types and Answer
// are declared here before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<tarvex::CaptionNotice>)
Q_DECLARE_METATYPE(std::optional<tarvex::ClassroomFailure>)
Q_DECLARE_METATYPE(tarvex::test::ScriptedClassroomAPI::Answer)
Q_DECLARE_METATYPE(QList<tarvex::test::ScriptedClassroomAPI::Answer>)

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Probe = ClassroomServiceProbe;
using Answer = ScriptedClassroomAPI::Answer;

// These are the exact strings the service keeps as its pending intent and passes to the api, so
// the tests compare against them directly.
const QString pauseIntent = QStringLiteral("pause");
const QString finishIntent = QStringLiteral("finish");

// A failure that is no ClassroomFailure and so carries neither code nor delay. The service reports
// it as CONTROL_UNAVAILABLE, and polling after it starts with the shortest step of 5 s.
Answer offline()
{
    return failure(std::runtime_error("offline"));
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name plus _data
// where there is one. The tests share no fields: each builds its own fixture, so their order
// doesn't matter.
class ClassroomServiceControlTest : public QObject
{
    Q_OBJECT
private slots:
    void delivery_data();
    void delivery();
    void deliveryOvertaken_data();
    void deliveryOvertaken();

    void pollingSchedule_data();
    void pollingSchedule();
    void pollingIsNotRestarted();
    void pollingStops_data();
    void pollingStops();
    void anEndingOlderPollingLeavesTheNewerOne();

    void heartbeatFindsTheClassroomOver_data();
    void heartbeatFindsTheClassroomOver();
    void thirdFailedHeartbeatEndsTheConnection_data();
    void thirdFailedHeartbeatEndsTheConnection();
    void anAnsweredHeartbeatResetsTheFailures();
    void heartbeatStopsAfterItsLimit();
    void newHeartbeatReplacesTheRunningOne();
    void stoppedHeartbeatCountsNothing_data();
    void stoppedHeartbeatCountsNothing();
    void heartbeatOfAFormerRunOrAccountEndsSilently_data();
    void heartbeatOfAFormerRunOrAccountEndsSilently();
};

// Each row gives a starting condition and a reply, then everything one delivery may leave behind.
// The rows go from conditions that prevent sending, through successful deliveries, to failures
// that keep the intent for a later try.
void ClassroomServiceControlTest::delivery_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Answer>("reply");
    QTest::addColumn<int>("requests");
    QTest::addColumn<std::optional<QString>>("intent");
    QTest::addColumn<std::optional<CaptionNotice>>("notice");
    QTest::addColumn<std::optional<ClassroomFailure>>("lastFailure");
    QTest::addColumn<bool>("stateReplaced");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("callbacks");

    const std::optional<QString> kept = pauseIntent;
    const std::optional<QString> none;
    const auto pending = std::optional(CaptionNotice::controlNotificationPending);
    const auto unavailable = std::optional(ClassroomFailure(QStringLiteral("CONTROL_UNAVAILABLE")));
    // Left as the earlier failure was.
    const auto earlier = std::optional(ClassroomFailure(QStringLiteral("EARLIER")));
    const Answer ok = snapshot(classroom());

    // With no classroom to address, the intent is dropped and nothing is sent. Without an owned
    // generation, two rows below, nothing is sent either, but the intent stays.
    QTest::newRow("no server classroom")
        << "noClassroom" << ok << 0 << none << std::optional<CaptionNotice>() << earlier << false
        << false << 0;
    QTest::newRow("no intent") << "noIntent" << ok << 0 << none << std::optional<CaptionNotice>()
                               << earlier << false << false << 0;
    QTest::newRow("no owned generation")
        << "noGeneration" << ok << 0 << kept << std::optional<CaptionNotice>() << earlier << false
        << false << 0;
    // An account mismatch found before sending raises the pending notice and keeps the intent, yet
    // it leaves the earlier failure alone, starts no polling and makes no state callback.
    QTest::newRow("another account before sending")
        << "otherAccount" << ok << 0 << kept << pending << earlier << false << false << 0;
    QTest::newRow("signed out before sending")
        << "signedOut" << ok << 0 << kept << pending << earlier << false << false << 0;
    // Success clears the intent, the notice and the earlier failure and stores the returned state.
    // Since the reply asks for no wait, there is nothing to poll for.
    QTest::newRow("delivered, no wait") << "" << ok << 1 << none << std::optional<CaptionNotice>()
                                        << std::optional<ClassroomFailure>() << true << false << 2;
    // The intent is settled here too, but the wait of 45 s in the reply raises a different notice
    // and starts the polling, which then watches the classroom and not the intent.
    QTest::newRow("delivered, the service asks to wait")
        << "" << Answer(snapshot(classroom(), 45)) << 1 << none
        << std::optional(CaptionNotice::controlPlaneWaiting) << std::optional<ClassroomFailure>()
        << true << true << 2;
    // A ClassroomFailure is kept as it came, with its code and its delay of 20 s, while the two
    // rows below turn other exceptions into CONTROL_UNAVAILABLE.
    QTest::newRow("refused with a delay")
        << "" << failure(ClassroomFailure(QStringLiteral("CLASSROOM_BUSY"), 20)) << 1 << kept
        << pending << std::optional(ClassroomFailure(QStringLiteral("CLASSROOM_BUSY"), 20)) << false
        << true << 1;
    QTest::newRow("timed out") << "" << offline() << 1 << kept << pending << unavailable << false
                               << true << 1;
    QTest::newRow("cancelled request") << "" << failure(CancellationError()) << 1 << kept << pending
                                       << unavailable << false << true << 1;
    // The account is locally blocked while the request is under way: the reply is dropped and
    // the failure is the account check's.
    QTest::newRow("account check fails after the reply")
        << "blockDuringCall" << ok << 1 << kept << pending
        << std::optional(ClassroomFailure(QStringLiteral("IDENTITY_CHANGED"))) << false << true
        << 1;
}

void ClassroomServiceControlTest::delivery()
{
    // QFETCH looks a column up by name and needs the very type given to addColumn, so a type
    // changed in the table has to be changed here as well.
    QFETCH(QString, setup);
    QFETCH(Answer, reply);
    QFETCH(int, requests);
    QFETCH(std::optional<QString>, intent);
    QFETCH(std::optional<CaptionNotice>, notice);
    QFETCH(std::optional<ClassroomFailure>, lastFailure);
    QFETCH(bool, stateReplaced);
    QFETCH(bool, polling);
    QFETCH(int, callbacks);

    ServiceFixture f;
    // The fixture is bound completely first, and the setup then takes away or alters one part, so
    // each row fails on just the condition it names.
    f.bind(setup == u"noIntent" ? std::nullopt : std::optional(pauseIntent));
    if (setup == u"noClassroom")
        Probe::setServerClassroomID(f.service, std::nullopt);
    else if (setup == u"noGeneration")
        Probe::setOwnedAccountGeneration(f.service, std::nullopt);
    else if (setup == u"otherAccount")
        f.changeAccount();
    else if (setup == u"signedOut")
        AccountControllerProbe::setPhase(f.account, AccountController::Phase::signedOut);
    // This state has no classroom, unlike the successful replies, so the comparison at the end can
    // tell a replaced state from an untouched one.
    const ClassroomState before = snapshot();
    Probe::setState(f.service, before);
    // An earlier failure is planted so that the checks can tell three results apart: left alone
    // (EARLIER), cleared by a success (empty) and overwritten by a new failure.
    Probe::setLastFailure(f.service, ClassroomFailure(QStringLiteral("EARLIER")));
    // The hold has to be in place before the retry starts. Otherwise the request would be answered
    // from the fallback and the account could not be blocked while it is under way.
    if (setup == u"blockDuringCall")
        f.api->hold(QStringLiteral("notify"));
    f.api->fallback = reply;

    const auto job = f.retry();
    if (setup == u"blockDuringCall") {
        AccountControllerProbe::setLocalBlocked(f.account, true);
        f.api->answerHeld(reply);
    }
    // Waits for the delivery to end. The checks below would otherwise look at the service before
    // the reply has been handled.
    jobResult(job);

    QCOMPARE(f.api->calls.size(), requests);
    // The rows that send nothing have no first call, so the list is indexed only when a request is
    // expected.
    if (requests > 0) {
        QCOMPARE(f.api->calls[0].operation, "notify");
        QCOMPARE(f.api->calls[0].classroomID, "room-1");
        QCOMPARE(f.api->calls[0].intent, pauseIntent);
    }
    QCOMPARE(f.service.pendingIntent(), intent);
    QCOMPARE(f.service.controlNotice(), notice);
    QCOMPARE(f.service.lastFailure(), lastFailure);
    // std::get runs only for rows that expect a new state. The failure rows hold no
    // ClassroomState, and reading one from them would throw.
    QCOMPARE(f.service.state(), stateReplaced ? std::get<ClassroomState>(reply) : before);
    QCOMPARE(Probe::hasQueries(f.service), polling);
    QCOMPARE(f.stateCallbacks, callbacks);
}

// The reply and failure rows are both needed: a reply would otherwise clear the intent and store a
// state, and a failure would otherwise raise a notice and start the polling.
void ClassroomServiceControlTest::deliveryOvertaken_data()
{
    QTest::addColumn<QString>("overtaken");
    QTest::addColumn<bool>("fails");
    QTest::newRow("finish over the pause, reply") << "finish" << false;
    QTest::newRow("finish over the pause, failure") << "finish" << true;
    QTest::newRow("new run, reply") << "run" << false;
    QTest::newRow("another classroom, failure") << "classroom" << true;
    QTest::newRow("another account, failure") << "account" << true;
}

void ClassroomServiceControlTest::deliveryOvertaken()
{
    QFETCH(QString, overtaken);
    QFETCH(bool, fails);
    ServiceFixture f;
    f.bind(pauseIntent);
    // The request is held so that the change falls between sending and answering, when the
    // delivery has already passed its checks before sending.
    f.api->hold(QStringLiteral("notify"));
    const auto job = f.retry();
    if (overtaken == u"finish")
        Probe::setPendingIntent(f.service, finishIntent);
    else if (overtaken == u"run")
        Probe::setRun(f.service, Probe::run(f.service) + 1);
    else if (overtaken == u"classroom")
        Probe::setServerClassroomID(f.service, QStringLiteral("room-2"));
    else
        f.changeAccount();
    // Read after the change, because the change itself may alter the intent: in the finish rows it
    // is now finish. The late pause must leave that newer value as it is.
    const std::optional<QString> intent = f.service.pendingIntent();
    f.api->answerHeld(fails ? offline() : Answer(snapshot(classroom())));
    jobResult(job);

    // The newer operation owns the outcome: nothing of this delivery is kept.
    QVERIFY(!f.service.state());
    QCOMPARE(f.service.pendingIntent(), intent);
    QVERIFY(!f.service.controlNotice());
    QVERIFY(!f.service.lastFailure());
    QVERIFY(!Probe::hasQueries(f.service));
    QCOMPARE(f.stateCallbacks, 0);
}

// The gaps between reads follow the steps 5, 10, 20 and 40 s, each raised to the requested delay
// if that is longer, with the delay counting for at most 60 s. A delay of 20 s gives gaps of 20,
// 20, 20 and 40, so reads at 20, 40, 60 and 100. A wait of 7 s changes only the first gap: 7, then
// 17, 37 and 77.
void ClassroomServiceControlTest::pollingSchedule_data()
{
    QTest::addColumn<Answer>("delivery");
    QTest::addColumn<Answer>("later");
    QTest::addColumn<Answer>("reads");
    QTest::addColumn<QList<double>>("readTimes");

    // The reads name the classroom, so each is one request.
    const ClassroomState::Classroom room = classroom();
    QTest::newRow("a wait of 7 s that stays")
        << Answer(snapshot(room, 7)) << Answer(snapshot()) << Answer(snapshot(room, 7))
        << QList<double>{7, 17, 37, 77};
    QTest::newRow("an intent that keeps failing without a delay")
        << offline() << offline() << Answer(snapshot(room)) << QList<double>{5, 15, 35, 75};
    QTest::newRow("an intent refused with a delay of 20 s")
        << failure(ClassroomFailure(QStringLiteral("BUSY"), 20))
        << failure(ClassroomFailure(QStringLiteral("BUSY"), 20)) << Answer(snapshot(room))
        << QList<double>{20, 40, 60, 100};
    // A wait of 1 s is below the first step of 5 s, so it changes nothing and the times equal
    // those of a failure without a delay.
    QTest::newRow("a wait below the shortest step")
        << Answer(snapshot(room, 1)) << Answer(snapshot()) << Answer(snapshot(room, 1))
        << QList<double>{5, 15, 35, 75};
    // Steps of 60 s: the third wake-up comes at the deadline, so it reads nothing.
    QTest::newRow("a wait of 100 s") << Answer(snapshot(room, 100)) << Answer(snapshot())
                                     << Answer(snapshot(room, 100)) << QList<double>{60, 120};
    // The first read brings no wait and no intent is pending, so the polling ends after one read
    // although its deadline is far off.
    QTest::newRow("the wait goes away") << Answer(snapshot(room, 7)) << Answer(snapshot())
                                        << Answer(snapshot(room)) << QList<double>{7};
}

void ClassroomServiceControlTest::pollingSchedule()
{
    QFETCH(Answer, delivery);
    QFETCH(Answer, later);
    QFETCH(Answer, reads);
    QFETCH(QList<double>, readTimes);
    ServiceFixture f;
    f.bind(finishIntent);
    // Only the first delivery is scripted. Resends after the reads take the fallback set below, so
    // a first result and the later ones can differ.
    f.api->script(QStringLiteral("notify"), delivery);
    jobResult(f.retry());
    QVERIFY(Probe::hasQueries(f.service));
    f.api->fallback = later;
    // Four replies cover the longest schedule, since no row expects a fifth read. Rows that end
    // sooner leave the rest unused.
    f.api->script(QStringLiteral("current"), reads);
    f.api->script(QStringLiteral("current"), reads);
    f.api->script(QStringLiteral("current"), reads);
    f.api->script(QStringLiteral("current"), reads);
    // Goes well past the deadline, which the 100 s row puts at 180 s (three gaps of 60), so a
    // polling that failed to end would show up as extra reads.
    f.clock->advance(400);
    QCOMPARE(f.api->timesOf(QStringLiteral("current")), readTimes);
    // An intent still pending is sent again after every read.
    if (f.service.pendingIntent())
        QCOMPARE(f.api->timesOf(QStringLiteral("notify")), QList<double>{0} + readTimes);
    // Both the running polling and its id must be gone, so that a later delivery can start a new
    // one.
    QVERIFY(!Probe::hasQueries(f.service));
    QVERIFY(!Probe::queryID(f.service));
}

void ClassroomServiceControlTest::pollingIsNotRestarted()
{
    ServiceFixture f;
    f.bind(pauseIntent);
    f.api->fallback = offline();
    jobResult(f.retry());
    // The id belongs to one polling. If it is the same after the second delivery, the first
    // polling is still the one running.
    const std::optional<QUuid> id = Probe::queryID(f.service);
    QVERIFY(id);
    f.clock->advance(3);
    // A second failing delivery neither restarts the deadline nor the count of reads.
    jobResult(f.retry());
    QCOMPARE(Probe::queryID(f.service), id);
    f.api->fallback = snapshot();
    // One failure for the resend after each of the four reads. The intent thus stays pending, and
    // the polling ends by its own limit and not because the intent was delivered. A restart at 3 s
    // would have put the first read at 8 and not at 5.
    f.api->script(QStringLiteral("notify"), offline());
    f.api->script(QStringLiteral("notify"), offline());
    f.api->script(QStringLiteral("notify"), offline());
    f.api->script(QStringLiteral("notify"), offline());
    f.clock->advance(400);
    QCOMPARE(f.api->timesOf(QStringLiteral("current")), (QList<double>{5, 15, 35, 75}));
}

void ClassroomServiceControlTest::pollingStops_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("reads");
    QTest::newRow("identity invalidated") << "invalidate" << 1;
    // The next read is already the new account's own; the polling ends after it.
    QTest::newRow("another account") << "account" << 2;
    // Reading is refused while a connection is open, and the polling ends.
    QTest::newRow("a connection opened") << "connection" << 1;
}

void ClassroomServiceControlTest::pollingStops()
{
    QFETCH(QString, reason);
    QFETCH(int, reads);
    ServiceFixture f;
    f.bind(pauseIntent);
    f.api->fallback = offline();
    jobResult(f.retry());
    // At 6 s the first read, due at 5, is done and the next is due at 15, so the change falls
    // while the polling sleeps.
    f.clock->advance(6);
    QCOMPARE(f.api->callsOf(QStringLiteral("current")).size(), 1);
    if (reason == u"invalidate")
        f.service.invalidateIdentity();
    else if (reason == u"account")
        f.changeAccount();
    else
        f.connect();
    f.clock->advance(400);
    QCOMPARE(f.api->callsOf(QStringLiteral("current")).size(), reads);
    QVERIFY(!Probe::hasQueries(f.service));
}

void ClassroomServiceControlTest::anEndingOlderPollingLeavesTheNewerOne()
{
    ServiceFixture f;
    f.bind(pauseIntent);
    f.api->fallback = offline();
    jobResult(f.retry());
    const std::optional<QUuid> older = Probe::queryID(f.service);
    // The former polling is cancelled, and before it has ended a new one starts.
    f.service.invalidateIdentity();
    f.bind(pauseIntent);
    // Started directly and not through a retry, so no request is made and the ids can be compared
    // before the cancelled polling has had a turn to finish.
    Probe::scheduleQueries(f.service, f.generation());
    const std::optional<QUuid> newer = Probe::queryID(f.service);
    QVERIFY(newer && newer != older);
    // Lets the cancelled polling run its ending. It must clear the shared polling fields only if
    // they still carry its own id, or it would wipe out the newer one.
    drainMainExecutor();
    QVERIFY(Probe::hasQueries(f.service));
    QCOMPARE(Probe::queryID(f.service), newer);
    // The clock has not moved before this, so a read at 5 s shows that the newer polling is not
    // just recorded but really running.
    f.clock->advance(5);
    QCOMPARE(f.api->timesOf(QStringLiteral("current")), QList<double>{5});
}

// A classroom counts as over when its status is EXPIRED, COMPLETED or FAILED, or when a finish was
// asked for while it is still ACTIVE. ENDING and RECONCILING are in between and keep the
// connection. Only the finish request leaves an intent pending.
void ClassroomServiceControlTest::heartbeatFindsTheClassroomOver_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("clientIntent");
    QTest::addColumn<bool>("over");
    QTest::addColumn<std::optional<QString>>("intent");

    const std::optional<QString> none;
    QTest::newRow("finish asked while active")
        << "ACTIVE"
        << "FINISH" << true << std::optional<QString>(finishIntent);
    QTest::newRow("expired") << "EXPIRED"
                             << "NONE" << true << none;
    QTest::newRow("completed") << "COMPLETED"
                               << "NONE" << true << none;
    QTest::newRow("failed") << "FAILED"
                            << "NONE" << true << none;
    QTest::newRow("ending") << "ENDING"
                            << "NONE" << false << none;
    QTest::newRow("reconciling") << "RECONCILING"
                                 << "NONE" << false << none;
}

void ClassroomServiceControlTest::heartbeatFindsTheClassroomOver()
{
    QFETCH(QString, status);
    QFETCH(QString, clientIntent);
    QFETCH(bool, over);
    QFETCH(std::optional<QString>, intent);
    ServiceFixture f;
    f.bind();
    const auto connection = f.connect();
    Probe::startHeartbeat(f.service);
    QSignalSpy noticed(&f.service, &ClassroomService::lastNoticeChanged);
    const ClassroomState reply =
        snapshot(classroom(QStringLiteral("room-1"), status, clientIntent));
    f.api->fallback = reply;
    // Stopping at 29 s and then adding one second pins the interval at 30 s and shows that
    // starting a heartbeat sends nothing at once.
    f.clock->advance(29);
    QVERIFY(f.api->calls.isEmpty());
    f.clock->advance(1);
    QCOMPARE(f.api->calls.size(), 1);
    QCOMPARE(f.api->calls[0].intent, "heartbeat");
    QCOMPARE(f.api->calls[0].classroomID, "room-1");
    // The state is taken over whether or not the classroom is over, so the callback comes once in
    // each row.
    QCOMPARE(f.service.state(), reply);
    QCOMPARE(f.stateCallbacks, 1);
    QCOMPARE(hasEnded(connection), over);
    QCOMPARE(f.service.lastNotice(),
             over ? std::optional(CaptionNotice::interrupted) : std::nullopt);
    QCOMPARE(noticed.count(), over ? 1 : 0);
    QCOMPARE(f.service.pendingIntent(), intent);
    // At 60 s a second heartbeat is due. It comes only if the classroom was not over, and in the
    // finish row the adopted intent isn't sent here either, so the count stays at 1.
    f.clock->advance(30);
    QCOMPARE(f.api->calls.size(), over ? 1 : 2);
}

// Once the connection is given up, the service has an intent to deliver: it adds a pause when
// nothing is pending and otherwise keeps what is there.
void ClassroomServiceControlTest::thirdFailedHeartbeatEndsTheConnection_data()
{
    QTest::addColumn<std::optional<QString>>("pendingBefore");
    QTest::addColumn<QString>("intentAfter");
    QTest::newRow("nothing pending") << std::optional<QString>() << pauseIntent;
    QTest::newRow("a pause pending") << std::optional<QString>(pauseIntent) << pauseIntent;
    // A pause never replaces a finish the user already asked for.
    QTest::newRow("a finish pending") << std::optional<QString>(finishIntent) << finishIntent;
}

void ClassroomServiceControlTest::thirdFailedHeartbeatEndsTheConnection()
{
    QFETCH(std::optional<QString>, pendingBefore);
    QFETCH(QString, intentAfter);
    ServiceFixture f;
    f.bind(pendingBefore);
    const auto connection = f.connect();
    Probe::startHeartbeat(f.service);
    QSignalSpy noticed(&f.service, &ClassroomService::lastNoticeChanged);
    // The three scripted answers serve the heartbeats at 30, 60 and 90 s. Each fails in its own
    // way: a plain exception, a good reply that the blocked account makes void, and a refusal with
    // a code.
    f.api->script(QStringLiteral("notify"), offline());
    // The account signed out locally, with its generation unchanged, still counts as a failure.
    f.api->script(QStringLiteral("notify"), Answer(snapshot(classroom(), std::nullopt)));
    f.api->script(QStringLiteral("notify"), failure(ClassroomFailure(QStringLiteral("BUSY"), 3)));
    f.api->fallback = offline();
    f.clock->advance(30);
    // The block lasts only for the heartbeat at 60 s. Lifting it before 90 s leaves the refusal as
    // the sole reason for the third failure, and lets the intent be sent right after it.
    AccountControllerProbe::setLocalBlocked(f.account, true);
    f.clock->advance(30);
    QVERIFY(!hasEnded(connection));
    QVERIFY(!f.service.lastNotice());
    AccountControllerProbe::setLocalBlocked(f.account, false);
    f.clock->advance(30);

    QVERIFY(hasEnded(connection));
    QCOMPARE(f.service.lastNotice(), CaptionNotice::networkUnavailable);
    QCOMPARE(noticed.count(), 1);
    QCOMPARE(f.service.pendingIntent(), intentAfter);
    QCOMPARE(f.service.controlNotice(), CaptionNotice::controlNotificationPending);
    // The intent was sent at once, and failed again.
    const QList<ScriptedClassroomAPI::Call> calls = f.api->callsOf(QStringLiteral("notify"));
    QCOMPARE(calls.size(), 4);
    QCOMPARE(calls[3].intent, intentAfter);
    // This is the failure of the intent's own delivery. The BUSY refusal of the last heartbeat
    // does not remain as the last failure.
    QCOMPARE(f.service.lastFailure(), ClassroomFailure(QStringLiteral("CONTROL_UNAVAILABLE")));
    // The heartbeat is over; only the polling talks to the service now.
    f.clock->advance(300);
    // Heartbeats and intents go through the same operation, so they are told apart by the intent.
    // The polling resends a pause or finish in this time, which must not be counted.
    int heartbeats = 0;
    for (const ScriptedClassroomAPI::Call &call : f.api->callsOf(QStringLiteral("notify")))
        heartbeats += call.intent == u"heartbeat" ? 1 : 0;
    QCOMPARE(heartbeats, 3);
}

void ClassroomServiceControlTest::anAnsweredHeartbeatResetsTheFailures()
{
    ServiceFixture f;
    f.bind();
    const auto connection = f.connect();
    Probe::startHeartbeat(f.service);
    // The braced list needs one element type, hence the explicit Answer around the snapshot. Four
    // of the five heartbeats fail, but never three in a row, so the connection stays open.
    for (const Answer &answer :
         {offline(), offline(), Answer(snapshot(classroom(QStringLiteral("room-1"), "ACTIVE"))),
          offline(), offline()})
        f.api->script(QStringLiteral("notify"), answer);
    f.clock->advance(150);
    QCOMPARE(f.api->calls.size(), 5);
    QVERIFY(!hasEnded(connection));
    QVERIFY(!f.service.lastNotice());
    QVERIFY(!f.service.pendingIntent());
}

void ClassroomServiceControlTest::heartbeatStopsAfterItsLimit()
{
    ServiceFixture f;
    f.bind();
    const auto connection = f.connect();
    Probe::startHeartbeat(f.service);
    f.api->fallback = snapshot(classroom(QStringLiteral("room-1"), QStringLiteral("ACTIVE")));
    // 240 heartbeats at 30 s take 7200 s. The further 300 s would have room for ten more, and none
    // may come.
    f.clock->advance(30 * 240);
    QCOMPARE(f.api->calls.size(), 240);
    f.clock->advance(300);
    QCOMPARE(f.api->calls.size(), 240);
    // The connection itself is left open.
    QVERIFY(!hasEnded(connection));
}

void ClassroomServiceControlTest::newHeartbeatReplacesTheRunningOne()
{
    ServiceFixture f;
    f.bind();
    f.connect();
    Probe::startHeartbeat(f.service);
    f.clock->advance(15);
    Probe::startHeartbeat(f.service);
    // At 30 s the first heartbeat would have been due; silence here shows that it was replaced.
    // The second one started at 15 s, so its first request falls at 45 s.
    f.clock->advance(15);
    QVERIFY(f.api->calls.isEmpty());
    f.clock->advance(15);
    QCOMPARE(f.api->timesOf(QStringLiteral("notify")), QList<double>{45});
}

void ClassroomServiceControlTest::stoppedHeartbeatCountsNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<Answer>("late");
    // This reply would end the connection if it were accepted, just as a third failure would. Each
    // row thus brings back something that would have an effect on a running heartbeat.
    const Answer over = snapshot(classroom(QStringLiteral("room-1"), "ACTIVE", "FINISH"));
    QTest::newRow("stopped, the request then fails") << "stop" << offline();
    QTest::newRow("stopped, the reply says the classroom is over") << "stop" << over;
    QTest::newRow("replaced, the request then fails") << "replace" << offline();
}

// A heartbeat is stopped (as finishing a stream does, which keeps the run) or replaced while its
// third request is under way. What that request brings back belongs to no one: the connection
// being drained stays open, the finish stays pending and nothing is counted.
void ClassroomServiceControlTest::stoppedHeartbeatCountsNothing()
{
    QFETCH(QString, how);
    QFETCH(Answer, late);
    ServiceFixture f;
    f.bind(finishIntent);
    const auto connection = f.connect();
    Probe::startHeartbeat(f.service);
    f.api->script(QStringLiteral("notify"), offline());
    f.api->script(QStringLiteral("notify"), offline());
    // Two failures are counted at 30 and 60 s, one short of the limit. The hold then catches the
    // third request at 90 s, where one more failure would end the connection.
    f.clock->advance(60);
    f.api->hold(QStringLiteral("notify"));
    f.clock->advance(30);
    QCOMPARE(f.api->heldCalls(), 1);
    if (how == u"stop")
        Probe::stopHeartbeat(f.service);
    else
        Probe::startHeartbeat(f.service);
    f.api->answerHeld(late);
    // The handling of the late answer runs on the main executor. Without draining it, the checks
    // below could pass merely because nothing had happened yet.
    drainMainExecutor();

    QVERIFY(!hasEnded(connection));
    QVERIFY(!f.service.lastNotice());
    QCOMPARE(f.service.pendingIntent(), finishIntent);
    QVERIFY(!f.service.controlNotice());
    QVERIFY(!f.service.state());
    QCOMPARE(f.stateCallbacks, 0);
    QCOMPARE(f.api->calls.size(), 3);
    if (how == u"replace") {
        // The new heartbeat counts its own failures from nothing.
        f.api->hold(QStringLiteral("notify"), false);
        f.api->fallback = offline();
        f.clock->advance(60);
        QVERIFY(!hasEnded(connection));
        f.clock->advance(30);
        QVERIFY(hasEnded(connection));
        QCOMPARE(f.service.pendingIntent(), finishIntent);
    }
}

void ClassroomServiceControlTest::heartbeatOfAFormerRunOrAccountEndsSilently_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<Answer>("late");
    QTest::newRow("new run, failure") << "run" << offline();
    QTest::newRow("another account, failure") << "account" << offline();
    QTest::newRow("another account, reply") << "account" << Answer(snapshot(classroom()));
}

void ClassroomServiceControlTest::heartbeatOfAFormerRunOrAccountEndsSilently()
{
    QFETCH(QString, change);
    QFETCH(Answer, late);
    ServiceFixture f;
    // Bound without an intent, so a pending pause at the end could only come from a third failure
    // that was wrongly counted.
    f.bind();
    const auto connection = f.connect();
    Probe::startHeartbeat(f.service);
    f.api->script(QStringLiteral("notify"), offline());
    f.api->script(QStringLiteral("notify"), offline());
    f.clock->advance(60);
    f.api->hold(QStringLiteral("notify"));
    f.clock->advance(30);
    if (change == u"run")
        Probe::setRun(f.service, Probe::run(f.service) + 1);
    else
        f.changeAccount();
    // The late answer comes only after the run or account has changed. The hold is then lifted so
    // that any further heartbeat would be answered and recorded rather than left waiting.
    f.api->answerHeld(late);
    f.api->hold(QStringLiteral("notify"), false);
    // Long enough for four more heartbeats. The count stays at 3 because a heartbeat that finds
    // its run or account gone ends itself, without closing the connection or raising a notice.
    f.clock->advance(120);

    QCOMPARE(f.api->calls.size(), 3);
    QVERIFY(!hasEnded(connection));
    QVERIFY(!f.service.lastNotice());
    QVERIFY(!f.service.pendingIntent());
    QVERIFY(!f.service.state());
}

// Runs the tests with an event loop but without a GUI. The moc file is included below because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ClassroomServiceControlTest)
#include "tst_classroom_service_control.moc"
