/*
 * Drives the classroom caption service through whole lessons on scripted back ends and checks the
 * events, log lines and notices that come out. Harness puts the service, the audio controller and
 * a reader on one main executor and a manual clock, so a test decides when frames, socket replies,
 * provider answers and time arrive. Frames pushed into the fake capture come out as messages on
 * the scripted socket, and replies delivered there come back as events in `received`, with
 * `streamEnd` telling how the stream ended. outcome() turns a job into a short word that a table
 * row can hold. An opening has to come before socket() or capture() is used, since both hand out
 * the latest object made.
 */
#include "CaptionReplies.h"
#include "ConfirmedPairs.h"

#include "support/DrainMainExecutor.h"
#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"
#include "support/JobResult.h"
#include "support/ReadStreamInto.h"
#include "support/ScriptedCredentialProvider.h"
#include "support/ScriptedSonioxSocket.h"
#include "support/TestSonioxCredential.h"

#include "audio/AudioInputController.h"
#include "audio/AudioInputFailure.h"
#include "captions/SonioxClassroomService.h"
#include "captions/SonioxControlWait.h"
#include "captions/SonioxFailure.h"
#include "lesson/LessonControlWait.h"
#include "support/UuidText.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QDateTime>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The harness lists this same device in its catalog and makes it the default input, so a lesson
// that selects it by uid names a device that exists.
const AudioInputDevice microphone{QStringLiteral("mic-1"), QStringLiteral("Desk microphone")};

// The default target is the one the admission table accepts. Tests that are not about languages
// rely on it, because with French the service would refuse the opening before reaching what they
// check.
LessonConfiguration lesson(LessonLanguage target = LessonLanguage::simplifiedChinese)
{
    LessonConfiguration configuration;
    configuration.input = LessonInput::microphone;
    configuration.microphone = MicrophoneSelection::device(microphone.uid);
    configuration.microphoneSnapshot = microphone;
    configuration.targetLanguage = target;
    return configuration;
}

// `nextCursor` is where the numbering of the stream's events begins. Tests pass 7 rather than 0
// when they check cursors, so that a cursor left at its default would show.
CaptionStreamRequest streamRequest(qint64 nextCursor = 0)
{
    CaptionStreamRequest request = captionRequest(nextCursor);
    request.configuration = lesson();
    return request;
}

// How a job ended: "ok", or the name of what it threw.
template <class T>
QString outcome(const JobHandle<T> &job)
{
    // The job's value is dropped, since only the way it ended matters here. The two lesson
    // exceptions get branches of their own in front of the general ones, so that their details
    // reach the text.
    try {
        jobResult(job);
        return QStringLiteral("ok");
    } catch (const LessonStartFailure &failure) {
        return QStringLiteral("start:%1").arg(storedString(failure.value()));
    } catch (const LessonControlWait &wait) {
        // A wait without a figure and a wait of zero seconds stay distinct: an empty optional
        // gives "wait", a stored 0 gives "wait:0".
        return wait.retryAfterSeconds ? QStringLiteral("wait:%1").arg(*wait.retryAfterSeconds)
                                      : QStringLiteral("wait");
    } catch (const std::logic_error &) {
        // A job read before it has finished lands here, so a test that expects "ok" fails with
        // "pending" instead of hanging.
        return QStringLiteral("pending");
    } catch (...) {
        // Whatever else was thrown still becomes a word, so an unexpected type shows up as a
        // failed comparison with the row's name beside it.
        return QStringLiteral("other");
    }
}

// The service on the main executor and a manual clock, with the audio controller on fake capture
// back ends, a scripted credential provider and scripted sockets, and a consumer that reads the
// stream open() hands out.
struct Harness
{
    // Shared with the service and lent by reference to the audio controller, so one advance()
    // moves the time of both.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeDeviceCatalog catalog;
    FakeCaptureFactory captures;
    std::unique_ptr<AudioInputController> audio;
    // Stays null when the harness is built without a provider, which is how the tests make the
    // service unavailable.
    std::shared_ptr<ScriptedCredentialProvider> provider;
    // Shared ownership keeps each socket readable after the service has let go of it, so a test
    // can still ask what was sent and whether it was cancelled.
    std::vector<std::shared_ptr<ScriptedSonioxSocket>> sockets;
    // Runs on every new socket before the service uses it.
    std::function<void(ScriptedSonioxSocket &)> socketScript;
    // Every line the service logs, in order. Tests compare it whole or look at the last entry.
    QStringList lines;
    std::unique_ptr<SonioxClassroomService> service;

