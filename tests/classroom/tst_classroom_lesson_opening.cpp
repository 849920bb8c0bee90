/*
 * Drives the classroom service through the beginning of a lesson against a scripted API, audio and
 * socket, and checks what it asks, in which order, and what it leaves behind. A lesson begins in
 * two steps: a start admits the session and its configuration, then an open finds or makes the
 * classroom, has a credential issued and connects. The tests are tables of rows whose words are
 * turned into service state through the probe or into scripted replies, and a job's end is
 * compared as text such as "ok", "wait:42" or "start:quotaExhausted". Replies have to be scripted
 * or held before the job that meets them begins, and recorded calls are cleared between the two
 * steps where only the second counts.
 */
#include "ClassroomLessonFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

// Qt Test stores table cells in QVariant, so the answer type has to be a known metatype before a
// column of it is added or fetched. The macro has to stand at global scope, ahead of the
// namespaces below.
Q_DECLARE_METATYPE(tarvex::test::ScriptedClassroomAPI::Answer)

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Probe = ClassroomServiceProbe;
using Answer = ScriptedClassroomAPI::Answer;

// These words are compared both with what the service keeps as its pending intent and with what
// the scripted API was told.
const QString pauseIntent = QStringLiteral("pause");
const QString finishIntent = QStringLiteral("finish");

// A plain exception, not a ClassroomFailure, so it carries neither a service code nor seconds to
// wait. The tests below expect an intent answered this way to stay pending, unlike one refused
// with a code such as CLASSROOM_NOT_FOUND.
Answer offline()
{
    return failure(std::runtime_error("offline"));
}

// Serves as the scripted reply and again as the expected state, so admission can compare the whole
// value the service took in. The wait belongs to the snapshot, not to the occupancy: occupied(42)
// ends a start as "wait:42", and an empty wait ends it as a bare "wait".
ClassroomState occupied(std::optional<qint64> waitSeconds)
{
    ClassroomState state = snapshot(classroom(), waitSeconds);
    state.occupancy = ClassroomState::Occupancy{QStringLiteral("connection-1"),
                                                QStringLiteral("room-1"),
                                                QStringLiteral("ACTIVE"),
                                                true,
                                                std::nullopt,
                                                std::nullopt,
                                                QStringLiteral("3600000")};
    return state;
}

