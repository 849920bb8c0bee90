#include "ClassroomLessonFixture.h"
#include "captions/CaptionReplies.h"
#include "captions/ConfirmedPairs.h"
#include "support/FakeSonioxPeer.h"

#include <QTest>

#include <stdexcept>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Probe = ClassroomServiceProbe;

const QString pauseIntent = QStringLiteral("pause");
const QString finishIntent = QStringLiteral("finish");

// One final pair, timed within the first frames of audio.
QByteArray finalPair(int index)
{
    return reply({Tok(QStringLiteral("Word%1.").arg(index)).at(index * 10, index * 10 + 5),
                  Tok(QStringLiteral("词%1。").arg(index)).translated()});
}

// Whether the events are texts followed by exactly one final "disconnected".
bool textsThenDisconnected(const QStringList &kinds)
{
    return kinds.size() > 1 && kinds.last() == u"disconnected" &&
           kinds.count(QStringLiteral("disconnected")) == 1;
}

// Hands the connection one pair at a time, each relayed before the next arrives.
void deliverPairs(LessonFixture &f, int count)
{
    for (int i = 0; i < count; ++i) {
        f.socket().deliverText(finalPair(i));
        drainMainExecutor();
    }
}

} // namespace

class ClassroomLessonStreamTest : public QObject
{
    Q_OBJECT
private slots:
    void drainedConnectionEndsQuietly();
    void lostConnection_data();
    void lostConnection();
    void readerThatFallsBehindEndsTheConnection();
    void orderlyEndAfterManyPairs_data();
    void orderlyEndAfterManyPairs();
    void readerThatLeftDiscardsWithoutComplaint();
    void cancelAndAccountChangeEndTheStreamQuietly_data();
    void cancelAndAccountChangeEndTheStreamQuietly();
    void invalidationEndsTheStream();

    void finishAndCancel_data();
    void finishAndCancel();
    void finishWhileAnotherCleanUpRuns();
    void aCleanUpWhoseCallerGivesUpIsOver_data();
    void aCleanUpWhoseCallerGivesUpIsOver();
    void cancelTakesTheConnectionFromADrain();
    void heartbeatFailingDuringTheDrainCountsNothing();
    void pauseAndEnd_data();
    void pauseAndEnd();
    void pauseWhileOpeningCancelsTheOpening();

    void sourceSelection_data();
    void sourceSelection();
    void aSwitchWhoseCallerGivesUpIsOver_data();
    void aSwitchWhoseCallerGivesUpIsOver();
    void resumeAfterALiveSwitchKeepsTheNewSource_data();
    void resumeAfterALiveSwitchKeepsTheNewSource();
};

void ClassroomLessonStreamTest::drainedConnectionEndsQuietly()
{
    LessonFixture f;
    QVERIFY(f.openLesson());
    f.capture().pushFrames(3);
    f.socket().deliverText(finalPair(0));
    drainMainExecutor();
    const qsizetype before = f.received.size();
    QVERIFY(before > 0);

    const auto finished = f.begin([&f] { return f.service.finish(); });
    QVERIFY(f.capture().isStopped());
    QVERIFY(!finished.isFinished());
    f.socket().deliverText(reply({Tok("Last.").at(40, 50), Tok("最后。").translated()}, true));
    f.socket().deliver(SonioxSocketMessage::closed(1000));
    QCOMPARE(outcome(finished), "ok");

    // The last words arrived, and no final event.
    QVERIFY(f.received.size() > before);
    QVERIFY(!kinds(f.received).contains("disconnected"));
    QCOMPARE(f.streamEnd, std::optional<QString>("finished"));
    QCOMPARE(f.service.notice(microphoneLesson()), std::nullopt);
    QCOMPARE(f.service.pendingIntent(), std::nullopt);
    QCOMPARE(f.service.controlNotice(), std::nullopt);
    QVERIFY(f.service.localStopped());
    QVERIFY(!Probe::hasConnection(f.service));
    QVERIFY(!Probe::hasOutput(f.service));
    QCOMPARE(Probe::cleanupOperations(f.service), 0);
    // The classroom stays bound so that the lesson can be paused, ended or reopened.
    QCOMPARE(Probe::serverClassroomID(f.service), std::optional<QString>("room-1"));
    QCOMPARE(Probe::localSessionID(f.service), std::optional(f.session));
}