    QList<CaptionEvent> received;
    // Empty as long as the stream is open, and also when the reader stopped early. "finished"
    // stands for an orderly end and "failed" for a stream that threw.
    std::optional<QString> streamEnd;
    // Holds the reading job. A second consume() puts its own job in this place.
    JobHandle<void> consumer;

    // `maxDuration` is in seconds and goes into the issued credential, from where it limits the
    // length of the stream.
    explicit Harness(bool withProvider = true, qint64 maxDuration = 3600)
    {
        catalog.list = {microphone};
        catalog.defaultInput = microphone.uid;
        audio = std::make_unique<AudioInputController>(
            catalog, captures.factory(), [] { return true; }, 10, *clock);
        if (withProvider)
            provider =
                std::make_shared<ScriptedCredentialProvider>(testSonioxCredential(maxDuration));
        // The callbacks capture `this`, so the harness must stay at one address while the service
        // lives. The wall clock stands still at 2026-03-01T08:00:00Z while the manual clock moves,
        // so durations in these tests come from the manual clock alone.
        service = std::make_unique<SonioxClassroomService>(
            *audio, provider,
            [this] {
                sockets.push_back(std::make_shared<ScriptedSonioxSocket>());
                // The script runs before the socket is returned, so a failure it sets up already
                // meets the first attempt to open.
                if (socketScript)
                    socketScript(*sockets.back());
                return sockets.back();
            },
            mainExecutor(), clock,
            WallClock([] { return QDateTime::fromSecsSinceEpoch(1772352000, Qt::UTC); }),
            [this](const QString &line) { lines << line; });
    }

    ~Harness()
    {
        // An opening may still be suspended in the provider. Holding is turned off before the
        // loop, so that a call arriving while the waiting ones are answered is not held in its
        // turn.
        if (provider) {
            provider->operation.hold(false);
            while (provider->operation.answer()) { }
        }
        // Teardown goes from the user to the used: the connection is cancelled, then the service
        // goes, then the audio controller it refers to. The drains in between let queued work run
        // while the objects it may touch still exist.
        jobResult(spawn(mainExecutor(), [this] { return service->cancel(); }));
        drainMainExecutor();
        service.reset();
        drainMainExecutor();
        audio.reset();
        drainMainExecutor();
    }

    template <class Operation>
    auto run(Operation operation)
    {
        // The operation is captured by value, so callers can pass a temporary lambda. The drain
        // takes the job as far as it gets without further input, and the handle returned may
        // therefore be unfinished, as when finish() waits for the service's confirmation.
        auto job = spawn(mainExecutor(), [this, operation] { return operation(*service); });
        drainMainExecutor();
        return job;
    }

    JobHandle<AsyncStream<CaptionEvent>> open(CaptionStreamRequest request = streamRequest())
    {
        return run([request](SonioxClassroomService &s) { return s.open(request); });
    }

    // Opens, reads the stream as consume() reads it and checks the opening succeeded.
    bool openAndConsume(CaptionStreamRequest request = streamRequest(),
                        qsizetype stopAfter = keepsReading)
    {
        // An opening that is still pending gives false and fails the caller's QVERIFY. One that
        // ended with an exception throws it again from jobResult() instead.
        const auto opened = open(request);
        if (!opened.isFinished())
            return false;
        consume(jobResult(opened), stopAfter);
        return true;
    }

    // Reads the stream until it ends; or, once `stopAfter` events have been received in all,
    // stops reading and leaves the rest waiting, as a reader that hangs.
    void consume(AsyncStream<CaptionEvent> stream, qsizetype stopAfter = keepsReading)
    {
        // Reading runs as a job of its own beside the service, as a real consumer would, and takes
        // events during each later drain. The stream is captured by value, so the caller's copy
        // may go.
        consumer = spawn(mainExecutor(), [this, stream, stopAfter]() -> Task<void> {
            try {
                Task<bool> reading = readStreamInto(stream, received, std::size_t(stopAfter));
                const bool ended = co_await std::move(reading);
                // False means the reader stopped at its limit with the stream still open, so no
                // end is recorded.
                if (ended)
                    streamEnd = QStringLiteral("finished");
            } catch (...) {
                // The exception is turned into a word here, so it shows in a comparison and does
                // not stay unread in the job.
                streamEnd = QStringLiteral("failed");
            }
        });
        drainMainExecutor();
    }