// A previous lesson of this computer still bound to its classroom.
void bindPreviousLesson(LessonFixture &f, std::optional<QString> intent = std::nullopt)
{
    f.bind(std::move(intent));
    // A fresh identifier differs from the fixture's session, so the next start counts as another
    // lesson and must settle this one first. With the same identifier it would be the same lesson,
    // as in the "locked" row.
    Probe::setLocalSessionID(f.service, QUuid::createUuid());
    Probe::setLockedConfiguration(f.service, microphoneLesson());
    // Differs from the microphone of the lesson about to start, so a request left over from the
    // previous lesson would show when admission() checks that it was cleared.
    Probe::setSelectedAudioRequest(f.service, AudioCaptureRequest{LessonInput::systemAudio, {}});
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot named with "_data" first to fill the
// table of its namesake. Each row then gets a fixture of its own, so nothing carries over from one
// row to the next.
class ClassroomLessonOpeningTest : public QObject
{
    Q_OBJECT
private slots:
    void admission_data();
    void admission();
    void admissionInterrupted_data();
    void admissionInterrupted();

    void openingEntryChecks_data();
    void openingEntryChecks();
    void openingAsksInOrder_data();
    void openingAsksInOrder();
    void openingRefusals_data();
    void openingRefusals();
    void openingInterrupted_data();
    void openingInterrupted();
    void aClassroomMadeAndGivenUpIsFinished_data();
    void aClassroomMadeAndGivenUpIsFinished();
    void failedIssueLeavesAPause_data();
    void failedIssueLeavesAPause();
    void everyOpeningHasItsOwnKey();
};

void ClassroomLessonOpeningTest::admission_data()
{
    // The word has to match a branch in admission() exactly. A word that matches none changes
    // nothing, and the row would run on an untouched fixture.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("result");
    // The requests made, in order.
    QTest::addColumn<QStringList>("requests");
    // Whether the service holds the fixture's session as its lesson afterwards.
    QTest::addColumn<bool>("admitted");

    const QStringList capabilities{"capabilities"};
    // This row and the next three are turned away before any request goes out. Their empty request
    // list is also what admission() uses to tell them from refusals that come later, where the run
    // has already moved on.
    QTest::newRow("signed out") << "signed out"
                                << "start:authenticationRequired" << QStringList() << false;
    QTest::newRow("a connection is held")
        << "connection"
        << "start:realServiceUnavailable" << QStringList() << false;
    QTest::newRow("an opening runs") << "opening"
                                     << "start:realServiceUnavailable" << QStringList() << false;
    QTest::newRow("a clean-up runs") << "clean-up"
                                     << "start:realServiceUnavailable" << QStringList() << false;
    // A classroom restored at launch is left to the opening: nothing is asked before the
    // languages.
    QTest::newRow("first lesson after a restore") << "restored"
                                                  << "ok" << capabilities << true;
    // The account names no classroom: the previous lesson's own is read by its identifier.
    QTest::newRow("second lesson, account free")
        << "previous"
        << "ok" << QStringList{"current", "get", "capabilities"} << true;
    // An occupied account ends the start at the first reply: "current" alone is asked, and neither
    // the old classroom nor the languages are read.
    QTest::newRow("second lesson, occupied with a wait")
        << "occupied 42"
        << "wait:42" << QStringList{"current"} << false;
    QTest::newRow("second lesson, occupied without a wait")
        << "occupied"
        << "wait" << QStringList{"current"} << false;
    // The previous lesson's finish has to reach the service before anything else is asked. Its
    // refusal stops the start at "notify", whereas the delivered pause below lets the start go on
    // to three more requests.
    QTest::newRow("second lesson, its finish refused again")
        << "undelivered finish"
        << "start:realServiceUnavailable" << QStringList{"notify"} << false;
    QTest::newRow("second lesson, its pause delivered")
        << "delivered pause"
        << "ok" << QStringList{"notify", "current", "get", "capabilities"} << true;
    // The session is the one already held, but its course name has changed. This is refused from
    // local state, with no request made.
    QTest::newRow("the same lesson with another configuration")
        << "locked"
        << "classroom:CLASSROOM_CONFIGURATION_LOCKED" << QStringList() << false;
    QTest::newRow("languages not offered") << "no Chinese"
                                           << "start:unsupportedLanguage" << capabilities << false;
    QTest::newRow("languages unreadable")
        << "capabilities fail"
        << "start:realServiceUnavailable" << capabilities << false;
}

void ClassroomLessonOpeningTest::admission()
{
    QFETCH(QString, setup);
    QFETCH(QString, result);
    QFETCH(QStringList, requests);
    QFETCH(bool, admitted);

    LessonFixture f;
    LessonConfiguration configuration = microphoneLesson();
    // The branches without braces that do two things join them with a comma, so both belong to the
    // condition. Split into two statements, the second would leave the branch and break the chain.
    if (setup == u"signed out")
        f.signOutInPlace();
    else if (setup == u"connection")
        f.connect();
    else if (setup == u"opening")
        Probe::setOpening(f.service, true);
    else if (setup == u"clean-up")
        Probe::setCleanupOperations(f.service, 1);
    else if (setup == u"restored")
        f.bind();
    else if (setup == u"previous")
        bindPreviousLesson(f);
    else if (setup == u"occupied 42")
        bindPreviousLesson(f), f.api->script("current", occupied(42));
    else if (setup == u"occupied")
        bindPreviousLesson(f), f.api->script("current", occupied(std::nullopt));
    else if (setup == u"undelivered finish")
        bindPreviousLesson(f, finishIntent), f.api->script("notify", offline());
    else if (setup == u"delivered pause")
        bindPreviousLesson(f, pauseIntent);
    else if (setup == u"locked") {
        // Here the held session is the fixture's own, so the start is taken for the same lesson
        // and its configuration is compared with the locked one.
        Probe::setLocalSessionID(f.service, f.session);
        Probe::setLockedConfiguration(f.service, configuration);
        f.bind();
        // Changed after the original was locked, so the two differ in the course name alone.
        configuration.courseNameSnapshot = QStringLiteral("Another course");
    } else if (setup == u"no Chinese")
        f.api->capabilitiesReply.languages = {{QStringLiteral("en")}};
    else if (setup == u"capabilities fail")
        f.api->hold("capabilities");
    // Read after the setup, which may itself have touched the service, so the comparison below
    // counts what the start does and nothing earlier. The signal spy is created here for the same
    // reason.
    const quint64 run = Probe::run(f.service);
    QSignalSpy quiescence(&f.service, &ClassroomService::isQuiescentForUpdateChanged);

    const auto started = f.start(configuration);
    // The start is suspended on the held languages request by now, so the failure has to be handed
    // over before its outcome is awaited.
    if (setup == u"capabilities fail")
        f.api->answerHeld(offline());
    QCOMPARE(outcome(started), result);
    QCOMPARE(f.api->operations(), requests);
    // The "locked" setup has already put the fixture's session into the service, so equal
    // identifiers would say nothing about admission there.
    if (setup != u"locked")
        QCOMPARE(Probe::localSessionID(f.service) == f.session, admitted);
    // True for the four rows refused without a request. All others move the run by exactly one,
    // including those refused after a request, such as unsupported languages, and the "locked"
    // row, which asks nothing.
    if (result.startsWith(u"start:") && requests.isEmpty() && setup != u"locked") {
        // Refused at the gates: nothing changed, not even the run.
        QCOMPARE(Probe::run(f.service), run);
        QVERIFY(quiescence.isEmpty());
    } else {
        QCOMPARE(Probe::run(f.service), run + 1);
    }
    if (admitted) {
        QCOMPARE(Probe::lockedConfiguration(f.service), std::optional(configuration));
        QCOMPARE(Probe::ownedAccountGeneration(f.service), std::optional(f.generation()));
        QCOMPARE(f.service.lastNotice(), std::nullopt);
    }
    // The row makes three requests, "current", "get" and "capabilities", yet the state callback is
    // expected once.
    if (setup == u"previous") {
        // The account is free: the previous lesson's binding is dropped.
        QCOMPARE(Probe::serverClassroomID(f.service), std::nullopt);
        QCOMPARE(f.service.selectedAudioRequest(), std::nullopt);
        QCOMPARE(f.stateCallbacks, 1);
    }
    // The prefix takes in both "occupied 42" and "occupied". The expected state is built anew with
    // 42 seconds or with none, according to the result.
    if (setup.startsWith(u"occupied")) {
        // The wait shows, and the previous binding stays for the classroom still in use.
        QCOMPARE(f.service.state(),
                 std::optional(
                     occupied(result == u"wait:42" ? std::optional<qint64>(42) : std::nullopt)));
        QCOMPARE(f.stateCallbacks, 1);
        QCOMPARE(Probe::serverClassroomID(f.service), std::optional<QString>("room-1"));
    }
    // The refused finish stays pending under its own notice, so it can still be delivered later.
    if (setup == u"undelivered finish") {
        QCOMPARE(f.service.pendingIntent(), std::optional(finishIntent));
        QCOMPARE(f.service.controlNotice(),
                 std::optional(CaptionNotice::controlNotificationPending));
    }
}

void ClassroomLessonOpeningTest::admissionInterrupted_data()
{
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<QString>("result");
    QTest::newRow("signed out") << "sign out"
                                << "start:authenticationRequired";
    QTest::newRow("caller cancelled") << "cancel caller"
                                      << "cancelled";
    QTest::newRow("lesson cancelled") << "cancel"
                                      << "cancelled";
}

// What happens while the languages are being read is found once they are in.
void ClassroomLessonOpeningTest::admissionInterrupted()
{
    QFETCH(QString, interruption);
    QFETCH(QString, result);
    LessonFixture f;
    // Held before the start, which then stops at the languages request and is still under way when
    // the interruption comes. Without the hold the start could finish first, and nothing would be
    // interrupted.
    f.api->hold("capabilities");
    const auto started = f.start();
    QVERIFY(!f.service.isQuiescentForUpdate());
    // The three roads differ in who stops the start: the account by signing out, the caller
    // through its own job, or the service through a cancel that runs as a second job and is waited
    // for.
    if (interruption == u"sign out")
        f.signOutInPlace();
    else if (interruption == u"cancel caller")
        started.cancel();
    else
        jobResult(f.begin([&f] { return f.service.cancel(); }));
    // The languages arrive in good order, but only after the interruption. A start that did not
    // look again after the wait would admit the lesson here, which the empty session identifier
    // below rules out.
    f.api->releaseHeld();
    QCOMPARE(outcome(started), result);
    QCOMPARE(Probe::localSessionID(f.service), std::nullopt);
    QVERIFY(f.service.isQuiescentForUpdate());
}

void ClassroomLessonOpeningTest::openingEntryChecks_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("result");
    // Five of the six rows share this result: an opening that does not fit the admitted lesson, or
    // that meets a connection or a start, is a state conflict. Only the lost sign-in is reported
    // as a start failure.
    const QString conflict = QStringLiteral("classroom:CLASSROOM_STATE_CONFLICT");
    QTest::newRow("no admitted lesson") << "not admitted" << conflict;
    QTest::newRow("another session") << "other session" << conflict;
    QTest::newRow("another course name") << "other configuration" << conflict;
    QTest::newRow("a connection is held") << "connection" << conflict;
    QTest::newRow("a start runs") << "starting" << conflict;
    QTest::newRow("signed out in place") << "signed out"
                                         << "start:authenticationRequired";
}

