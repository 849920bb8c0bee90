// ctest-labels: tls
#include "CaptionReplies.h"

#include "audio/SyntheticBuffer.h"
#include "support/ConvertingAudioCapture.h"
#include "support/EventWait.h"
#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"
#include "support/FakeSonioxPeer.h"
#include "support/InMemoryLessonRecordStore.h"
#include "support/JobResult.h"
#include "support/ScriptedCredentialProvider.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestSonioxCredential.h"

#include "audio/AudioInputController.h"
#include "captions/QtSonioxWebSocket.h"
#include "captions/SonioxClassroomService.h"
#include "lesson/SessionCoordinator.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QDateTime>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <memory>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Action = FakeSonioxPeer::Action;
using Script = FakeSonioxPeer::Script;

const AudioInputDevice microphone{QStringLiteral("mic-1"), QStringLiteral("Desk microphone")};

// Network and main-thread work take real time; product deadlines only pass when a test moves the
// manual clock.
bool eventually(const std::function<bool()> &condition)
{
    return waitUntil(condition);
}

// One pair of final tokens: source text timed in the connection's audio, and its translation.
QByteArray finalPair(const QString &source, const QString &translation, double startMs,
                     bool finished = false)
{
    return reply({Tok(source).at(startMs, startMs + 400), Tok(translation).translated()}, finished);
}

// A whole lesson as the application would run it against the direct service: the session
// coordinator, the direct classroom service, caption connections over the real WebSocket
// transport to the fake speech service, the audio controller on a fake capture back end, and the
// in-memory record store. Everything runs on the main thread with one manual clock.
struct Lesson
{
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeSonioxPeer peer;
    FakeDeviceCatalog catalog;
    FakeCaptureFactory captures;
    std::unique_ptr<AudioInputController> audio;
    std::shared_ptr<ScriptedCredentialProvider> provider;
    QStringList lines;
    std::shared_ptr<SonioxClassroomService> service;
    std::shared_ptr<InMemoryLessonRecordStore> store =
        std::make_shared<InMemoryLessonRecordStore>();
    std::shared_ptr<SessionCoordinator> coordinator;
    std::weak_ptr<QtSonioxWebSocket> latestSocket;
    // The back ends made when the lesson captures through the real conversion, in order.
    std::vector<std::shared_ptr<ConvertingAudioCapture>> converting;

    // `convertingCaptures`: the capture back ends convert played buffers with the application's
    // own pipeline and resampler instead of taking frames as the test pushes them.
    explicit Lesson(qint64 maxDuration = 3600, bool convertingCaptures = false)
    {
        catalog.list = {microphone};
        catalog.defaultInput = microphone.uid;
        AudioInputController::CaptureFactory makeCapture = captures.factory();
        if (convertingCaptures) {
            makeCapture = [this]() -> std::shared_ptr<AudioCapturing> {
                return converting.emplace_back(std::make_shared<ConvertingAudioCapture>());
            };
        }
        audio = std::make_unique<AudioInputController>(
            catalog, std::move(makeCapture), [] { return true; }, 10, *clock);
        provider = std::make_shared<ScriptedCredentialProvider>(credential(maxDuration));
        const QStringList endpoints{peer.endpointText()};
        ManualClock &socketClock = *clock;
        service = std::make_shared<SonioxClassroomService>(
            *audio, provider,
            [this, &socketClock, endpoints] {
                const auto socket = std::make_shared<QtSonioxWebSocket>(
                    mainExecutor(), socketClock, endpoints,
                    TestCertificateAuthority::shared().clientConfiguration());
                latestSocket = socket;
                return socket;
            },
            mainExecutor(), clock,
            WallClock([] { return QDateTime::fromSecsSinceEpoch(1772352000, Qt::UTC); }),
            [this](const QString &line) { lines << line; });
        coordinator = SessionCoordinator::create(
            service, service, clock, store, [] { return Date{800'000'000}; },
            [] { return std::optional<QString>(QStringLiteral("user-1")); });
    }

