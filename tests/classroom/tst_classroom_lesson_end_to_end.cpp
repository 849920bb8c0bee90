// ctest-labels: tls
#include "ClassroomLesson.h"
#include "account/SignInHarness.h"
#include "captions/CaptionReplies.h"
#include "captions/SpokenPairs.h"
#include "lesson/LessonTestPrinting.h"
#include "support/EventWait.h"
#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeSonioxPeer.h"
#include "support/TestSonioxCredential.h"

#include "audio/AudioInputController.h"
#include "captions/QtSonioxWebSocket.h"
#include "classroom/ClassroomService.h"
#include "lesson/SessionCoordinator.h"
#include "records/PersistentLessonRecordStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace tarvex;
using namespace tarvex::test;
using namespace tarvex::signInDocuments;

namespace {

using Action = FakeSonioxPeer::Action;
using Script = FakeSonioxPeer::Script;
using Reply = FakeTarvexService::Reply;

const AudioInputDevice &deskMicrophone = ClassroomLesson::deskMicrophone;
const AudioInputDevice &headset = ClassroomLesson::headset;

// Network and main-thread work take real time; product deadlines pass only when a test moves the
// manual clock.
bool eventually(const std::function<bool()> &condition)
{
    return waitUntil(condition);
}

QByteArray finalPair(const QString &source, const QString &translation, double startMs,
                     bool finished = false)
{
    return reply({Tok(source).at(startMs, startMs + 400), Tok(translation).translated()}, finished);
}

struct Lesson : ClassroomLesson
{
    Lesson() { QVERIFY(signedIn); }

    // Moves the account's wall clock on, so the access token issued at sign-in is `seconds` from
    // its expiry while the manual clock stays where it is.
    void nearTokenExpiry(double seconds)
    {
        const double expiresIn = 15 * 60 + 0.25;
        harness.skew = expiresIn - seconds - clock->now();
    }

    // One heartbeat period passes; true once the service has received one more heartbeat and
    // its answer has been taken in.
    bool heartbeatAnswered()
    {
        const int before = desk.heartbeats;
        QSignalSpy stored(service.get(), &ClassroomService::stateChanged);
        clock->advance(ClassroomService::heartbeatPeriod);
        const bool answered =
            eventually([&] { return desk.heartbeats > before && !stored.isEmpty(); });
        // The heartbeat goes on to sleep until the next one.
        drainMainExecutor();
        return answered;
    }
};

} // namespace

class ClassroomLessonEndToEndTest : public QObject
{
    Q_OBJECT
private slots:
    void lessonRunsPausesResumesAndEnds();
    void lectureOfHundredsOfPairsEndsCompleted();
    void busyAccountShowsTheResumeCountdown();
    void heartbeatLostForGood();
    void signOutDuringTheLesson();
    void sourceSwitchKeepsTheFramesUnbroken();
    void droppedConnectionReopensTheSameClassroom();
    void drainWithoutTheFinalReply_data();
    void drainWithoutTheFinalReply();
    void lessonRidesOutBriefAccountTrouble_data();
    void lessonRidesOutBriefAccountTrouble();
    void revokedRefreshEndsTheSignIn();
    void vanishedClassroomDoesNotBlockTheNextLesson();
};