void ClassroomLessonOpeningTest::openingEntryChecks()
{
    QFETCH(QString, setup);
    QFETCH(QString, result);
    LessonFixture f;
    if (setup != u"not admitted")
        QCOMPARE(outcome(f.start()), "ok");
    // Matches the admitted lesson until the setup changes one thing in it, so a refusal can be put
    // down to that one difference.
    CaptionStreamRequest request = f.request();
    if (setup == u"other session")
        request.sessionID = QUuid::createUuid();
    else if (setup == u"other configuration")
        request.configuration.courseNameSnapshot = QStringLiteral("Another course");
    else if (setup == u"connection")
        f.connect();
    else if (setup == u"starting")
        Probe::setStarting(f.service, true);
    else if (setup == u"signed out")
        f.signOutInPlace();
    const quint64 run = Probe::run(f.service);
    // The admission has made requests of its own. They are cleared so that an empty list proves
    // the refused opening asked nothing.
    f.api->calls.clear();

    QCOMPARE(outcome(f.open(request)), result);
    QCOMPARE(Probe::run(f.service), run);
    QVERIFY(f.api->calls.isEmpty());
    // No capture was made either, so these checks come before the audio is prepared and there is
    // nothing to undo.
    QVERIFY(f.captures.made().empty());
}

void ClassroomLessonOpeningTest::openingAsksInOrder_data()
{
    // An empty value stands for a lesson without a classroom, which sends the opening to "create".
    // A bound classroom is read with "get" instead.
    QTest::addColumn<QString>("bound");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QStringList>("requests");
    // The intent sent with the credential request, which follows from the status of the classroom:
    // CREATED gives "connect", PAUSED gives "resume" and ACTIVE gives "reconnect".
    QTest::addColumn<QString>("action");

    QTest::newRow("new classroom") << ""
                                   << "CREATED"
                                   << "" << QStringList{"current", "create", "issue"} << "connect";
    QTest::newRow("paused classroom") << "room-1"
                                      << "PAUSED"
                                      << "" << QStringList{"current", "get", "issue"} << "resume";
    QTest::newRow("active classroom")
        << "room-1"
        << "ACTIVE"
        << "" << QStringList{"current", "get", "issue"} << "reconnect";
    // A pause still to be told goes first; accepted, the opening goes on as if none had waited.
    QTest::newRow("pending pause delivered")
        << "room-1"
        << "PAUSED"
        << "pause" << QStringList{"notify", "current", "get", "issue"} << "resume";
}