    // back() on an empty vector is undefined, so this is valid only once an opening has asked for
    // a socket. After a second opening it means the newer one.
    ScriptedSonioxSocket &socket() { return *sockets.back(); }
    FakeAudioCapture &capture() { return captures.last(); }

    // The connection's ID in the lower-case form that the summary line prints.
    QString connectionText() const { return UuidText::lower(provider->issued->connectionID()); }
};

// Flattens events to "language:text" so that a whole sequence compares as one list. An event with
// empty text stays visible, as "translation:" with nothing after the colon.
QStringList texts(const QList<CaptionEvent> &events)
{
    QStringList list;
    for (const CaptionEvent &event : events) {
        if (const auto *text = std::get_if<CaptionEvent::Text>(&event.payload))
            list << QStringLiteral("%1:%2").arg(storedString(text->language), text->text);
        else
            list << QStringLiteral("disconnected");
    }
    return list;
}

} // namespace

// Every test that runs the service builds a Harness of its own, so no connection, clock reading or
// notice passes from one test or row to the next.
class SonioxClassroomServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void admission_data();
    void admission();
    void translations_data();
    void translations();
    void relaysPairedCaptionsAndReportsTheirFirstTexts();
    void finishWaitsForTheServiceAndReportsTheConnection();
    void finishOfAConnectionNeverConfigured();
    void finishWithoutConnectionOnlyStopsTheAudio();
    void cancelEndsTheStreamWithoutSummary();
    void secondOpenIsRefused();
    void failedOpenings_data();
    void failedOpenings();
    void streamLimitEndsWithOneDisconnection();
    void consumerFallingBehindEndsTheConnection();
    void orderlyEndAfterManyPairs_data();
    void orderlyEndAfterManyPairs();
};

void SonioxClassroomServiceTest::admission_data()
{
    QTest::addColumn<bool>("withProvider");
    QTest::addColumn<LessonLanguage>("target");
    QTest::addColumn<QString>("started");

    // The last column holds the word outcome() gives for start(); a refused row must give the same
    // word for open().
    QTest::newRow("English to Chinese") << true << LessonLanguage::simplifiedChinese << "ok";
    QTest::newRow("English to French")
        << true << LessonLanguage::french << "start:unsupportedLanguage";
    QTest::newRow("no provider") << false << LessonLanguage::simplifiedChinese
                                 << "start:realServiceUnavailable";
    // Without a provider nothing can run, whatever the languages.
    QTest::newRow("no provider, French")
        << false << LessonLanguage::french << "start:realServiceUnavailable";
}

void SonioxClassroomServiceTest::admission()
{
    QFETCH(bool, withProvider);
    QFETCH(LessonLanguage, target);
    QFETCH(QString, started);

    Harness harness(withProvider);
    // Availability depends on the provider alone: the French row with a provider is available and
    // yet refuses to start.
    QCOMPARE(harness.service->isAvailable(), withProvider);
    const LessonConfiguration configuration = lesson(target);
    QCOMPARE(outcome(harness.run([configuration](SonioxClassroomService &s) {
                 return s.start(configuration, testSessionID());
             })),
             started);

    // Opening runs the same admission before any audio is prepared.
    CaptionStreamRequest request = streamRequest();
    // The request gets the row's configuration, since streamRequest() would bring the accepted
    // language pair with it.
    request.configuration = configuration;
    const QString opened = outcome(harness.open(request));
    if (started == "ok")
        QCOMPARE(opened, QStringLiteral("ok"));
    else
        QCOMPARE(opened, started);
    // Says two things at once: an accepted opening made a capture, and a refused one never got as
    // far as making one.
    QCOMPARE(harness.captures.made().empty(), started != "ok");

    // The service is used only through open(): the plain stream ends at once.
    const AsyncStream<CaptionEvent> plain = harness.service->events(request);
    harness.consume(plain);
    QCOMPARE(harness.streamEnd, std::optional<QString>("finished"));
    QVERIFY(harness.received.isEmpty());
}