void ClassroomLessonEndToEndTest::lessonRunsPausesResumesAndEnds()
{
    Lesson lesson;
    lesson.peer.expect(
        Script()
            .afterFrames(2, {Action::text(reply({Tok("Good", false)}))})
            .afterFrames(4, {Action::text(finalPair("Good morning.", "早上好。", 0))})
            .atEndOfAudio(
                {Action::text(finalPair("Sit down.", "请坐。", 600, true)), Action::close(1000)}));
    lesson.peer.expect(
        Script()
            .afterFrames(3, {Action::text(finalPair("Page ten.", "第十页。", 0))})
            .atEndOfAudio({Action::text(FakeSonioxPeer::finishedReply()), Action::close(1000)}));

    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QCOMPARE(lesson.desk.asked, (QStringList{"create", "connect"}));
    const FakeSonioxPeer::Conversation &first = lesson.peer.conversation(0);
    QVERIFY(first.startMessage);
    QCOMPARE(first.startMessage->value("api_key").toString(), testSonioxKey);
    QCOMPARE(first.authorization, std::optional("Bearer " + testSonioxKey.toUtf8()));

    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown() == QList<QStringList>{{"Good", ""}}; }));
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] {
        return lesson.shown() == QList<QStringList>{{"Good morning.", "早上好。"}};
    }));
    QCOMPARE(lesson.coordinator->verifiedBillableMs(), std::optional<QString>("61000"));

    // A pause drains the connection, then tells the service.
    QVERIFY(lesson.coordinator->pause());
    QVERIFY(lesson.reach(SessionPhase::paused));
    QVERIFY(lesson.asked("pause"));
    QVERIFY(first.endOfAudio);
    QCOMPARE(lesson.coordinator->notice(), std::nullopt);
    QCOMPARE(lesson.shown(),
             (QList<QStringList>{{"Good morning.", "早上好。"}, {"Sit down.", "请坐。"}}));

    // The resume takes up the same classroom with a new credential.
    QVERIFY(eventually([&] { return lesson.coordinator->canResume(); }));
    QVERIFY(lesson.coordinator->resume());
    QVERIFY(lesson.reach(SessionPhase::live));
    QCOMPARE(lesson.desk.asked, (QStringList{"create", "connect", "pause", "resume"}));
    QCOMPARE(lesson.peer.connectionCount(), 2);
    QVERIFY(lesson.speak(3));
    QVERIFY(eventually([&] { return lesson.shown().size() == 3; }));

    QVERIFY(lesson.coordinator->end());
    QVERIFY(lesson.reach(SessionPhase::ended));
    QVERIFY(lesson.asked("finish"));
    QCOMPARE(lesson.desk.asked, (QStringList{"create", "connect", "pause", "resume", "finish"}));
    QVERIFY(lesson.peer.conversation(1).endOfAudio);
    QVERIFY(lesson.keysInTheUpgrade());
    QCOMPARE(lesson.service->pendingIntent(), std::nullopt);
    const QList<LessonRecord> records = lesson.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().status, LessonRecordStatus::completed);
    QCOMPARE(Lesson::pairs(records.first().segments),
             (QList<QStringList>{{"Good morning.", "早上好。"},
                                 {"Sit down.", "请坐。"},
                                 {"Page ten.", "第十页。"}}));
    QCOMPARE(lesson.coordinator->completionNotice(), std::nullopt);
}

// A lecture's worth of captions on one connection: when the lesson ends, the service's final
// reply confirms every one of its hundreds of pairs at once. That is an orderly end like any
// other: the record is completed with every pair confirmed, and no notice is left.
void ClassroomLessonEndToEndTest::lectureOfHundredsOfPairsEndsCompleted()
{
    Lesson lesson;
    const SpokenPairs lecture{0, 400};
    lesson.peer.expect(lecture.script());
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(
        lecture.speak([&lesson](int frames) { return lesson.speak(frames); }, *lesson.coordinator));

    QVERIFY(lesson.coordinator->end());
    QVERIFY(lesson.reach(SessionPhase::ended));
    QVERIFY(lesson.asked("finish"));
    QCOMPARE(lesson.desk.asked, (QStringList{"create", "connect", "finish"}));
    QCOMPARE(lesson.coordinator->completionNotice(), std::nullopt);
    QCOMPARE(lesson.coordinator->notice(), std::nullopt);
    QVERIFY(lesson.peer.latest().endOfAudio);
    QVERIFY(lesson.keysInTheUpgrade());
    const QList<LessonRecord> records = lesson.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().status, LessonRecordStatus::completed);
    QCOMPARE(lecture.differenceFrom(records.first().segments), QString());
}

void ClassroomLessonEndToEndTest::busyAccountShowsTheResumeCountdown()
{
    Lesson lesson;
    lesson.desk.busyFor = 30;
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(eventually([&] { return lesson.coordinator->failure().has_value(); }));
    QCOMPARE(lesson.coordinator->failure(),
             std::optional(LessonStartFailure(LessonStartFailure::controlPlaneWaiting)));
    QCOMPARE(lesson.coordinator->resumeWaitRemainingSeconds(), std::optional<qint64>(30));
    lesson.clock->advance(10);
    lesson.coordinator->refreshResumeWait();
    QCOMPARE(lesson.coordinator->resumeWaitRemainingSeconds(), std::optional<qint64>(20));
    // Nothing was made on the service, and no audio was claimed.
    QVERIFY(lesson.desk.asked.isEmpty());
    QVERIFY(lesson.captures.made().empty());
    QCOMPARE(lesson.service->controlNotice(), std::optional(CaptionNotice::controlPlaneWaiting));
    QCOMPARE(lesson.peer.connectionCount(), 0);

    // The countdown runs out.
    lesson.clock->advance(20);
    lesson.coordinator->refreshResumeWait();
    QVERIFY(!lesson.coordinator->isWaitingToResume());
}