void ClassroomLessonOpeningTest::openingAsksInOrder()
{
    QFETCH(QString, bound);
    QFETCH(QString, status);
    QFETCH(QString, pending);
    QFETCH(QStringList, requests);
    QFETCH(QString, action);

    LessonFixture f;
    QCOMPARE(outcome(f.start()), "ok");
    if (!bound.isEmpty()) {
        // As a restoration would have left it.
        Probe::setServerClassroomID(f.service, bound);
        f.api->script("get", LessonFixture::room(status));
    } else {
        f.api->script("create", LessonFixture::room(status));
    }
    if (!pending.isEmpty())
        Probe::setPendingIntent(f.service, pending);
    // Planted so that the check for no last failure further down shows that a successful opening
    // clears an older one.
    Probe::setLastFailure(f.service, ClassroomFailure(QStringLiteral("EARLIER")));
    f.api->calls.clear();
    // Callbacks count from here: three for a plain opening, five when a pending pause is delivered
    // first.
    f.stateCallbacks = 0;

    const auto opened = f.open();
    QCOMPARE(outcome(opened), "ok");
    QCOMPARE(f.api->operations(), requests);
    const auto issued = f.api->callsOf("issue");
    QCOMPARE(issued.first().classroomID, "room-1");
    // For the paused classroom this is "resume", although no one asked for a resume by name: the
    // service derives it from the reply to "get".
    QCOMPARE(issued.first().intent, action);
    if (bound.isEmpty())
        QCOMPARE(f.api->created, QList<LessonConfiguration>{microphoneLesson()});
    QCOMPARE(Probe::serverClassroomID(f.service), std::optional<QString>("room-1"));
    QCOMPARE(f.service.state(), std::optional(LessonFixture::room(status)));
    QCOMPARE(f.service.lastFailure(), std::nullopt);
    QCOMPARE(f.service.controlNotice(), std::nullopt);
    QCOMPARE(f.service.pendingIntent(), std::nullopt);
    QVERIFY(!f.service.localStopped());
    // Idle again even though the connection is up: only the work of opening counts as activity
    // here, not an open connection.
    QVERIFY(f.service.isQuiescentForUpdate());
    QVERIFY(Probe::hasConnection(f.service));
    QCOMPARE(f.service.serverConnectionID(), std::optional<QString>("conn_test-1"));
    QCOMPARE(f.service.maximumDurationSeconds(), std::optional<qint64>(3600));
    // The capture of the admitted microphone runs for the connection, which carries the key in
    // its upgrade request.
    QCOMPARE(f.capture().startedWith(),
             std::optional(AudioCaptureRequest{LessonInput::microphone, deskMicrophone}));
    QCOMPARE(f.socket().authorizations, QList<QByteArray>{"Bearer " + testSonioxKey.toUtf8()});
    // The current-classroom reply, the classroom's, and the ready connection.
    QCOMPARE(f.stateCallbacks, pending.isEmpty() ? 3 : 5);
}