void ClassroomLessonStreamTest::lostConnection_data()
{
    QTest::addColumn<QString>("pendingBefore");
    QTest::addColumn<QString>("pendingAfter");
    QTest::newRow("nothing pending") << ""
                                     << "pause";
    QTest::newRow("finish pending") << "finish"
                                    << "finish";
}

// A connection that fails hands on what it had, then one final event at the request's cursor.
void ClassroomLessonStreamTest::lostConnection()
{
    QFETCH(QString, pendingBefore);
    QFETCH(QString, pendingAfter);
    LessonFixture f;
    QVERIFY(f.openLesson());
    if (!pendingBefore.isEmpty())
        Probe::setPendingIntent(f.service, pendingBefore);
    f.capture().pushFrames(3);
    f.socket().deliverText(finalPair(0));
    f.socket().deliverText(finalPair(1));
    drainMainExecutor();
    f.stateCallbacks = 0;
    f.socket().failReceive(SonioxFailure(SonioxFailure::transport));
    drainMainExecutor();

    QVERIFY(textsThenDisconnected(kinds(f.received)));
    const CaptionEvent &last = f.received.last();
    QCOMPARE(last.cursor, 7);
    QCOMPARE(last.sessionID, f.session);
    QCOMPARE(last.connectionID, f.received.first().connectionID);
    QVERIFY(last.connectionID);
    QCOMPARE(f.streamEnd, std::optional<QString>("finished"));
    QCOMPARE(f.service.notice(microphoneLesson()),
             std::optional(CaptionNotice::networkUnavailable));
    QCOMPARE(f.service.pendingIntent(), std::optional(pendingAfter));
    QCOMPARE(f.service.controlNotice(), std::optional(CaptionNotice::controlNotificationPending));
    QVERIFY(f.service.localStopped());
    QCOMPARE(f.stateCallbacks, 1);
    // Nothing is sent by the relay itself; the next caller delivers the intent.
    QVERIFY(f.api->callsOf("notify").isEmpty());
    QVERIFY(f.capture().isStopped());
}

void ClassroomLessonStreamTest::readerThatFallsBehindEndsTheConnection()
{
    LessonFixture f;
    QCOMPARE(outcome(f.start()), "ok");
    f.api->script("create", LessonFixture::room());
    const auto opened = f.open();
    const AsyncStream<CaptionEvent> unread = jobResult(opened);
    f.capture().pushFrames(1);
    // Pair by pair, each reply's events taken together (two for the first pair, then four: the
    // new pair and the one it closes), until the stream nobody reads holds sixteen events or
    // more: the next reply's are refused.
    int pairs = 0;
    while (!f.socket().isCancelled() && pairs < 20)
        deliverPairs(f, 1), ++pairs;
    QVERIFY(pairs < 20);

    QVERIFY(f.socket().isCancelled());
    QVERIFY(f.capture().isStopped());
    QCOMPARE(f.service.notice(microphoneLesson()),
             std::optional(CaptionNotice::realServiceUnavailable));
    QCOMPARE(f.service.pendingIntent(), std::optional(pauseIntent));
    // The final event found the stream full too: the reader gets the eighteen events of five
    // replies, then the end.
    QCOMPARE(pairs, 6);
    f.consume(unread);
    QCOMPARE(f.received.size(), 18);
    QVERIFY(!kinds(f.received).contains("disconnected"));
    QCOMPARE(f.streamEnd, std::optional<QString>("finished"));
}