// QtTest stores column values by their meta type, and std::exception_ptr needs this declaration
// before the table below can use it as a column.
Q_DECLARE_METATYPE(std::exception_ptr)

void SonioxClassroomServiceTest::translations_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QString>("startFailure");
    QTest::addColumn<QString>("notice");

    // `error` is taken as `auto` to keep its concrete type. Passed as a base class, it would be
    // sliced by make_exception_ptr and would match none of the specific translations.
    const auto row = [](const char *name, auto error, const char *start, const char *notice) {
        QTest::newRow(name) << std::make_exception_ptr(error) << start << notice;
    };
    // A start failure passes through unchanged as a reason for not starting, but as a notice
    // during the lesson it becomes the general one.
    row("start failure", LessonStartFailure(LessonStartFailure::quotaExhausted), "quotaExhausted",
        "realServiceUnavailable");
    // Three different audio causes share one start failure: microphone permission, system
    // permission and a required restart all read as denied permission.
    row("microphone permission", AudioInputFailure(AudioInputFailure::microphonePermission),
        "audioPermissionDenied", "realServiceUnavailable");
    row("system permission", AudioInputFailure(AudioInputFailure::systemPermission),
        "audioPermissionDenied", "realServiceUnavailable");
    row("restart required", AudioInputFailure(AudioInputFailure::restartRequired),
        "audioPermissionDenied", "realServiceUnavailable");
    row("device gone", AudioInputFailure(AudioInputFailure::deviceUnavailable),
        "audioDeviceUnavailable", "realServiceUnavailable");
    row("transport", SonioxFailure(SonioxFailure::transport), "networkUnavailable",
        "networkUnavailable");
    row("early close", SonioxFailure(SonioxFailure::earlyClose), "networkUnavailable",
        "networkUnavailable");
    // The moment decides the wording: a timeout while starting is a network problem, while as a
    // caption notice it says that finishing took too long.
    row("timeout", SonioxFailure(SonioxFailure::timeout), "networkUnavailable", "finishTimedOut");
    row("unsupported language", SonioxFailure(SonioxFailure::unsupportedLanguage),
        "unsupportedLanguage", "unsupportedLanguage");
    row("control waiting", SonioxFailure(SonioxFailure::controlWaiting), "controlPlaneWaiting",
        "controlPlaneWaiting");
    // The session limit has a meaning only for a running stream, so it has a notice of its own but
    // falls back to the general reason at a start.
    row("session limit", SonioxFailure(SonioxFailure::sessionLimit), "realServiceUnavailable",
        "qaStreamLimitReached");
    row("invalid audio", SonioxFailure(SonioxFailure::invalidPCM), "realServiceUnavailable",
        "realServiceUnavailable");
    row("authentication", SonioxFailure(SonioxFailure::authentication), "realServiceUnavailable",
        "realServiceUnavailable");
    // An exception of a foreign type must still give a defined answer on both sides.
    row("anything else", std::runtime_error("boom"), "realServiceUnavailable",
        "realServiceUnavailable");
}

void SonioxClassroomServiceTest::translations()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(QString, startFailure);
    QFETCH(QString, notice);

    // Both translations are called on the class and take only the exception, so no service or
    // harness is needed here.
    QCOMPARE(storedString(SonioxClassroomService::startFailure(error).value()), startFailure);
    QCOMPARE(storedString(SonioxClassroomService::captionNotice(error)), notice);
}