    ~Lesson()
    {
        coordinator->end();
        eventually([this] {
            return coordinator->phase() == SessionPhase::ended ||
                   coordinator->phase() == SessionPhase::saveFailed;
        });
        clock->advance(10);
        eventually([this] { return !peer.connectionCount() || peer.latest().disconnected; });
        coordinator.reset();
        service.reset();
        MainExecutor::instance().drain();
        audio.reset();
        MainExecutor::instance().drain();
    }

    // A new credential for the local peer, as the service issues one for every connection. The
    // peer is admitted by the list the test hands to the credential and the transport; the
    // application's list of endpoints stays as it is.
    SonioxCredential credential(qint64 maxDuration = 3600) const
    {
        return testSonioxCredential(maxDuration, clock->now(), peer.endpointText(),
                                    {peer.endpointText()});
    }

    static LessonConfiguration configuration()
    {
        LessonConfiguration configuration;
        configuration.input = LessonInput::microphone;
        configuration.microphone = MicrophoneSelection::device(microphone.uid);
        configuration.microphoneSnapshot = microphone;
        return configuration;
    }

    bool reach(SessionPhase phase)
    {
        return eventually([&] { return coordinator->phase() == phase; });
    }

    // Pushes frames from the capture and waits until the service has received them all.
    bool speak(int frames)
    {
        const qint64 before = peer.latest().frames;
        captures.last().pushFrames(frames);
        return eventually([&] { return peer.latest().frames == before + frames; });
    }

    // (source, translation) of every segment, in order.
    static QList<QStringList> pairs(const QList<CaptionSegment> &segments)
    {
        QList<QStringList> list;
        for (const CaptionSegment &segment : segments)
            list << QStringList{segment.source, segment.translation};
        return list;
    }

    // Bytes the latest connection has sent that the network has not taken yet.
    qint64 unsentBytes() const
    {
        const auto socket = latestSocket.lock();
        if (!socket)
            return 0;
        return jobResult(spawn(mainExecutor(), [socket] { return socket->writeBacklog(); }));
    }

    QList<QStringList> shown() const { return pairs(coordinator->visibleSegments()); }

    std::optional<LessonRecord> record() const
    {
        const QList<LessonRecord> stored = store->storedRecords();
        if (stored.size() != 1)
            return std::nullopt;
        return stored.first();
    }
};

} // namespace

class SonioxLessonEndToEndTest : public QObject
{
    Q_OBJECT
private slots:
    void lessonRunsFromStartToSavedRecord();
    void faults_data();
    void faults();
    void stalledNetworkReconnects();
    void lastWordsOfAStretchAreSent_data();
    void lastWordsOfAStretchAreSent();
};