void ClassroomLessonEndToEndTest::heartbeatLostForGood()
{
    Lesson lesson;
    lesson.peer.expect(
        Script().afterFrames(2, {Action::text(finalPair("Good morning.", "早上好。", 0))}));
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 1; }));

    lesson.desk.heartbeatsFail = true;
    // Beat after beat fails. A failure still travelling when the clock moves on times out,
    // which fails the same way.
    for (int round = 0; round < 12 && lesson.coordinator->phase() == SessionPhase::live; ++round) {
        const int before = lesson.desk.heartbeats;
        lesson.clock->advance(ClassroomService::heartbeatPeriod);
        static_cast<void>(QTest::qWaitFor([&] { return lesson.desk.heartbeats > before; }, 2000));
        QTest::qWait(100);
    }
    // A beat that timed out on the clock may still be on its way to the service.
    QTRY_COMPARE_WITH_TIMEOUT(lesson.desk.heartbeats, 3, 20000);
    // The third failure ends the connection and pauses the classroom.
    QVERIFY(lesson.reach(SessionPhase::reconnecting));
    QCOMPARE(lesson.coordinator->notice(), std::optional(CaptionNotice::networkUnavailable));
    QVERIFY(lesson.asked("pause"));
    QVERIFY(eventually([&] { return lesson.peer.latest().disconnected; }));
    QCOMPARE(lesson.shown(), (QList<QStringList>{{"Good morning.", "早上好。"}}));
    QVERIFY(lesson.keysInTheUpgrade());
}

void ClassroomLessonEndToEndTest::signOutDuringTheLesson()
{
    Lesson lesson;
    lesson.peer.expect(
        Script().afterFrames(2, {Action::text(finalPair("Good morning.", "早上好。", 0))}));
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 1; }));

    lesson.harness.run([&lesson] { return lesson.harness.account().logout(); });
    QVERIFY(eventually(
        [&] { return lesson.harness.account().phase() == AccountController::Phase::signedOut; }));
    // The lesson's connection and audio stop; the former account's classroom is forgotten and
    // not told anything.
    QVERIFY(eventually([&] { return lesson.peer.latest().disconnected; }));
    QVERIFY(eventually([&] { return lesson.captures.last().isStopped(); }));
    QVERIFY(lesson.coordinator->phase() != SessionPhase::live);
    QCOMPARE(lesson.service->controlNotice(), std::optional(CaptionNotice::interrupted));
    QCOMPARE(lesson.service->pendingIntent(), std::nullopt);
    QVERIFY(lesson.service->localStopped());
    QCOMPARE(lesson.desk.asked, (QStringList{"create", "connect"}));
    QVERIFY(!lesson.service->isAvailable());
}

void ClassroomLessonEndToEndTest::sourceSwitchKeepsTheFramesUnbroken()
{
    Lesson lesson;
    lesson.peer.expect(
        Script().afterFrames(2, {Action::text(finalPair("Good morning.", "早上好。", 0))}));
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(lesson.speak(3));

    const AudioCaptureRequest chosen{LessonInput::microphone, headset};
    const auto switched = spawn(
        mainExecutor(), [&lesson, chosen] { return lesson.service->selectAudioSource(chosen); });
    jobResult(finished(switched));
    QCOMPARE(lesson.captures.made().size(), size_t(2));
    QCOMPARE(lesson.captures.last().startedWith(), std::optional(chosen));
    QCOMPARE(lesson.service->currentAudioRequest(), std::optional(chosen));

    // The new source's frames follow on the same connection; a gap in the numbering would have
    // ended it.
    QVERIFY(lesson.speak(4));
    QCOMPARE(lesson.peer.latest().frames, 7);
    QCOMPARE(lesson.peer.connectionCount(), 1);
    QCOMPARE(lesson.coordinator->phase(), SessionPhase::live);
    QVERIFY(lesson.peer.latest().protocolErrors.isEmpty());

    QVERIFY(lesson.coordinator->end());
    QVERIFY(lesson.reach(SessionPhase::ended));
    QCOMPARE(lesson.coordinator->completionNotice(), std::nullopt);
}