void ClassroomLessonOpeningTest::openingRefusals_data()
{
    // Names the call that receives the answer in the next column. The "undeliverable" row does not
    // use that answer, since its setup makes the calls fail through the fallback.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Answer>("fetched");
    QTest::addColumn<QString>("result");
    // The classroom bound afterwards.
    QTest::addColumn<QString>("bound");
    // Whether a capture was made at all. Rows that get as far as reading the bound classroom have
    // one, while those stopped at "notify" or "current" do not.
    QTest::addColumn<bool>("audioPrepared");

    // Applies one change to the same base classroom, so that each row tests a single property. The
    // parameter is generic because each row passes a lambda of its own type.
    const auto room = [](auto change) {
        ClassroomState::Classroom room = classroom(QStringLiteral("room-1"));
        change(room);
        return Answer(snapshot(room));
    };
    // Despite its name this is the result of six different rows, such as a completed classroom or
    // other languages, and not only of a foreign owner.
    const QString notOwner = QStringLiteral("start:realServiceUnavailable");
    QTest::newRow("not the owner")
        << "get" << room([](auto &r) { r.isOwner = false; }) << notOwner << "room-1" << true;
    QTest::newRow("a browser's classroom")
        << "get" << room([](auto &r) { r.owner->kind = QStringLiteral("WEB"); }) << notOwner
        << "room-1" << true;
    QTest::newRow("to be finished")
        << "get" << room([](auto &r) { r.clientIntent = QStringLiteral("FINISH"); }) << notOwner
        << "room-1" << true;
    QTest::newRow("completed") << "get"
                               << room([](auto &r) { r.status = QStringLiteral("COMPLETED"); })
                               << notOwner << "room-1" << true;
    QTest::newRow("a shared tab") << "get" << room([](auto &r) {
        r.audioSource = QStringLiteral("SHARED_TAB");
    }) << notOwner << "room-1" << true;
    QTest::newRow("other languages")
        << "get" << room([](auto &r) { r.targetLanguage = QStringLiteral("fr"); }) << notOwner
        << "room-1" << true;
    QTest::newRow("reconciling") << "get"
                                 << room([](auto &r) { r.status = QStringLiteral("RECONCILING"); })
                                 << "start:realServiceUnavailable"
                                 << "room-1" << true;
    QTest::newRow("occupied with a wait of 30 s") << "occupied" << Answer(occupied(30)) << "wait:30"
                                                  << "" << false;
    QTest::newRow("occupied without a wait")
        << "occupied" << Answer(occupied(std::nullopt)) << "wait"
        << "" << false;
    QTest::newRow("pending intent refused twice")
        << "undeliverable" << Answer(snapshot()) << "start:realServiceUnavailable"
        << "room-1" << false;
    QTest::newRow("current classroom unreadable")
        << "current fails" << offline() << "start:realServiceUnavailable"
        << "" << false;
    // A failure that carries seconds is treated like an occupied account: 9 seconds in the failure
    // become "wait:9", where the plain offline error above becomes a start failure.
    QTest::newRow("current classroom asks to wait")
        << "current fails"
        << failure(ClassroomFailure(QStringLiteral("ACCOUNT_CONNECTION_OCCUPIED"), 9)) << "wait:9"
        << "" << false;
}

void ClassroomLessonOpeningTest::openingRefusals()
{
    QFETCH(QString, setup);
    QFETCH(Answer, fetched);
    QFETCH(QString, result);
    QFETCH(QString, bound);
    QFETCH(bool, audioPrepared);

    LessonFixture f;
    QCOMPARE(outcome(f.start()), "ok");
    if (setup == u"get") {
        Probe::setServerClassroomID(f.service, QStringLiteral("room-1"));
        f.api->script("get", fetched);
    } else if (setup == u"occupied" || setup == u"current fails") {
        f.api->script("current", fetched);
    } else if (setup == u"undeliverable") {
        // Bound after the admission, so it is the opening that meets the pause. With the fallback
        // failing as well, a second attempt fares no better: two "notify" calls are recorded and
        // nothing after them.
        f.bind(pauseIntent);
        f.api->fallback = offline();
    }
    f.stateCallbacks = 0;
    f.api->calls.clear();

    QCOMPARE(outcome(f.open()), result);
    QCOMPARE(Probe::serverClassroomID(f.service),
             bound.isEmpty() ? std::nullopt : std::optional(bound));
    QCOMPARE(!f.captures.made().empty(), audioPrepared);
    // Where a capture was made, the refusal must also release it. A prepared lesson left behind
    // would hold the microphone for a connection that is not coming.
    QVERIFY(!f.audio.lessonPrepared());
    QVERIFY(f.service.localStopped());
    QVERIFY(!Probe::hasConnection(f.service));
    QVERIFY(f.api->callsOf("issue").isEmpty());
    QCOMPARE(f.service.restoredClassroomID(), std::nullopt);
    // A wait is not shown as a failed start: it has its own control notice, the polling runs on,
    // and the last notice stays empty. Any other refusal sets the last notice instead.
    if (result.startsWith(u"wait")) {
        QCOMPARE(f.service.controlNotice(), std::optional(CaptionNotice::controlPlaneWaiting));
        QVERIFY(Probe::hasQueries(f.service));
        QCOMPARE(f.service.lastNotice(), std::nullopt);
    } else {
        QCOMPARE(f.service.lastNotice(), std::optional(CaptionNotice::realServiceUnavailable));
        QVERIFY(f.stateCallbacks > 0);
    }
    // This row also went through the branch above, so it shows both the failed start and the
    // control notice for the intent still to be told.
    if (setup == u"undeliverable") {
        QCOMPARE(f.service.pendingIntent(), std::optional(pauseIntent));
        QCOMPARE(f.service.controlNotice(),
                 std::optional(CaptionNotice::controlNotificationPending));
        QCOMPARE(f.service.lastFailure(),
                 std::optional(ClassroomFailure(QStringLiteral("CONTROL_NOTIFICATION_PENDING"))));
        QCOMPARE(f.api->operations(), (QStringList{"notify", "notify"}));
    }
}