void SonioxClassroomServiceTest::relaysPairedCaptionsAndReportsTheirFirstTexts()
{
    Harness harness;
    QVERIFY(harness.openAndConsume());
    // The start message went out first, then the capture started.
    QCOMPARE(harness.socket().sent.size(), 1);
    // Each frame becomes one message: the start message and three frames make the four counted
    // below.
    harness.capture().pushFrames(3);
    drainMainExecutor();
    QCOMPARE(harness.socket().sent.size(), 4);

    // The two steps of the clock give the figures in the log: 0.5 s is 500 ms for the first source
    // text, and 0.5 + 0.25 s is 750 ms for the first translation.
    harness.clock->advance(0.5);
    harness.socket().deliverText(reply({Tok("Hello", false)}));
    drainMainExecutor();
    harness.clock->advance(0.25);
    harness.socket().deliverText(reply({Tok("Hello world.").at(0, 800)}));
    harness.socket().deliverText(reply({Tok("你好世界。").translated()}));
    drainMainExecutor();

    // The first two replies give two events each, the still empty translation included, and the
    // third gives only the translation it brought: 2 + 2 + 1 = 5.
    QCOMPARE(texts(harness.received),
             QStringList({"source:Hello", "translation:", "source:Hello world.",
                          "translation:", "translation:你好世界。"}));
    for (const CaptionEvent &event : std::as_const(harness.received)) {
        QCOMPARE(event.sessionID, testSessionID());
        QCOMPARE(event.connectionID,
                 std::optional<QUuid>(harness.provider->issued->connectionID()));
    }
    // One line per side, at its first text, in milliseconds since the opening; an empty side
    // reports nothing.
    QCOMPARE(harness.lines, QStringList({"Soniox QA: first=source, sinceOpenMs=500",
                                         "Soniox QA: first=translation, sinceOpenMs=750"}));
    // Captions alone do not end the stream; it stays open until finish(), cancel() or a failure.
    QVERIFY(!harness.streamEnd);
}

void SonioxClassroomServiceTest::finishWaitsForTheServiceAndReportsTheConnection()
{
    Harness harness;
    QVERIFY(harness.openAndConsume());
    harness.capture().pushFrames(5);
    harness.socket().deliverText(reply({Tok("Hi.").at(0, 300)}));
    drainMainExecutor();

    // The job is kept and not read at once, because finish() cannot complete before the replies
    // delivered further down.
    auto finished = harness.run([](SonioxClassroomService &s) { return s.finish(); });
    // The audio stopped, the end of the audio went out, and the service has yet to confirm.
    QVERIFY(harness.capture().isStopped());
    QCOMPARE(harness.socket().sent.last(), SonioxSocketMessage::textFrame(QString()));
    QVERIFY(!finished.isFinished());

    // The flag marks the service's final reply. The normal WebSocket close, code 1000, follows it,
    // and only after both is finish() expected to be done.
    harness.socket().deliverText(reply({Tok("Hi.").at(0, 300), Tok("嗨。").translated()}, true));
    harness.socket().deliver(SonioxSocketMessage::closed(1000));
    QCOMPARE(outcome(finished), QStringLiteral("ok"));
    QCOMPARE(harness.streamEnd, std::optional<QString>("finished"));
    // An orderly end leaves no notice standing for the lesson.
    QCOMPARE(harness.service->notice(lesson()), std::nullopt);
    // The summary counts what was captured: five frames with 1600 samples are 320 samples a frame.
    // It is the last line because the first-text lines come before it.
    QCOMPARE(
        harness.lines.last(),
        QStringLiteral("Soniox QA: connection=%1, completion=finished, frames=5, samples=1600, "
                       "gaps=0, dropped=0")
            .arg(harness.connectionText()));

    // The service is idle again: a new opening gets a new connection.
    QCOMPARE(outcome(harness.open()), QStringLiteral("ok"));
    // QCOMPARE wants both sides of one type, hence the cast to the vector's size type.
    QCOMPARE(harness.sockets.size(), size_t(2));
}

void SonioxClassroomServiceTest::finishOfAConnectionNeverConfigured()
{
    Harness harness;
    // Holding the provider stops the opening before it has a credential, so that finish() arrives
    // in the middle of it.
    harness.provider->operation.hold();
    auto opened = harness.open();
    auto finished = harness.run([](SonioxClassroomService &s) { return s.finish(); });
    // The credential comes only now, after finish() was asked for, and must not bring the opening
    // back to life.
    harness.provider->operation.answer();
    drainMainExecutor();

    QCOMPARE(outcome(finished), QStringLiteral("ok"));
    QCOMPARE(outcome(opened), QStringLiteral("start:realServiceUnavailable"));
    QCOMPARE(harness.lines,
             QStringList({"Soniox QA: connection=unconfigured, completion=cancelled, "
                          "frames=0, samples=0, gaps=0, dropped=0"}));
    // A socket had been made for the opening, but no URL was ever opened on it. That is why the
    // summary says "unconfigured" and counts no frames.
    QVERIFY(harness.socket().openedURLs.isEmpty());
}