void ClassroomLessonEndToEndTest::droppedConnectionReopensTheSameClassroom()
{
    Lesson lesson;
    lesson.peer.expect(
        Script()
            .afterFrames(2, {Action::text(finalPair("Good morning.", "早上好。", 0))})
            .afterFrames(3, {Action::drop()}));
    lesson.peer.expect(
        Script().afterFrames(2, {Action::text(finalPair("Page ten.", "第十页。", 0))}));
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 1; }));
    lesson.captures.last().pushFrames(1);

    QVERIFY(lesson.reach(SessionPhase::reconnecting));
    QCOMPARE(lesson.coordinator->notice(), std::optional(CaptionNotice::networkUnavailable));
    // The pause the relay left is delivered before the lesson may resume.
    lesson.coordinator->refreshServerState();
    QVERIFY(lesson.asked("pause"));
    QVERIFY(eventually([&] { return lesson.coordinator->canResume(); }));

    QVERIFY(lesson.coordinator->resume());
    QVERIFY(lesson.reach(SessionPhase::live));
    QCOMPARE(lesson.peer.connectionCount(), 2);
    // The same classroom, paused and taken up again.
    QCOMPARE(lesson.desk.asked.count("create"), 1);
    QCOMPARE(lesson.desk.asked.last(), "resume");
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 2; }));

    QVERIFY(lesson.coordinator->end());
    QVERIFY(lesson.reach(SessionPhase::ended));
    QVERIFY(lesson.asked("finish"));
    QVERIFY(lesson.keysInTheUpgrade());
    const QList<LessonRecord> records = lesson.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(Lesson::pairs(records.first().segments),
             (QList<QStringList>{{"Good morning.", "早上好。"}, {"Page ten.", "第十页。"}}));
}

void ClassroomLessonEndToEndTest::drainWithoutTheFinalReply_data()
{
    QTest::addColumn<bool>("hangsUp");
    QTest::addColumn<bool>("ending");
    QTest::addColumn<CaptionNotice>("notice");
    QTest::newRow("pause never answered") << false << false << CaptionNotice::finishTimedOut;
    QTest::newRow("end never answered") << false << true << CaptionNotice::finishTimedOut;
    QTest::newRow("pause hung up on") << true << false << CaptionNotice::networkUnavailable;
}

// The speech service never answers the end of the audio, or hangs up on it. The connection gives
// the drain five seconds, the lesson six: the connection gives up first (or is gone already) and
// tells the lesson, and a pause stays a pause, with what was confirmed and a notice that the last
// words may be missing, nothing of the drain left running, and a resume that goes live; an end
// still ends and saves.
void ClassroomLessonEndToEndTest::drainWithoutTheFinalReply()
{
    QFETCH(bool, hangsUp);
    QFETCH(bool, ending);
    QFETCH(CaptionNotice, notice);

    Lesson lesson;
    lesson.peer.expect(
        Script()
            .afterFrames(2, {Action::text(finalPair("Good morning.", "早上好。", 0)),
                             Action::text(reply({Tok("And", false)}))})
            .atEndOfAudio(hangsUp ? QList<Action>{Action::close(1000)} : QList<Action>{}));
    lesson.peer.expect(
        Script().afterFrames(2, {Action::text(finalPair("Page ten.", "第十页。", 0))}));
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] {
        return lesson.shown() == QList<QStringList>{{"Good morning.", "早上好。"}, {"And", ""}};
    }));

    QVERIFY(ending ? lesson.coordinator->end() : lesson.coordinator->pause());
    QVERIFY(eventually([&] { return lesson.peer.latest().endOfAudio; }));
    if (!hangsUp)
        lesson.clock->advance(5.05);
    if (ending) {
        QVERIFY(lesson.reach(SessionPhase::ended));
        QCOMPARE(lesson.coordinator->completionNotice(), std::optional(notice));
        QCOMPARE(lesson.desk.asked, (QStringList{"create", "connect", "finish"}));
        const QList<LessonRecord> records = lesson.records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().status, LessonRecordStatus::interrupted);
        QCOMPARE(Lesson::pairs(records.first().segments),
                 (QList<QStringList>{{"Good morning.", "早上好。"}}));
        return;
    }

    QVERIFY(lesson.reach(SessionPhase::paused));
    QCOMPARE(lesson.coordinator->notice(), std::optional(notice));
    QCOMPARE(lesson.shown(), (QList<QStringList>{{"Good morning.", "早上好。"}}));
    QVERIFY(lesson.asked("pause"));
    QVERIFY(eventually([&] { return lesson.peer.latest().disconnected; }));
    // The lesson's own deadline passes without a word.
    lesson.clock->advance(1);
    drainMainExecutor();
    QCOMPARE(lesson.coordinator->phase(), SessionPhase::paused);
    QCOMPARE(lesson.coordinator->notice(), std::optional(notice));
    // Nothing of the drain is left running: the service is idle.
    QVERIFY(eventually([&] { return lesson.service->isQuiescentForUpdate(); }));

    QVERIFY(eventually([&] { return lesson.coordinator->canResume(); }));
    QVERIFY(lesson.coordinator->resume());
    QVERIFY(lesson.reach(SessionPhase::live));
    QCOMPARE(lesson.coordinator->notice(), std::nullopt);
    QCOMPARE(lesson.coordinator->failure(), std::nullopt);
    QCOMPARE(lesson.desk.asked, (QStringList{"create", "connect", "pause", "resume"}));
    QCOMPARE(lesson.peer.connectionCount(), 2);
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 2; }));
    QCOMPARE(lesson.shown().last(), (QStringList{"Page ten.", "第十页。"}));
    QVERIFY(lesson.keysInTheUpgrade());
}