void ClassroomLessonOpeningTest::openingInterrupted_data()
{
    // The step at which the opening is stopped: one of four API calls, or "socket" for the opening
    // of the speech connection, which is held by the socket itself.
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<QString>("result");
    // The intents told to the service afterwards, as "classroom:intent".
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("audioStopped");
    // The intent still to be told afterwards.
    QTest::addColumn<QString>("pending");

    // Another operation took over: the opening leaves the lesson's parts to it.
    QTest::newRow("cancel while the classroom is read")
        << "current"
        << "cancel"
        << "cancelled" << QStringList() << true << "";
    QTest::newRow("sign-out while the bound classroom is read")
        << "get"
        << "invalidate"
        << "start:authenticationRequired" << QStringList() << true << "";
    QTest::newRow("cancel while the classroom is made")
        << "create"
        << "cancel"
        << "cancelled" << QStringList{"room-new:finish"} << true << "";
    // Given up before a credential arrived, the new classroom is told to finish. Once the
    // credential is there and the connection is opening, as in the last row, it is told to pause.
    QTest::newRow("cancel while the credential is issued")
        << "issue"
        << "cancel"
        << "cancelled" << QStringList{"room-new:finish"} << true << "";
    // The same run: the opening undoes what it did itself. A classroom it adopted is told from
    // the caller's own task, whose cancellation makes the reply count as undelivered: the
    // polling tells it again.
    QTest::newRow("signed out in place while the bound classroom is read")
        << "get"
        << "sign out"
        << "start:authenticationRequired" << QStringList() << true << "";
    QTest::newRow("caller cancelled while the classroom is made")
        << "create"
        << "cancel caller"
        << "cancelled" << QStringList{"room-new:finish"} << true << "";
    QTest::newRow("caller cancelled while the credential is issued")
        << "issue"
        << "cancel caller"
        << "cancelled" << QStringList{"room-new:finish"} << true << "finish";
    QTest::newRow("caller cancelled while the connection opens")
        << "socket"
        << "cancel caller"
        << "start:realServiceUnavailable" << QStringList{"room-new:pause"} << true << "pause";
}