void SonioxLessonEndToEndTest::lessonRunsFromStartToSavedRecord()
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
    const FakeSonioxPeer::Conversation &first = lesson.peer.conversation(0);
    QVERIFY(first.startMessage);
    QCOMPARE(first.startMessage->value("api_key").toString(), testSonioxKey);
    QCOMPARE(first.startMessage->value("sample_rate").toInt(), 16000);

    // Provisional text shows, then the final pair replaces it.
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown() == QList<QStringList>{{"Good", ""}}; }));
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] {
        return lesson.shown() == QList<QStringList>{{"Good morning.", "早上好。"}};
    }));

    // A pause drains the connection: the end of the audio goes out and the service's last
    // words arrive before the lesson rests.
    QVERIFY(lesson.coordinator->pause());
    QVERIFY(lesson.reach(SessionPhase::paused));
    QVERIFY(first.endOfAudio);
    QVERIFY(first.protocolErrors.isEmpty());
    QCOMPARE(first.frames, 4);
    QCOMPARE(lesson.coordinator->notice(), std::nullopt);
    QCOMPARE(lesson.shown(),
             (QList<QStringList>{{"Good morning.", "早上好。"}, {"Sit down.", "请坐。"}}));
    QVERIFY(eventually([&] { return lesson.lines.size() == 3; }));
    QVERIFY(lesson.lines.last().endsWith(
        ", completion=finished, frames=4, samples=1280, gaps=0, dropped=0"));

    // A resume opens a new connection, with a credential of its own, whose audio starts again
    // from its first frame.
    lesson.provider->issued = lesson.credential();
    QVERIFY(lesson.coordinator->resume());
    QVERIFY(lesson.reach(SessionPhase::live));
    QCOMPARE(lesson.peer.connectionCount(), 2);
    QVERIFY(lesson.speak(3));
    QVERIFY(eventually([&] { return lesson.shown().size() == 3; }));

    QVERIFY(lesson.coordinator->end());
    QVERIFY(lesson.reach(SessionPhase::ended));
    const FakeSonioxPeer::Conversation &second = lesson.peer.conversation(1);
    QVERIFY(second.endOfAudio);
    QVERIFY(second.protocolErrors.isEmpty());
    const std::optional<LessonRecord> record = lesson.record();
    QVERIFY(record);
    QCOMPARE(record->status, LessonRecordStatus::completed);
    QCOMPARE(Lesson::pairs(record->segments), (QList<QStringList>{{"Good morning.", "早上好。"},
                                                                  {"Sit down.", "请坐。"},
                                                                  {"Page ten.", "第十页。"}}));
    QCOMPARE(lesson.coordinator->completionNotice(), std::nullopt);
}

Q_DECLARE_METATYPE(Script)

void SonioxLessonEndToEndTest::faults_data()
{
    QTest::addColumn<Script>("script");
    // "streaming": the fault comes while the lesson is live; "end" and "pause": when the lesson
    // ends or pauses; "limit": the credential's stream time runs out.
    QTest::addColumn<QString>("when");
    QTest::addColumn<CaptionNotice>("notice");
    // Whether the test lets the connection's finishing allowance pass.
    QTest::addColumn<bool>("deadline");

    const auto confirmed = [] {
        return Script().afterFrames(2, {Action::text(finalPair("Good morning.", "早上好。", 0)),
                                        Action::text(reply({Tok("And", false)}))});
    };
    QTest::newRow("error reply, then close")
        << confirmed().afterFrames(
               4, {Action::text(FakeSonioxPeer::errorReply(402)), Action::close(1000)})
        << "streaming" << CaptionNotice::realServiceUnavailable << false;
    QTest::newRow("session time used up")
        << confirmed().afterFrames(
               4, {Action::text(FakeSonioxPeer::errorReply(413, "max_duration_reached"))})
        << "streaming" << CaptionNotice::qaStreamLimitReached << false;
    QTest::newRow("close without a reply")
        << confirmed().afterFrames(4, {Action::close(1000)}) << "streaming"
        << CaptionNotice::networkUnavailable << false;
    QTest::newRow("abnormal close") << confirmed().afterFrames(4, {Action::close(1011)})
                                    << "streaming" << CaptionNotice::networkUnavailable << false;
    QTest::newRow("dropped connection")
        << confirmed().afterFrames(4, {Action::drop()}) << "streaming"
        << CaptionNotice::networkUnavailable << false;
    QTest::newRow("reply over the limit")
        << confirmed().afterFrames(4, {Action::text(FakeSonioxPeer::oversizedReply())})
        << "streaming" << CaptionNotice::realServiceUnavailable << false;
    QTest::newRow("malformed reply")
        << confirmed().afterFrames(4, {Action::text(FakeSonioxPeer::malformedReply())})
        << "streaming" << CaptionNotice::realServiceUnavailable << false;
    QTest::newRow("final reply before the end of the audio")
        << confirmed().afterFrames(4, {Action::text(FakeSonioxPeer::finishedReply())})
        << "streaming" << CaptionNotice::networkUnavailable << false;
    QTest::newRow("end closed without the final reply")
        << confirmed().atEndOfAudio({Action::close(1000)}) << "end"
        << CaptionNotice::networkUnavailable << false;
    QTest::newRow("end never answered")
        << confirmed().atEndOfAudio({}) << "end" << CaptionNotice::finishTimedOut << true;
    QTest::newRow("pause never answered")
        << confirmed().atEndOfAudio({}) << "pause" << CaptionNotice::finishTimedOut << true;
    QTest::newRow("stream time of the credential used up")
        << confirmed() << "limit" << CaptionNotice::qaStreamLimitReached << false;
}