// The service ends in order after a lesson of many pairs: its final reply confirms every pair at
// once, two events each, and the relay hands them all on to a reader that reads as they come. A
// reader that has stopped reading still ends the connection at the next reply.
void ClassroomLessonStreamTest::orderlyEndAfterManyPairs_data()
{
    addOrderlyEndRows();
}

void ClassroomLessonStreamTest::orderlyEndAfterManyPairs()
{
    QFETCH(int, pairs);
    QFETCH(qsizetype, readerStopsAfter);
    const bool readerStops = readerStopsAfter != keepsReading;
    LessonFixture f;
    QVERIFY(f.openLesson(readerStopsAfter));
    f.capture().pushFrames(1);
    for (const QByteArray &built : pairReplies(pairs)) {
        f.socket().deliverText(built);
        drainMainExecutor();
    }
    QVERIFY(!f.socket().isCancelled());
    const qsizetype before = f.received.size();

    const auto finished = f.begin([&f] { return f.service.finish(); });
    QVERIFY(f.capture().isStopped());
    f.socket().deliverText(reply({}, true));
    f.socket().deliver(SonioxSocketMessage::closed(1000));
    QCOMPARE(outcome(finished), "ok");
    QVERIFY(!kinds(f.received).contains("disconnected"));
    if (readerStops) {
        QCOMPARE(f.received.size(), readerStopsAfter);
        QVERIFY(f.socket().isCancelled());
        QCOMPARE(f.service.notice(microphoneLesson()),
                 std::optional(CaptionNotice::realServiceUnavailable));
        QCOMPARE(f.service.pendingIntent(), std::optional(pauseIntent));
        return;
    }
    QCOMPARE(f.streamEnd, std::optional<QString>("finished"));
    QCOMPARE(f.service.notice(microphoneLesson()), std::nullopt);
    QCOMPARE(f.service.pendingIntent(), std::nullopt);
    QCOMPARE(f.service.controlNotice(), std::nullopt);
    QCOMPARE(
        finalConfirmationProblem(f.received.mid(before), pairs, f.request().nextCursor + before),
        QString());
}

void ClassroomLessonStreamTest::readerThatLeftDiscardsWithoutComplaint()
{
    LessonFixture f;
    QVERIFY(f.openLesson());
    f.reader.cancel();
    drainMainExecutor();
    f.capture().pushFrames(1);
    deliverPairs(f, 12);

    QVERIFY(!f.socket().isCancelled());
    QVERIFY(!f.service.localStopped());
    QCOMPARE(f.service.notice(microphoneLesson()), std::nullopt);
}

void ClassroomLessonStreamTest::cancelAndAccountChangeEndTheStreamQuietly_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("another account") << "account";
}

// Nothing of the relay's end handling runs for a stream that is no longer the lesson's.
void ClassroomLessonStreamTest::cancelAndAccountChangeEndTheStreamQuietly()
{
    QFETCH(QString, change);
    LessonFixture f;
    QVERIFY(f.openLesson());
    f.capture().pushFrames(2);
    f.socket().deliverText(finalPair(0));
    drainMainExecutor();
    Probe::setLastNotice(f.service, std::nullopt);
    f.stateCallbacks = 0;

    if (change == u"cancel") {
        QCOMPARE(outcome(f.begin([&f] { return f.service.cancel(); })), "ok");
        QVERIFY(f.socket().isCancelled());
        QCOMPARE(f.stateCallbacks, 1);
    } else {
        f.changeAccount();
        f.socket().deliverText(finalPair(1));
        drainMainExecutor();
        // The relay leaves the connection to whoever forgets the former account.
        QVERIFY(!f.socket().isCancelled());
    }
    QVERIFY(!kinds(f.received).contains("disconnected"));
    QCOMPARE(f.streamEnd, std::optional<QString>("finished"));
    QCOMPARE(f.service.lastNotice(), std::nullopt);
    QCOMPARE(f.service.pendingIntent(), std::nullopt);
    QCOMPARE(f.service.controlNotice(), std::nullopt);
}