void ClassroomLessonOpeningTest::openingInterrupted()
{
    QFETCH(QString, held);
    QFETCH(QString, interruption);
    QFETCH(QString, result);
    QFETCH(QStringList, told);
    QFETCH(bool, audioStopped);
    QFETCH(QString, pending);

    LessonFixture f;
    QCOMPARE(outcome(f.start()), "ok");
    if (held == u"get")
        Probe::setServerClassroomID(f.service, QStringLiteral("room-1"));
    // The made classroom is called room-new and the bound one room-1, so the recorded intents show
    // which of the two was told.
    f.api->script("create", LessonFixture::room(QStringLiteral("CREATED"), "room-new"));
    f.api->script("get", LessonFixture::room(QStringLiteral("PAUSED")));
    if (held == u"socket")
        f.socketScript = [](ScriptedSonioxSocket &socket) { socket.openOperation.hold(); };
    else
        f.api->hold(held);
    const auto opened = f.open();
    if (held == u"socket") {
        QCOMPARE(f.sockets.size(), size_t(1));
        QVERIFY(!opened.isFinished());
    } else {
        // Exactly one held call proves that the opening has reached the intended step. Otherwise
        // the interruption would strike somewhere else and the row would test another case.
        QCOMPARE(f.api->heldCalls(), 1);
    }
    // Taken before the interruption, because the binding checked at the end has to belong to the
    // account that began the opening.
    const quint64 generation = f.generation();

    if (interruption == u"cancel")
        jobResult(f.begin([&f] { return f.service.cancel(); }));
    else if (interruption == u"invalidate")
        f.changeAccount(), f.service.invalidateIdentity();
    else if (interruption == u"sign out")
        f.signOutInPlace();
    else
        opened.cancel();
    // Lets the interruption take effect before the held reply is released, so the reply reaches an
    // opening that has already been given up. In the "socket" row no API call is held and the
    // socket's hold is not lifted, so there the cancellation alone has to end the wait.
    drainMainExecutor();
    f.api->releaseHeld();

    QCOMPARE(outcome(opened), result);
    // Classroom and intent are joined, for example "room-new:finish", so that an intent sent to
    // the wrong classroom fails the comparison too.
    QStringList intents;
    for (const auto &call : f.api->callsOf("notify"))
        intents << call.classroomID + u':' + call.intent;
    QCOMPARE(intents, told);
    // An opening stopped before it made a capture passes as well, since there is nothing to stop.
    QCOMPARE(f.captures.made().empty() || f.capture().isStopped(), audioStopped);
    QVERIFY(!Probe::hasConnection(f.service));
    QVERIFY(f.service.localStopped());
    if (interruption == u"invalidate") {
        // The former account's classroom is not touched.
        QCOMPARE(Probe::serverClassroomID(f.service), std::nullopt);
        QCOMPARE(f.service.controlNotice(), std::optional(CaptionNotice::interrupted));
    }
    // Signing out in place leaves the clearing up to the opening itself, which records the changed
    // identity as its failure. After an invalidation the service has instead dropped the classroom
    // already.
    if (interruption == u"sign out") {
        QCOMPARE(f.service.lastFailure(), std::optional(ClassroomFailure("IDENTITY_CHANGED")));
        QCOMPARE(f.service.lastNotice(), std::optional(CaptionNotice::realServiceUnavailable));
    }
    QCOMPARE(f.service.pendingIntent(), pending.isEmpty() ? std::nullopt : std::optional(pending));
    if (!told.isEmpty()) {
        // The classroom made for the lesson is bound to be told, under the owning account.
        QCOMPARE(Probe::serverClassroomID(f.service), std::optional<QString>("room-new"));
        QCOMPARE(Probe::ownedAccountGeneration(f.service), std::optional(generation));
    }
}

void ClassroomLessonOpeningTest::aClassroomMadeAndGivenUpIsFinished_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<Answer>("finishReply");
    // The classroom bound and the intent pending afterwards.
    QTest::addColumn<QString>("bound");
    QTest::addColumn<QString>("pending");

    // The three replies to the finish lead to different ends. An accepted finish keeps the binding
    // with nothing pending, and the two refusals with a code drop the binding and the intent
    // together. The offline reply keeps both.
    const Answer finished = snapshot(classroom("room-new", "COMPLETED"));
    const Answer notOurs = failure(ClassroomFailure(QStringLiteral("CLIENT_NOT_OWNER")));
    const Answer gone = failure(ClassroomFailure(QStringLiteral("CLASSROOM_NOT_FOUND")));
    QTest::newRow("caller gone, finished") << "cancel caller" << finished << "room-new"
                                           << "";
    QTest::newRow("not usable, finished") << "not ours" << finished << "room-new"
                                          << "";
    // The service cannot take the finish and never will: nothing is left to close.
    QTest::newRow("caller gone, not ours") << "cancel caller" << notOurs << ""
                                           << "";
    QTest::newRow("not usable, gone") << "not ours" << gone << ""
                                      << "";
    // A refusal that may pass keeps the finish for the polling to deliver.
    QTest::newRow("not usable, offline") << "not ours" << offline() << "room-new"
                                         << "finish";
}

// A classroom this opening made must not stay open on the service when the opening gives it up
// before it is adopted.
void ClassroomLessonOpeningTest::aClassroomMadeAndGivenUpIsFinished()
{
    QFETCH(QString, road);
    QFETCH(Answer, finishReply);
    QFETCH(QString, bound);
    QFETCH(QString, pending);

    LessonFixture f;
    QCOMPARE(outcome(f.start()), "ok");
    ClassroomState::Classroom made = classroom("room-new", "CREATED");
    // The lesson asked for a microphone, so a classroom returned with another audio source cannot
    // be adopted, although this opening had it made.
    if (road == u"not ours")
        made.audioSource = QStringLiteral("SYSTEM_AUDIO");
    f.api->script("notify", finishReply);
    // Holding the creation puts the cancellation between the request and its reply. The service
    // learns the identifier only from that reply, so the finish can be sent only after the caller
    // has gone.
    f.api->hold("create");
    const auto opened = f.open();
    if (road == u"cancel caller")
        opened.cancel();
    f.api->answerHeld(snapshot(made));

    QCOMPARE(outcome(opened),
             road == u"cancel caller" ? "cancelled" : "start:realServiceUnavailable");
    // One attempt is made on either road, even when it fails. A finish that is still owed is left
    // to the polling and not repeated by the opening.
    QCOMPARE(f.api->callsOf("notify").size(), 1);
    QCOMPARE(f.api->callsOf("notify").first().classroomID, "room-new");
    QCOMPARE(f.api->callsOf("notify").first().intent, finishIntent);
    QCOMPARE(Probe::serverClassroomID(f.service),
             bound.isEmpty() ? std::nullopt : std::optional(bound));
    QCOMPARE(f.service.pendingIntent(), pending.isEmpty() ? std::nullopt : std::optional(pending));
    QVERIFY(f.capture().isStopped());
    if (pending.isEmpty()) {
        // Nothing holds back the next lesson.
        QCOMPARE(f.service.controlNotice(), std::nullopt);
        // A new session makes this start another lesson, which would first have to deliver an
        // intent left over from the old one. That it ends in "ok" shows that nothing was left.
        f.session = QUuid::createUuid();
        QCOMPARE(outcome(f.start()), "ok");
    } else {
        QCOMPARE(f.service.controlNotice(),
                 std::optional(CaptionNotice::controlNotificationPending));
        QVERIFY(Probe::hasQueries(f.service));
    }
}