void ClassroomLessonEndToEndTest::lessonRidesOutBriefAccountTrouble_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("service refuses connections around the token's expiry") << true;
    QTest::newRow("refresh rate limited once") << false;
}

void ClassroomLessonEndToEndTest::lessonRidesOutBriefAccountTrouble()
{
    QFETCH(bool, refused);
    Lesson lesson;
    AccountController &account = lesson.harness.account();
    lesson.peer.expect(
        Script()
            .afterFrames(2, {Action::text(finalPair("Good morning.", "早上好。", 0))})
            .afterFrames(4, {Action::text(finalPair("Page ten.", "第十页。", 600))})
            .afterFrames(6, {Action::text(finalPair("Read aloud.", "大声读。", 1200))})
            .atEndOfAudio({Action::text(FakeSonioxPeer::finishedReply()), Action::close(1000)}));
    // The refresh that finally gets through gives an access token for another hour.
    QByteArray renewed = tokens(rotatedToken, {});
    renewed.replace("2030-01-01T12:15:00.250Z", "2030-01-01T13:15:00.250Z");
    if (!refused)
        lesson.http.script("POST", path("refresh"), Reply::json(429, failure("AUTH_RATE_LIMITED")));
    lesson.http.script("POST", path("refresh"), Reply::json(200, renewed));
    lesson.nearTokenExpiry(45);
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 1; }));
    const quint64 generation = account.accountGeneration();

    // The next heartbeat needs a fresh token, and the refresh fails: for the next 30 seconds the
    // service takes no connection at all, or it asks the client to slow down.
    lesson.http.setRefusing(refused);
    lesson.clock->advance(ClassroomService::heartbeatPeriod);
    QVERIFY(eventually([&] {
        return account.phase() == AccountController::Phase::unavailable &&
               account.isQuiescentForUpdate();
    }));
    // The failed heartbeat settles and sleeps until the next one.
    drainMainExecutor();
    QVERIFY(account.isSignedIn());
    QVERIFY(lesson.service->isAvailable());
    // Captions keep coming over the speech connection meanwhile.
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 2; }));
    lesson.http.setRefusing(false);

    // The service answers again: the refresh gets through, the account is signed in once more
    // without anyone asking, and the heartbeats go on; three of them would have ended the
    // connection if the account had still counted as signed out.
    QVERIFY(lesson.heartbeatAnswered());
    QCOMPARE(account.phase(), AccountController::Phase::signedIn);
    for (int beat = 0; beat < ClassroomService::heartbeatFailureLimit; ++beat)
        QVERIFY(lesson.heartbeatAnswered());
    QCOMPARE(lesson.desk.heartbeats, 1 + ClassroomService::heartbeatFailureLimit);
    QCOMPARE(lesson.coordinator->phase(), SessionPhase::live);
    QCOMPARE(lesson.peer.connectionCount(), 1);
    QVERIFY(!lesson.peer.latest().disconnected);
    QCOMPARE(lesson.http.requests("POST", path("refresh")).size(), refused ? 1 : 2);
    // The same sign-in throughout: nothing invalidated the account.
    QCOMPARE(account.accountGeneration(), generation);
    // No sign-in notice anywhere: not on the account, not on the lesson.
    QCOMPARE(account.noticeKey(), std::nullopt);
    QCOMPARE(lesson.coordinator->notice(), std::nullopt);
    QCOMPARE(lesson.coordinator->failure(), std::nullopt);
    QCOMPARE(lesson.service->controlNotice(), std::nullopt);
    QCOMPARE(lesson.service->pendingIntent(), std::nullopt);

    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 3; }));
    QVERIFY(lesson.coordinator->end());
    QVERIFY(lesson.reach(SessionPhase::ended));
    QVERIFY(lesson.asked("finish"));
    QCOMPARE(lesson.desk.asked, (QStringList{"create", "connect", "finish"}));
    const QList<LessonRecord> records = lesson.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().status, LessonRecordStatus::completed);
    QCOMPARE(Lesson::pairs(records.first().segments),
             (QList<QStringList>{{"Good morning.", "早上好。"},
                                 {"Page ten.", "第十页。"},
                                 {"Read aloud.", "大声读。"}}));
}