void SonioxClassroomServiceTest::finishWithoutConnectionOnlyStopsTheAudio()
{
    Harness harness;
    const LessonConfiguration configuration = lesson();
    // The wrapping coroutine awaits start() and drops its result, which leaves a job of void for
    // outcome().
    QCOMPARE(outcome(harness.run([configuration](SonioxClassroomService &s) -> Task<void> {
                 co_await s.start(configuration, testSessionID());
             })),
             QStringLiteral("ok"));
    const AudioCaptureRequest capture{configuration.input, configuration.microphoneSnapshot};
    // The audio is prepared on the controller directly, without open(), so the service has audio
    // to stop but no connection. Capturing by reference is fine here, as the job is read within
    // the same statement.
    QCOMPARE(
        outcome(spawn(mainExecutor(),
                      [&]() -> Task<void> { co_await harness.audio->prepareLesson(capture); })),
        QStringLiteral("ok"));
    QVERIFY(harness.audio->lessonPrepared());

    QCOMPARE(outcome(harness.run([](SonioxClassroomService &s) { return s.finish(); })),
             QStringLiteral("ok"));
    // finish() still has to release the prepared audio when there is nothing to close. No socket
    // is made for it and no summary is logged.
    QVERIFY(!harness.audio->lessonPrepared());
    QVERIFY(harness.sockets.empty());
    QVERIFY(harness.lines.isEmpty());
}

void SonioxClassroomServiceTest::cancelEndsTheStreamWithoutSummary()
{
    Harness harness;
    QVERIFY(harness.openAndConsume());
    harness.capture().pushFrames(2);
    drainMainExecutor();

    QCOMPARE(outcome(harness.run([](SonioxClassroomService &s) { return s.cancel(); })),
             QStringLiteral("ok"));
    // Unlike finish(), cancel() does not wait for the service: the job is done without any reply
    // having been delivered.
    QVERIFY(harness.socket().isCancelled());
    QVERIFY(harness.capture().isStopped());
    // Only that the stream ended is checked, not whether it ended as finished or failed.
    QVERIFY(harness.streamEnd);
    // Gives a summary that was logged late the chance to appear before the list is checked. No
    // captions were delivered, so there are no first-text lines in it either.
    drainMainExecutor();
    QVERIFY(harness.lines.isEmpty());
    QCOMPARE(outcome(harness.open()), QStringLiteral("ok"));
}

void SonioxClassroomServiceTest::secondOpenIsRefused()
{
    Harness harness;
    QVERIFY(harness.openAndConsume());
    // The refusal must leave the running connection untouched: no second socket, no cancellation,
    // and the next frame still goes out, as the second message after the start message.
    QCOMPARE(outcome(harness.open()), QStringLiteral("start:realServiceUnavailable"));
    QCOMPARE(harness.sockets.size(), size_t(1));
    QVERIFY(!harness.socket().isCancelled());
    harness.capture().pushFrames(1);
    drainMainExecutor();
    QCOMPARE(harness.socket().sent.size(), 2);
}

void SonioxClassroomServiceTest::failedOpenings_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("opened");

    // A negative wait is raised to zero, so a caller never gets a retry time in the past; -5 comes
    // out as "wait:0".
    QTest::newRow("wait order with a negative figure") << "wait -5"
                                                       << "wait:0";
    QTest::newRow("wait order without a figure") << "wait"
                                                 << "wait";
    QTest::newRow("provider refuses") << "invalidCredential"
                                      << "start:realServiceUnavailable";
    QTest::newRow("socket cannot open") << "transport"
                                        << "start:networkUnavailable";
    QTest::newRow("no permission") << "permission"
                                   << "start:audioPermissionDenied";
    // The capture's own failure stands in place of the connection's transport failure.
    QTest::newRow("capture cannot start") << "capture"
                                          << "start:audioDeviceUnavailable";
}