void ClassroomLessonStreamTest::invalidationEndsTheStream()
{
    LessonFixture f;
    QVERIFY(f.openLesson());
    f.capture().pushFrames(2);
    f.socket().deliverText(finalPair(0));
    drainMainExecutor();

    f.changeAccount();
    f.service.invalidateIdentity();
    // The stream ends at once; the connection and the audio stop afterwards.
    QCOMPARE(f.streamEnd, std::nullopt);
    QCOMPARE(Probe::cleanupOperations(f.service), 1);
    drainMainExecutor();
    QVERIFY(!f.received.isEmpty());
    QVERIFY(!kinds(f.received).contains("disconnected"));
    QCOMPARE(f.streamEnd, std::optional<QString>("finished"));
    QVERIFY(f.socket().isCancelled());
    QVERIFY(f.capture().isStopped());
    QCOMPARE(Probe::cleanupOperations(f.service), 0);
    QCOMPARE(f.service.notice(microphoneLesson()), std::optional(CaptionNotice::interrupted));
    QCOMPARE(f.service.pendingIntent(), std::nullopt);
}

void ClassroomLessonStreamTest::finishAndCancel_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("withConnection");
    QTest::newRow("finish") << "finish" << true;
    QTest::newRow("finish without connection") << "finish" << false;
    QTest::newRow("cancel") << "cancel" << true;
    QTest::newRow("cancel without connection") << "cancel" << false;
}

void ClassroomLessonStreamTest::finishAndCancel()
{
    QFETCH(QString, operation);
    QFETCH(bool, withConnection);
    LessonFixture f;
    if (withConnection) {
        QVERIFY(f.openLesson());
    } else {
        QCOMPARE(outcome(f.start()), "ok");
        f.bind();
        Probe::setOutput(f.service, AsyncStream<CaptionEvent>());
    }
    Probe::scheduleQueries(f.service, f.generation());
    const quint64 run = Probe::run(f.service);
    const bool finish = operation == u"finish";
    f.stateCallbacks = 0;

    const auto done =
        f.begin([&f, finish] { return finish ? f.service.finish() : f.service.cancel(); });
    if (withConnection && finish) {
        // Draining: the service still has to confirm the end of the audio.
        QVERIFY(!done.isFinished());
        QCOMPARE(Probe::cleanupOperations(f.service), 1);
        f.socket().deliverText(FakeSonioxPeer::finishedReply());
        f.socket().deliver(SonioxSocketMessage::closed(1000));
    }
    QCOMPARE(outcome(done), "ok");
    QVERIFY(f.service.localStopped());
    QVERIFY(!Probe::hasConnection(f.service));
    QCOMPARE(Probe::cleanupOperations(f.service), 0);
    // A finish leaves the run and the polling; a cancel moves the run on and stops the polling.
    QCOMPARE(Probe::run(f.service), finish ? run : run + 1);
    // (With a connection up, the polling has ended by itself.)
    QCOMPARE(Probe::hasQueries(f.service), finish && !withConnection);
    // A finish without a connection leaves the stream and the callback alone.
    QCOMPARE(Probe::hasOutput(f.service), finish && !withConnection);
    QCOMPARE(f.stateCallbacks, finish && !withConnection ? 0 : 1);
    if (withConnection)
        QCOMPARE(f.streamEnd, std::optional<QString>("finished"));
    if (!f.captures.made().empty())
        QVERIFY(f.capture().isStopped());
    QCOMPARE(Probe::serverClassroomID(f.service), std::optional<QString>("room-1"));
}