void ClassroomLessonEndToEndTest::revokedRefreshEndsTheSignIn()
{
    Lesson lesson;
    AccountController &account = lesson.harness.account();
    lesson.peer.expect(
        Script().afterFrames(2, {Action::text(finalPair("Good morning.", "早上好。", 0))}));
    lesson.http.script("POST", path("refresh"), Reply::json(401, failure("DEVICE_REVOKED")));
    lesson.http.script("POST", path("logout"), Reply::json(200, statusReply("revoked")));
    lesson.nearTokenExpiry(45);
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 1; }));

    // The service withdraws this computer's login at the refresh: the sign-in ends as it always
    // has, and the lesson with it.
    lesson.clock->advance(ClassroomService::heartbeatPeriod);
    QVERIFY(eventually([&] { return account.phase() == AccountController::Phase::revoked; }));
    QVERIFY(!account.isSignedIn());
    QVERIFY(!account.identity());
    QVERIFY(!account.hasStoredSession());
    // The old token family is logged out at the service, and the account says why it ended.
    QVERIFY(lesson.harness.requestsArrive("POST", path("logout"), 1));
    QVERIFY(eventually([&] { return account.noticeKey().has_value(); }));
    QVERIFY(eventually([&] { return lesson.peer.latest().disconnected; }));
    QVERIFY(lesson.coordinator->phase() != SessionPhase::live);
    QCOMPARE(lesson.service->controlNotice(), std::optional(CaptionNotice::interrupted));
    QVERIFY(!lesson.service->isAvailable());
    QCOMPARE(lesson.desk.heartbeats, 0);
}

void ClassroomLessonEndToEndTest::vanishedClassroomDoesNotBlockTheNextLesson()
{
    Lesson lesson;
    lesson.peer.expect(
        Script()
            .afterFrames(2, {Action::text(finalPair("Good morning.", "早上好。", 0))})
            .atEndOfAudio({Action::text(FakeSonioxPeer::finishedReply()), Action::close(1000)}));
    lesson.peer.expect(
        Script()
            .afterFrames(2, {Action::text(finalPair("Page ten.", "第十页。", 0))})
            .atEndOfAudio({Action::text(FakeSonioxPeer::finishedReply()), Action::close(1000)}));
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(lesson.speak(2));
    QVERIFY(lesson.coordinator->end());
    QVERIFY(lesson.reach(SessionPhase::ended));
    QVERIFY(lesson.asked("finish"));

    // The service has since removed the finished classroom, which this computer still holds.
    lesson.desk.exists = false;
    const qsizetype readsBefore =
        lesson.http.requests("GET", QStringLiteral("/api/v1/classrooms/") + roomID).size();
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    // It was read by its identifier once, found missing and forgotten; the lesson runs in a new
    // classroom.
    QCOMPARE(lesson.http.requests("GET", QStringLiteral("/api/v1/classrooms/") + roomID).size(),
             readsBefore + 1);
    QCOMPARE(lesson.desk.asked, (QStringList{"create", "connect", "finish", "create", "connect"}));
    QCOMPARE(lesson.coordinator->failure(), std::nullopt);
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 1; }));
    QVERIFY(lesson.coordinator->end());
    QVERIFY(lesson.reach(SessionPhase::ended));
    QCOMPARE(lesson.records().size(), 2);
}

QTEST_GUILESS_MAIN(ClassroomLessonEndToEndTest)
#include "tst_classroom_lesson_end_to_end.moc"