void ClassroomLessonOpeningTest::failedIssueLeavesAPause_data()
{
    QTest::addColumn<Answer>("issued");
    QTest::addColumn<QString>("pendingBefore");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("told");

    // The 12 seconds have to come through in two places: in the result as "wait:12", and in the
    // failure the service keeps.
    const Answer limited = failure(ClassroomFailure(QStringLiteral("ISSUANCE_RATE_LIMITED"), 12));
    QTest::newRow("rate limited") << limited << ""
                                  << "wait:12"
                                  << "pause";
    QTest::newRow("transport failure") << offline() << ""
                                       << "start:realServiceUnavailable"
                                       << "pause";
    QTest::newRow("quota used up")
        << failure(ClassroomFailure(QStringLiteral("QUOTA_EXHAUSTED"))) << ""
        << "start:quotaExhausted"
        << "pause";
}

void ClassroomLessonOpeningTest::failedIssueLeavesAPause()
{
    QFETCH(Answer, issued);
    QFETCH(QString, result);
    QFETCH(QString, told);
    LessonFixture f;
    QCOMPARE(outcome(f.start()), "ok");
    f.api->script("create", LessonFixture::room());
    f.api->script("issue", issued);
    // With the pause refused too, it stays pending, so the test can see both that it was told once
    // and that it is kept for the polling.
    f.api->script("notify", offline());
    f.stateCallbacks = 0;

    QCOMPARE(outcome(f.open()), result);
    const auto notified = f.api->callsOf("notify");
    QCOMPARE(notified.size(), 1);
    QCOMPARE(notified.first().intent, told);
    QCOMPARE(f.service.pendingIntent(), std::optional(told));
    QVERIFY(Probe::hasQueries(f.service));
    QVERIFY(f.capture().isStopped());
    // A rate limit keeps its code and seconds under the waiting notice. The transport failure and
    // the used-up quota both set the last notice, even though their results differ.
    if (result.startsWith(u"wait")) {
        QCOMPARE(f.service.lastFailure(),
                 std::optional(ClassroomFailure(QStringLiteral("ISSUANCE_RATE_LIMITED"), 12)));
        QCOMPARE(f.service.controlNotice(), std::optional(CaptionNotice::controlPlaneWaiting));
    } else {
        QCOMPARE(f.service.lastNotice(), std::optional(CaptionNotice::realServiceUnavailable));
    }
}

void ClassroomLessonOpeningTest::everyOpeningHasItsOwnKey()
{
    LessonFixture f;
    QCOMPARE(outcome(f.start()), "ok");
    f.api->script("create", LessonFixture::room());
    QCOMPARE(outcome(f.open()), "ok");
    // The first connection has to go before the second opening, which would otherwise end in a
    // state conflict. The lesson stays admitted, so no second start is needed.
    jobResult(f.begin([&f] { return f.service.cancel(); }));
    // The classroom from the first opening is still bound, so the second one reads it instead of
    // making another, and finds it paused.
    f.api->script("get", LessonFixture::room(QStringLiteral("PAUSED")));
    QCOMPARE(outcome(f.open()), "ok");

    const auto issued = f.api->callsOf("issue");
    QCOMPARE(issued.size(), 2);
    // A key shared by both requests would make the second opening look like a repetition of the
    // first.
    QVERIFY(issued[0].key != issued[1].key);
    for (const auto &call : issued) {
        QCOMPARE(call.key.size(), 36);
        // Equal to its own lower-case form only if the key has no capital letters.
        QCOMPARE(call.key, call.key.toLower());
    }
    // One socket for each opening: the second does not take up the cancelled one again.
    QCOMPARE(f.sockets.size(), size_t(2));
}

// Supplies a main function with a core application and no GUI. The moc output is included after it
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(ClassroomLessonOpeningTest)
#include "tst_classroom_lesson_opening.moc"