void ClassroomLessonStreamTest::finishWhileAnotherCleanUpRuns()
{
    LessonFixture f;
    QVERIFY(f.openLesson());
    Probe::setCleanupOperations(f.service, 1);
    QCOMPARE(outcome(f.begin([&f] { return f.service.finish(); })), "ok");
    QVERIFY(!f.capture().isStopped());
    QVERIFY(!f.service.localStopped());
    QVERIFY(Probe::hasConnection(f.service));
    Probe::setCleanupOperations(f.service, 0);
}

void ClassroomLessonStreamTest::aCleanUpWhoseCallerGivesUpIsOver_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("wait");
    QTest::newRow("finish, stopping the audio") << "finish"
                                                << "audio";
    QTest::newRow("finish, draining the connection") << "finish"
                                                     << "drain";
    QTest::newRow("cancel, ending the connection") << "cancel"
                                                   << "connection";
    QTest::newRow("cancel, stopping the audio") << "cancel"
                                                << "audio";
}

// The coordinator gives up a drain on an interruption, an end or the drain's deadline, and with
// it whatever clean-up it was waiting for. Whichever wait that comes at, the clean-up is over;
// once the connection is dropped, the lesson may start and open again.
void ClassroomLessonStreamTest::aCleanUpWhoseCallerGivesUpIsOver()
{
    QFETCH(QString, operation);
    QFETCH(QString, wait);
    LessonFixture f;
    const bool finish = operation == u"finish";
    if (finish || wait == u"connection") {
        QVERIFY(f.openLesson());
    } else {
        // The lesson's audio is prepared; its connection is not made yet.
        QCOMPARE(outcome(f.start()), "ok");
        const AudioCaptureRequest request = *f.service.currentAudioRequest();
        QCOMPARE(outcome(f.begin([&f, request] { return f.audio.prepareLesson(request); })), "ok");
    }
    // Stopping the audio waits for the capture; draining waits for the service's last reply.
    if (wait != u"drain")
        f.capture().stopping.hold();
    const auto cleaning =
        f.begin([&f, finish] { return finish ? f.service.finish() : f.service.cancel(); });
    QVERIFY(!cleaning.isFinished());
    QCOMPARE(Probe::cleanupOperations(f.service), 1);

    cleaning.cancel();
    drainMainExecutor();
    f.capture().stopping.hold(false);
    while (f.capture().stopping.answer()) { }
    // What the coordinator does next: it drops the stream it gave up draining.
    if (finish)
        QCOMPARE(outcome(f.begin([&f] { return f.service.cancel(); })), "ok");
    QCOMPARE(outcome(cleaning), "cancelled");
    QCOMPARE(Probe::cleanupOperations(f.service), 0);
    QVERIFY(!Probe::hasConnection(f.service));
    QVERIFY(f.service.isQuiescentForUpdate());
    QCOMPARE(outcome(f.start()), "ok");
    f.api->script("create", LessonFixture::room());
    f.api->script("get", LessonFixture::room(QStringLiteral("PAUSED")));
    QCOMPARE(outcome(f.open()), "ok");
}

void ClassroomLessonStreamTest::cancelTakesTheConnectionFromADrain()
{
    LessonFixture f;
    QVERIFY(f.openLesson());
    f.capture().stopping.hold();
    const auto finished = f.begin([&f] { return f.service.finish(); });
    const auto cancelled = f.begin([&f] { return f.service.cancel(); });
    f.capture().stopping.hold(false);
    while (f.capture().stopping.answer()) { }
    QCOMPARE(outcome(finished), "ok");
    QCOMPARE(outcome(cancelled), "ok");
    QVERIFY(f.socket().isCancelled());
    QCOMPARE(Probe::cleanupOperations(f.service), 0);
    QCOMPARE(f.streamEnd, std::optional<QString>("finished"));
    QVERIFY(!kinds(f.received).contains("disconnected"));
}