void SonioxClassroomServiceTest::failedOpenings()
{
    QFETCH(QString, fault);
    QFETCH(QString, opened);

    Harness harness;
    // failNext() spends itself on one call, which is why the second opening below finds the
    // provider working without any reset.
    if (fault == "wait -5")
        harness.provider->operation.failNext(SonioxControlWait(-5));
    else if (fault == "wait")
        harness.provider->operation.failNext(SonioxControlWait());
    else if (fault == "invalidCredential")
        harness.provider->operation.failNext(SonioxFailure(SonioxFailure::invalidCredential));
    // The script runs for each new capture, so unlike the provider's single failure it would hit
    // the second opening too; it is cleared before that.
    harness.captures.script = [fault](FakeAudioCapture &capture, int) {
        if (fault == "permission")
            capture.permission.failNext(AudioInputFailure(AudioInputFailure::microphonePermission));
        else if (fault == "capture")
            capture.starting.failNext(AudioInputFailure(AudioInputFailure::deviceUnavailable));
    };
    if (fault == "transport") {
        harness.socketScript = [](ScriptedSonioxSocket &socket) {
            socket.openOperation.failNext(SonioxFailure(SonioxFailure::transport));
        };
    }
    QCOMPARE(outcome(harness.open()), opened);
    // For a missing permission nothing is asked about a socket. In all other rows one had been
    // made, and the failed opening must have cancelled it.
    if (fault != "permission") {
        QVERIFY(!harness.sockets.empty());
        QVERIFY(harness.socket().isCancelled());
    }
    // Nothing of the failed opening stays behind: the next one runs.
    harness.provider->issued = testSonioxCredential();
    harness.captures.script = {};
    harness.socketScript = {};
    QVERIFY(harness.openAndConsume());
}

void SonioxClassroomServiceTest::streamLimitEndsWithOneDisconnection()
{
    // A limit of 60 s lets the test cross it with two small steps of the clock.
    Harness harness(true, 60);
    QVERIFY(harness.openAndConsume(streamRequest(7)));
    harness.capture().pushFrames(2);
    harness.socket().deliverText(reply({Tok("Hello.").at(0, 300)}));
    drainMainExecutor();
    const qsizetype before = harness.received.size();

    // 59.9 s is still inside the limit, and the further 0.15 s makes 60.05 s, just past it. The
    // two checks pin the limit from both sides.
    harness.clock->advance(59.9);
    QCOMPARE(harness.service->notice(lesson()), std::nullopt);
    harness.clock->advance(0.15);
    QCOMPARE(harness.service->notice(lesson()), std::optional(CaptionNotice::qaStreamLimitReached));
    // Exactly one more event: the disconnection, with no captions repeated before it.
    QCOMPARE(harness.received.size(), before + 1);
    const CaptionEvent &last = harness.received.last();
    QVERIFY(std::holds_alternative<CaptionEvent::Disconnected>(last.payload));
    // The disconnection carries the cursor the request came with. It belongs to no caption, so
    // pair, paragraph and time of receipt stay empty.
    QCOMPARE(last.cursor, 7);
    QCOMPARE(last.generation, testGenerationID());
    QCOMPARE(last.connectionID, std::optional<QUuid>(harness.provider->issued->connectionID()));
    QVERIFY(!last.pair && !last.paragraph && !last.receivedAt);
    QCOMPARE(harness.streamEnd, std::optional<QString>("finished"));
    QVERIFY(harness.capture().isStopped());

    // A new lesson start clears the standing notice.
    const LessonConfiguration configuration = lesson();
    QCOMPARE(outcome(harness.run([configuration](SonioxClassroomService &s) {
                 return s.start(configuration, testSessionID());
             })),
             QStringLiteral("ok"));
    QCOMPARE(harness.service->notice(lesson()), std::nullopt);
}