// Whatever ends the connection, the lesson keeps the text the service had confirmed, shows the
// notice of the cause, and its record is saved as interrupted with exactly that text.
void SonioxLessonEndToEndTest::faults()
{
    QFETCH(Script, script);
    QFETCH(QString, when);
    QFETCH(CaptionNotice, notice);
    QFETCH(bool, deadline);

    Lesson lesson(when == "limit" ? 1 : 3600);
    lesson.peer.expect(script);
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] {
        return lesson.shown() == QList<QStringList>{{"Good morning.", "早上好。"}, {"And", ""}};
    }));

    if (when == "streaming") {
        lesson.captures.last().pushFrames(2);
        QVERIFY(eventually([&] { return lesson.coordinator->phase() != SessionPhase::live; }));
        QCOMPARE(lesson.coordinator->notice(), std::optional(notice));
        QVERIFY(lesson.coordinator->end());
    } else if (when == "limit") {
        lesson.clock->advance(1.05);
        QVERIFY(eventually([&] { return lesson.coordinator->phase() != SessionPhase::live; }));
        QCOMPARE(lesson.coordinator->notice(), std::optional(notice));
        QVERIFY(lesson.coordinator->end());
    } else if (when == "pause") {
        // The drain of a pause that the service never finishes runs out of time: the lesson
        // rests paused with what was confirmed and says that the last words may be missing.
        QVERIFY(lesson.coordinator->pause());
        QVERIFY(eventually([&] { return lesson.peer.latest().endOfAudio; }));
        lesson.clock->advance(5.05);
        QVERIFY(lesson.reach(SessionPhase::paused));
        QCOMPARE(lesson.shown(), (QList<QStringList>{{"Good morning.", "早上好。"}}));
        QCOMPARE(lesson.coordinator->notice(), std::optional(notice));
        QVERIFY(lesson.coordinator->end());
    } else {
        QVERIFY(lesson.coordinator->end());
        QVERIFY(eventually([&] { return lesson.peer.latest().endOfAudio; }));
        // The connection allows the service five seconds to finish.
        if (deadline)
            lesson.clock->advance(5.05);
    }
    QVERIFY(lesson.reach(SessionPhase::ended));
    QCOMPARE(lesson.coordinator->completionNotice(), std::optional(notice));
    const std::optional<LessonRecord> record = lesson.record();
    QVERIFY(record);
    QCOMPARE(record->status, LessonRecordStatus::interrupted);
    QCOMPARE(Lesson::pairs(record->segments), (QList<QStringList>{{"Good morning.", "早上好。"}}));
    QVERIFY(lesson.peer.latest().protocolErrors.isEmpty());
}