// A heartbeat stopped by the drain, whose request fails only afterwards, must neither end the
// draining connection nor turn the finish the user asked for into a pause.
void ClassroomLessonStreamTest::heartbeatFailingDuringTheDrainCountsNothing()
{
    LessonFixture f;
    QVERIFY(f.openLesson());
    f.api->fallback = failure(std::runtime_error("offline"));
    // Two failed heartbeats; the third is under way when the lesson ends.
    f.clock->advance(ClassroomService::heartbeatPeriod);
    f.clock->advance(ClassroomService::heartbeatPeriod);
    f.api->hold("notify");
    f.clock->advance(ClassroomService::heartbeatPeriod);
    drainMainExecutor();
    QCOMPARE(f.api->heldCalls(), 1);
    Probe::setPendingIntent(f.service, finishIntent);

    const auto finished = f.begin([&f] { return f.service.finish(); });
    f.api->answerHeld(failure(std::runtime_error("offline")));
    drainMainExecutor();
    QVERIFY(!f.socket().isCancelled());
    QVERIFY(!finished.isFinished());
    QCOMPARE(f.service.pendingIntent(), std::optional(finishIntent));

    f.socket().deliverText(FakeSonioxPeer::finishedReply());
    f.socket().deliver(SonioxSocketMessage::closed(1000));
    QCOMPARE(outcome(finished), "ok");
    QCOMPARE(f.streamEnd, std::optional<QString>("finished"));
    QVERIFY(!kinds(f.received).contains("disconnected"));
    QCOMPARE(f.service.pendingIntent(), std::optional(finishIntent));
    QCOMPARE(f.service.lastNotice(), std::nullopt);
    f.api->hold("notify", false);
}

void ClassroomLessonStreamTest::pauseAndEnd_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("told");
    QTest::newRow("pause") << "pause"
                           << ""
                           << "pause";
    QTest::newRow("pause over a pause") << "pause"
                                        << "pause"
                                        << "pause";
    QTest::newRow("pause keeps a finish") << "pause"
                                          << "finish"
                                          << "finish";
    QTest::newRow("end") << "end"
                         << ""
                         << "finish";
    QTest::newRow("end replaces a pause") << "end"
                                          << "pause"
                                          << "finish";
}

void ClassroomLessonStreamTest::pauseAndEnd()
{
    QFETCH(QString, operation);
    QFETCH(QString, before);
    QFETCH(QString, told);
    LessonFixture f;
    QCOMPARE(outcome(f.start()), "ok");
    f.bind(before.isEmpty() ? std::nullopt : std::optional(before));
    const quint64 run = Probe::run(f.service);
    QCOMPARE(outcome(f.begin([&f, operation] {
                 return operation == u"pause" ? f.service.pauseLesson() : f.service.endLesson();
             })),
             "ok");
    const auto notified = f.api->callsOf("notify");
    QCOMPARE(notified.size(), 1);
    QCOMPARE(notified.first().intent, told);
    QCOMPARE(f.service.pendingIntent(), std::nullopt);
    // Nothing was opening: no cancel ran.
    QCOMPARE(Probe::run(f.service), run);
}

void ClassroomLessonStreamTest::pauseWhileOpeningCancelsTheOpening()
{
    LessonFixture f;
    QCOMPARE(outcome(f.start()), "ok");
    f.api->script("create", LessonFixture::room());
    f.api->hold("issue");
    const auto opened = f.open();
    QVERIFY(!f.service.isQuiescentForUpdate());
    const auto paused = f.begin([&f] { return f.service.pauseLesson(); });
    f.api->releaseHeld();
    QCOMPARE(outcome(paused), "ok");
    QCOMPARE(outcome(opened), "cancelled");
    QVERIFY(f.capture().isStopped());
    QVERIFY(!Probe::hasConnection(f.service));
    // The opening that was dropped still told its new classroom to finish; the pause came first
    // and a finish is never replaced by it.
    QStringList told;
    for (const auto &call : f.api->callsOf("notify"))
        told << call.intent;
    QCOMPARE(told, (QStringList{"pause", "finish"}));
    QCOMPARE(f.service.pendingIntent(), std::nullopt);
}