void SonioxClassroomServiceTest::consumerFallingBehindEndsTheConnection()
{
    Harness harness;
    const auto opened = harness.open();
    // The stream is kept but not read, so its events pile up inside it until consume() is called
    // near the end.
    const AsyncStream<CaptionEvent> unread = jobResult(opened);
    harness.capture().pushFrames(1);
    // Nine pairs in one reply: eighteen events, more than the stream keeps for a consumer that
    // reads none, taken together as one reply's events.
    const QList<QByteArray> replies = pairReplies(10, 9);
    harness.socket().deliverText(replies[0]);
    drainMainExecutor();
    // One reply may overfill the stream, because its events are taken in together; being over the
    // limit does not yet end the connection.
    QCOMPARE(harness.service->notice(lesson()), std::nullopt);
    QVERIFY(!harness.socket().isCancelled());

    // The next reply finds them all still unread.
    harness.socket().deliverText(replies[1]);
    drainMainExecutor();
    QCOMPARE(harness.service->notice(lesson()),
             std::optional(CaptionNotice::realServiceUnavailable));
    QVERIFY(harness.socket().isCancelled());
    QVERIFY(harness.capture().isStopped());
    harness.consume(unread);
    // What was waiting when the connection ended is still handed over: the 18 events of the first
    // reply. Nothing of the second reply arrives, and no disconnection event either.
    QCOMPARE(harness.received.size(), 18);
    for (const CaptionEvent &event : std::as_const(harness.received))
        QVERIFY(std::holds_alternative<CaptionEvent::Text>(event.payload));
    QCOMPARE(harness.streamEnd, std::optional<QString>("finished"));
}

// The service ends in order after a lesson of many pairs: its final reply confirms every pair at
// once, two events each, and the relay hands them all on to a reader that reads as they come. A
// reader that has stopped reading still ends the connection at the next reply.
void SonioxClassroomServiceTest::orderlyEndAfterManyPairs_data()
{
    // The rows have to supply the columns `pairs`, an int, and `readerStopsAfter`, a qsizetype,
    // since the test fetches them by these names and types.
    addOrderlyEndRows();
}

void SonioxClassroomServiceTest::orderlyEndAfterManyPairs()
{
    QFETCH(int, pairs);
    QFETCH(qsizetype, readerStopsAfter);
    // `keepsReading` stands for a reader without a limit; any other value is the number of events
    // after which it stops.
    const bool readerStops = readerStopsAfter != keepsReading;
    Harness harness;
    QVERIFY(harness.openAndConsume(streamRequest(7), readerStopsAfter));
    harness.capture().pushFrames(1);
    // Draining after each reply lets a reading consumer empty the stream before the next one
    // comes, so only a stopped reader can fall behind.
    for (const QByteArray &built : pairReplies(pairs)) {
        harness.socket().deliverText(built);
        drainMainExecutor();
    }
    QVERIFY(!harness.socket().isCancelled());
    // Marks where the events of the final reply begin. Numbering started at 7, so with 20 events
    // received so far the next must carry cursor 27.
    const qsizetype before = harness.received.size();

    auto finished = harness.run([](SonioxClassroomService &s) { return s.finish(); });
    QVERIFY(harness.capture().isStopped());
    // The final reply brings no text of its own, so whatever events follow it confirm pairs
    // already sent.
    harness.socket().deliverText(reply({}, true));
    harness.socket().deliver(SonioxSocketMessage::closed(1000));
    QCOMPARE(outcome(finished), QStringLiteral("ok"));
    for (const CaptionEvent &event : std::as_const(harness.received))
        QVERIFY(std::holds_alternative<CaptionEvent::Text>(event.payload));
    // finish() still reports "ok" when the reader had stopped; the trouble shows in the cancelled
    // socket and the notice. The reader never reaches the end of the stream, so the checks after
    // this branch do not apply to it.
    if (readerStops) {
        QCOMPARE(harness.received.size(), readerStopsAfter);
        QVERIFY(harness.socket().isCancelled());
        QCOMPARE(harness.service->notice(lesson()),
                 std::optional(CaptionNotice::realServiceUnavailable));
        return;
    }
    QCOMPARE(harness.streamEnd, std::optional<QString>("finished"));
    QCOMPARE(harness.service->notice(lesson()), std::nullopt);
    QVERIFY(harness.lines.last().contains(QStringLiteral("completion=finished")));
    // The helper names the first thing wrong as text, so an empty string is the passing result and
    // a failure prints its reason.
    QCOMPARE(finalConfirmationProblem(harness.received.mid(before), pairs, 7 + before), QString());
}

// The tests need an event loop but no windows, so the main function is built on QCoreApplication.
// The moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(SonioxClassroomServiceTest)
#include "tst_soniox_classroom_service.moc"