// A network that stops taking the audio mid-lesson (the service stops reading its socket for
// five seconds) is a lost network: the connection ends as a dropped one does, the lesson keeps its
// confirmed captions and waits to reconnect, and a resume goes live on a new connection.
void SonioxLessonEndToEndTest::stalledNetworkReconnects()
{
    Lesson lesson;
    lesson.peer.expect(
        Script()
            .afterFrames(2, {Action::text(finalPair("Good morning.", "早上好。", 0))})
            .afterFrames(3, {Action::stopReading()}));
    lesson.peer.expect(
        Script().afterFrames(2, {Action::text(finalPair("Page ten.", "第十页。", 0))}));
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    QVERIFY(lesson.speak(3));
    QVERIFY(eventually([&] { return lesson.shown().size() == 1; }));

    // More audio than the loopback connection's buffers can hold (a few megabytes while the
    // peer reads nothing): the client's sends back up and one stays unsent.
    lesson.captures.last().pushFrames(10000);
    const auto backedUp = [&] {
        return lesson.unsentBytes() > 0 &&
               !QTest::qWaitFor([&] { return lesson.unsentBytes() == 0; }, 300);
    };
    QVERIFY(eventually(backedUp));
    QCOMPARE(lesson.coordinator->phase(), SessionPhase::live);
    // The stall lasts five seconds; the connection gives up on it after a quarter of one.
    lesson.clock->advance(0.3);
    QVERIFY(lesson.reach(SessionPhase::reconnecting));
    QCOMPARE(lesson.coordinator->notice(), std::optional(CaptionNotice::networkUnavailable));
    for (int step = 0; step < 47; ++step)
        lesson.clock->advance(0.1);
    QCOMPARE(lesson.coordinator->phase(), SessionPhase::reconnecting);
    QCOMPARE(lesson.shown(), (QList<QStringList>{{"Good morning.", "早上好。"}}));
    lesson.peer.server().resumeReading();

    lesson.provider->issued = lesson.credential();
    QVERIFY(lesson.coordinator->resume());
    QVERIFY(lesson.reach(SessionPhase::live));
    QCOMPARE(lesson.peer.connectionCount(), 2);
    QCOMPARE(lesson.coordinator->notice(), std::nullopt);
    QVERIFY(lesson.speak(2));
    QVERIFY(eventually([&] { return lesson.shown().size() == 2; }));
    QVERIFY(lesson.peer.latest().protocolErrors.isEmpty());

    QVERIFY(lesson.coordinator->end());
    QVERIFY(lesson.reach(SessionPhase::ended));
    const std::optional<LessonRecord> record = lesson.record();
    QVERIFY(record);
    QCOMPARE(record->status, LessonRecordStatus::interrupted);
    QCOMPARE(Lesson::pairs(record->segments),
             (QList<QStringList>{{"Good morning.", "早上好。"}, {"Page ten.", "第十页。"}}));
}

namespace {

// Plays `inputFrames` of stereo audio at `rate` in buffers of 1024 frames: silence, and a 1 kHz
// tone over the last 40 ms, so that the end of the signal is recognisable in the last frame.
void playStretch(ConvertingAudioCapture &capture, double rate, qint64 inputFrames)
{
    const PCMFormat stereo{rate, 2, PCMFormat::SampleFormat::float32, true};
    const qint64 toneFrom = inputFrames - qint64(rate * 0.04);
    for (qint64 start = 0; start < inputFrames; start += 1024) {
        const test::SyntheticBuffer buffer(
            stereo, std::min<qint64>(1024, inputFrames - start), [&](qint64 frame, int) {
                const qint64 at = start + frame;
                return at < toneFrom ? 0.0 : 0.5 * std::sin(2 * M_PI * 1000 * double(at) / rate);
            });
        capture.play(buffer.view());
    }
}

// The root mean square of a frame's samples, in full scale.
double rmsOf(const QByteArray &frame)
{
    double sum = 0;
    const qsizetype samples = frame.size() / 2;
    for (qsizetype i = 0; i < samples; ++i) {
        const double value = qFromLittleEndian<qint16>(frame.constData() + 2 * i) / 32768.0;
        sum += value * value;
    }
    return samples ? std::sqrt(sum / double(samples)) : 0;
}

} // namespace