void ClassroomLessonStreamTest::sourceSelection_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("selected");

    QTest::newRow("live: switched") << "live"
                                    << "ok" << true;
    QTest::newRow("paused: checked") << "paused"
                                     << "ok" << true;
    QTest::newRow("the source already in use") << "same"
                                               << "ok" << false;
    QTest::newRow("gate closed") << "gate closed"
                                 << "audio:captureBusy" << false;
    QTest::newRow("another selection runs") << "switching"
                                            << "audio:captureBusy" << false;
    QTest::newRow("no lesson admitted") << "not admitted"
                                        << "audio:captureBusy" << false;
    QTest::newRow("paused: headset unplugged") << "unplugged"
                                               << "audio:deviceUnavailable" << false;
    QTest::newRow("the lesson ends during the check") << "gate closes"
                                                      << "cancelled" << false;
}

void ClassroomLessonStreamTest::sourceSelection()
{
    QFETCH(QString, situation);
    QFETCH(QString, result);
    QFETCH(bool, selected);
    LessonFixture f;
    bool gate = situation != u"gate closed";
    f.service.setCanSwitchAudio([&gate] { return gate; });
    if (situation == u"live")
        QVERIFY(f.openLesson());
    else if (situation != u"not admitted")
        QCOMPARE(outcome(f.start()), "ok");
    AudioCaptureRequest chosen{LessonInput::microphone, headset};
    if (situation == u"same")
        chosen = *f.service.currentAudioRequest();
    else if (situation == u"switching")
        Probe::setSourceSwitching(f.service, true);
    else if (situation == u"unplugged")
        f.catalog.list = {deskMicrophone}, f.catalog.change();
    else if (situation == u"gate closes")
        f.captures.script = [](FakeAudioCapture &probe, int) { probe.permission.hold(); };
    const qsizetype backEnds = qsizetype(f.captures.made().size());

    const auto selecting = f.begin([&f, chosen] { return f.service.selectAudioSource(chosen); });
    if (situation == u"gate closes") {
        QVERIFY(f.service.sourceSwitching());
        gate = false;
        f.capture().permission.hold(false);
        f.capture().permission.answer();
    }
    QCOMPARE(outcome(selecting), result);
    QCOMPARE(f.service.sourceSwitching(), situation == u"switching");
    QCOMPARE(f.service.selectedAudioRequest() == chosen, selected);
    if (selected)
        QCOMPARE(f.service.currentAudioRequest(), std::optional(chosen));
    if (situation == u"live")
        QCOMPARE(f.capture().startedWith(), std::optional(chosen));
    // Refusals come before any audio work.
    if (result == u"audio:captureBusy" || situation == u"same")
        QCOMPARE(qsizetype(f.captures.made().size()), backEnds);
    Probe::setSourceSwitching(f.service, false);
}

void ClassroomLessonStreamTest::aSwitchWhoseCallerGivesUpIsOver_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("wait");
    QTest::newRow("live: asking for the new source's permission") << true << "permission";
    QTest::newRow("live: stopping the old source") << true << "old stop";
    QTest::newRow("live: starting the new source") << true << "start";
    QTest::newRow("paused: asking for the permission") << false << "permission";
    QTest::newRow("paused: stopping the probe") << false << "probe stop";
}

// The classroom screen gives up its switch on every pause, end or interruption. Whichever wait of
// the switch that comes at, the switch is over, and the next choice of source goes ahead.
void ClassroomLessonStreamTest::aSwitchWhoseCallerGivesUpIsOver()
{
    QFETCH(bool, live);
    QFETCH(QString, wait);
    LessonFixture f;
    f.service.setCanSwitchAudio([] { return true; });
    if (live)
        QVERIFY(f.openLesson());
    else
        QCOMPARE(outcome(f.start()), "ok");
    if (wait == u"old stop")
        f.capture().stopping.hold();
    f.captures.script = [wait](FakeAudioCapture &capture, int) {
        if (wait == u"permission")
            capture.permission.hold();
        else if (wait == u"start")
            capture.starting.hold();
        else if (wait == u"probe stop")
            capture.stopping.hold();
    };
    const AudioCaptureRequest chosen{LessonInput::microphone, headset};
    const auto selecting = f.begin([&f, chosen] { return f.service.selectAudioSource(chosen); });
    QVERIFY(!selecting.isFinished());
    QVERIFY(f.service.sourceSwitching());

    selecting.cancel();
    drainMainExecutor();
    // The waits that a cancellation does not interrupt come to their end.
    f.captures.script = {};
    for (const auto &capture : f.captures.made()) {
        for (ScriptedOperation *operation :
             {&capture->permission, &capture->starting, &capture->stopping}) {
            operation->hold(false);
            while (operation->answer()) { }
        }
    }
    QCOMPARE(outcome(selecting), "cancelled");
    QVERIFY(!f.service.sourceSwitching());
    QCOMPARE(f.service.selectedAudioRequest(), std::nullopt);
    // A live lesson's stream goes as the coordinator drops it; the paused lesson's next choice
    // is checked.
    if (live)
        QCOMPARE(outcome(f.begin([&f] { return f.service.cancel(); })), "ok");
    const AudioCaptureRequest next{LessonInput::systemAudio, std::nullopt};
    QCOMPARE(outcome(f.begin([&f, next] { return f.service.selectAudioSource(next); })), "ok");
    QCOMPARE(f.service.selectedAudioRequest(), std::optional(next));
}

void ClassroomLessonStreamTest::resumeAfterALiveSwitchKeepsTheNewSource_data()
{
    QTest::addColumn<bool>("gateClosesDuringTheSwitch");
    QTest::newRow("the switch completes") << false;
    // The switch is refused after the capture has moved: the capture keeps the new source, and
    // so does the next opening.
    QTest::newRow("the lesson pauses during the switch") << true;
}

void ClassroomLessonStreamTest::resumeAfterALiveSwitchKeepsTheNewSource()
{
    QFETCH(bool, gateClosesDuringTheSwitch);
    LessonFixture f;
    bool gate = true;
    f.service.setCanSwitchAudio([&gate] { return gate; });
    QVERIFY(f.openLesson());
    const AudioCaptureRequest chosen{LessonInput::microphone, headset};
    // The new source's capture waits for its start, so the lesson can pause meanwhile.
    f.captures.script = [](FakeAudioCapture &capture, int) { capture.starting.hold(); };
    const auto selecting = f.begin([&f, chosen] { return f.service.selectAudioSource(chosen); });
    if (gateClosesDuringTheSwitch)
        gate = false;
    f.captures.script = {};
    f.capture().starting.hold(false);
    f.capture().starting.answer();
    QCOMPARE(outcome(selecting), gateClosesDuringTheSwitch ? "cancelled" : "ok");
    QCOMPARE(f.capture().startedWith(), std::optional(chosen));
    QCOMPARE(f.service.selectedAudioRequest(), std::optional(chosen));

    // The lesson pauses and resumes: the resumption prepares the source now in use.
    QCOMPARE(outcome(f.begin([&f] { return f.service.finish(); })), "pending");
    f.socket().deliverText(FakeSonioxPeer::finishedReply());
    f.socket().deliver(SonioxSocketMessage::closed(1000));
    drainMainExecutor();
    f.api->script("get", LessonFixture::room(QStringLiteral("PAUSED")));
    const auto resumed = f.open();
    QCOMPARE(outcome(resumed), "ok");
    QCOMPARE(f.capture().startedWith(), std::optional(chosen));
}

QTEST_GUILESS_MAIN(ClassroomLessonStreamTest)
#include "tst_classroom_lesson_stream.moc"