void SonioxLessonEndToEndTest::lastWordsOfAStretchAreSent_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<double>("rate");
    QTest::addColumn<qint64>("inputFrames");
    // The frame rule over the whole input: floor(floor(n × 16000 / rate) / 320) frames.
    QTest::addColumn<int>("expectedFrames");
    // 25600 frames at 48 kHz: 8533 samples at 16 kHz, 26 frames (213 samples left over).
    QTest::newRow("pause, 48 kHz") << "pause" << 48000.0 << qint64(25600) << 26;
    // 24052 frames at 44.1 kHz: 8726 samples at 16 kHz, 27 frames (86 samples left over).
    QTest::newRow("end, 44.1 kHz") << "end" << 44100.0 << qint64(24052) << 27;
    QTest::newRow("source switch, 48 kHz") << "switch" << 48000.0 << qint64(25600) << 26;
}

// When a stretch of speech ends (a pause, the end, a switch of the audio source), the resampler's
// last milliseconds still reach the service: it receives every frame the frame rule makes of the
// whole input before the end of the audio, and the last of them holds the end of the signal.
void SonioxLessonEndToEndTest::lastWordsOfAStretchAreSent()
{
    QFETCH(QString, when);
    QFETCH(double, rate);
    QFETCH(qint64, inputFrames);
    QFETCH(int, expectedFrames);

    Lesson lesson(3600, true);
    lesson.peer.expect(Script().atEndOfAudio(
        {Action::text(FakeSonioxPeer::finishedReply()), Action::close(1000)}));
    QVERIFY(lesson.coordinator->start(Lesson::configuration()));
    QVERIFY(lesson.reach(SessionPhase::live));
    const FakeSonioxPeer::Conversation &conversation = lesson.peer.conversation(0);
    playStretch(*lesson.converting.back(), rate, inputFrames);
    // Everything the resampler lets out while the input runs has been sent; its filter still
    // holds the last milliseconds, which complete the last frame only when it is flushed.
    QVERIFY(eventually([&] { return conversation.frames == expectedFrames - 1; }));

    int totalFrames = expectedFrames;
    if (when == "switch") {
        const qsizetype before = qsizetype(lesson.converting.size());
        auto switching = spawn(mainExecutor(), [&lesson] {
            return lesson.audio->switchLessonSource(
                AudioCaptureRequest{LessonInput::systemAudio, std::nullopt});
        });
        QVERIFY(eventually([&] { return switching.isFinished(); }));
        jobResult(switching);
        QCOMPARE(qsizetype(lesson.converting.size()), before + 1);
        QVERIFY(lesson.converting[before - 1]->isStopped());
        // The old source's whole stretch arrives, and the new source's frames follow it.
        QVERIFY(eventually([&] { return conversation.frames == expectedFrames; }));
        QVERIFY(!conversation.endOfAudio);
        playStretch(*lesson.converting.back(), rate, inputFrames);
        totalFrames = 2 * expectedFrames;
    }

    if (when == "pause") {
        QVERIFY(lesson.coordinator->pause());
        QVERIFY(lesson.reach(SessionPhase::paused));
    } else {
        QVERIFY(lesson.coordinator->end());
        QVERIFY(lesson.reach(SessionPhase::ended));
    }
    QVERIFY(conversation.endOfAudio);
    QCOMPARE(conversation.frames, qint64(totalFrames));
    QCOMPARE(conversation.audioBytes, qint64(totalFrames) * 640);
    QVERIFY(conversation.protocolErrors.isEmpty());
    // The tone at the end of the stretch fills the last frame.
    QVERIFY2(rmsOf(conversation.lastFrame) > 0.25,
             qPrintable(QString::number(rmsOf(conversation.lastFrame))));
    QCOMPARE(lesson.coordinator->notice(), std::nullopt);
    if (when != "pause")
        QCOMPARE(lesson.coordinator->completionNotice(), std::nullopt);
}

QTEST_GUILESS_MAIN(SonioxLessonEndToEndTest)
#include "tst_soniox_lesson_end_to_end.moc"
