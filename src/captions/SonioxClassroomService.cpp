/*
 * Runs a lesson's captions over one speech connection at a time, joining the audio controller, the
 * connection and the reader of the caption events. open() prepares the audio, builds the
 * connection and spawns relay(), which passes events on batch by batch until they end or the
 * reader falls behind. finish() and cancel() end the connection first, then wait for the relay,
 * then release the run. Connection, relay handle and output are cleared only under a stamp from
 * m_runs, so a late call of an old run leaves a newer one alone. Failures become a
 * LessonStartFailure or LessonControlWait while opening, and a notice with a Disconnected event
 * afterwards.
 */
#include "captions/SonioxClassroomService.h"

#include "audio/AudioInputController.h"
#include "audio/AudioInputFailure.h"
#include "captions/SonioxCaptionConnection.h"
#include "captions/SonioxCompletion.h"
#include "captions/SonioxControlWait.h"
#include "captions/SonioxFailure.h"
#include "lesson/LessonControlWait.h"
#include "support/UuidText.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/StreamBuffering.h"
#include "support/async/YieldResult.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace tarvex {

namespace {

void writeToStandardOutput(const QString &line)
{
    // The length passed on is that of the UTF-8 bytes, not of the characters, so text outside
    // ASCII is written whole. The flush shows the line at once even when standard output is a
    // buffered pipe.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// prepare() and open() both build their request here, so the capture that is started matches the
// one that was prepared.
AudioCaptureRequest audioRequest(const LessonConfiguration &configuration)
{
    return AudioCaptureRequest{configuration.input, configuration.microphoneSnapshot};
}

// A required restart counts as a permission matter, so startFailure() reports it as
// audioPermissionDenied and not as a device fault.
bool permissionFailure(const AudioInputFailure &failure)
{
    return failure == AudioInputFailure::microphonePermission ||
           failure == AudioInputFailure::systemPermission ||
           failure == AudioInputFailure::restartRequired;
}

// A wait order keeps its figure, never below 0; any other failure is translated, the capture's
// own failure taking the place of the transport failure it caused.
std::exception_ptr translateOpeningFailure(std::exception_ptr error,
                                           std::optional<AudioInputFailure> audioFailure)
{
    if (const std::optional<SonioxControlWait> wait = errorAs<SonioxControlWait>(error)) {
        // An order of -5 seconds becomes 0, 30 stays 30, and an order without a figure stays
        // without one.
        std::optional<qint64> seconds = wait->retryAfterSeconds;
        if (seconds)
            seconds = std::max<qint64>(*seconds, 0);
        return std::make_exception_ptr(LessonControlWait(seconds));
    }
    // The capture's failure must be put in before the translation: a transport failure caused by
    // microphonePermission then gives audioPermissionDenied, where it would otherwise give
    // networkUnavailable.
    if (audioFailure)
        error = std::make_exception_ptr(*audioFailure);
    return std::make_exception_ptr(SonioxClassroomService::startFailure(error));
}

// Everything the connection has given and the relay not yet taken: its events of one reply come
// together, so they are handed on together.
Task<std::optional<std::vector<CaptionEvent>>> nextEvents(AsyncStream<CaptionEvent> events)
{
    co_return co_await events.nextBatch();
}

} // namespace

// Members are initialised in the order the class declares them, not in the order of this list.
// m_isAvailable reads the parameter that m_provider moves from, so it must stay declared ahead of
// m_provider. An empty diagnostics sink is replaced by standard output, so m_diagnostics can be
// called without a check.
SonioxClassroomService::SonioxClassroomService(AudioInputController &audio,
                                               std::shared_ptr<SonioxCredentialProviding> provider,
                                               SocketFactory makeSocket,
                                               Executor &connectionExecutor,
                                               std::shared_ptr<Clock> clock, WallClock wallClock,
                                               DiagnosticSink diagnostics, QObject *parent)
    : QObject(parent), m_isAvailable(provider != nullptr), m_audio(audio),
      m_provider(std::move(provider)), m_makeSocket(std::move(makeSocket)),
      m_connectionExecutor(connectionExecutor), m_clock(std::move(clock)),
      m_wallClock(std::move(wallClock)),
      m_diagnostics(diagnostics ? std::move(diagnostics) : DiagnosticSink(writeToStandardOutput)),
      m_runs(mainExecutor()), m_jobs(mainExecutor())
{ }

SonioxClassroomService::~SonioxClassroomService() = default;

// The provider is checked first, so a service without one reports realServiceUnavailable whatever
// the languages are. Only English into Simplified Chinese passes.
void SonioxClassroomService::admit(const LessonConfiguration &configuration) const
{
    if (!m_provider)
        throw LessonStartFailure(LessonStartFailure::realServiceUnavailable);
    if (configuration.sourceLanguage != LessonLanguage::english ||
        configuration.targetLanguage != LessonLanguage::simplifiedChinese)
        throw LessonStartFailure(LessonStartFailure::unsupportedLanguage);
}

Task<void> SonioxClassroomService::start(LessonConfiguration configuration, QUuid)
{
    // Cleared before the admission check, so a refused start does not leave the previous lesson's
    // notice standing. No connection is made here; that is left to open().
    m_lastNotice.reset();
    admit(configuration);
    co_return;
}

// The configuration is taken by reference across a suspension, so the caller must keep it alive
// until the task ends; open() does so by holding the request in its own frame.
Task<void> SonioxClassroomService::prepare(const LessonConfiguration &configuration)
{
    admit(configuration);
    const Outcome<void> prepared =
        co_await attempt(m_audio.prepareLesson(audioRequest(configuration)));
    if (prepared.failed())
        throw startFailure(prepared.error());
}

std::optional<CaptionNotice> SonioxClassroomService::notice(const LessonConfiguration &) const
{
    return m_lastNotice;
}

// Gives a stream that has already ended, since captions are delivered only through the stream
// returned by open().
AsyncStream<CaptionEvent> SonioxClassroomService::events(const CaptionStreamRequest &)
{
    AsyncStream<CaptionEvent> stream;
    stream.finish();
    return stream;
}

Task<AsyncStream<CaptionEvent>> SonioxClassroomService::open(CaptionStreamRequest request)
{
    // A run that has not been released blocks the next opening, which is why each way of ending a
    // run goes through release().
    if (m_connection || !m_provider)
        throw LessonStartFailure(LessonStartFailure::realServiceUnavailable);
    m_lastNotice.reset();
    co_await prepare(request.configuration);
    // Checked before the socket and connection exist, so a cancelled opening has no connection to
    // wind down at this point.
    if (co_await isCancelled())
        throw CancellationError();

    const AudioCaptureRequest capture = audioRequest(request.configuration);
    // The connection holds both callbacks and may call them after the controller is destroyed; the
    // QPointer then reads null. Starting fails in that case, while stopping does nothing, because
    // StopAudio must never fail.
    const QPointer<AudioInputController> audio(&m_audio);
    // The captures live in the function object and not in the coroutine it starts, so the function
    // must be kept until its task has ended.
    SonioxCaptionConnection::StartAudio startAudio =
        [audio, capture]() -> Task<AsyncStream<AudioPCMFrame>> {
        if (!audio)
            throw AudioInputFailure(AudioInputFailure::startFailed);
        co_return co_await audio->startLesson(capture);
    };
    SonioxCaptionConnection::StopAudio stopAudio = [audio]() -> Task<void> {
        if (audio)
            co_await audio->stopLesson();
    };
    const Connection connection = std::make_shared<SonioxCaptionConnection>(
        request, m_provider, m_makeSocket(), std::move(startAudio), std::move(stopAudio),
        m_connectionExecutor, m_clock, m_wallClock);
    m_connection = connection;
    // The advance comes before the stamp: it makes stamps of earlier runs stale, and one taken
    // ahead of it would be stale itself.
    m_runs.advance();
    const AsyncScope::Stamp run = m_runs.stamp();
    // A full buffer refuses new events instead of discarding older ones, and relay() takes a
    // refusal as the end of the run, so the reader never sees a gap in the middle of the captions.
    const AsyncStream<CaptionEvent> output(StreamBuffering::bufferingOldest(eventBuffer));
    m_output = output;
    const double openedAt = m_clock->now();
    // Spawned before the connection is started so that a reader is arranged for its first events;
    // the connection ends itself when too many wait undelivered. The handle is kept so that
    // finish(), cancel() and abandonOpening() can wait for the relay's last step.
    m_bridge = m_jobs.spawn([this, connection, output, request, run, openedAt]() -> Task<void> {
        Task<void> relaying = relay(connection, output, request, run, openedAt);
        co_await std::move(relaying);
    });

    // Calls whose arguments are copies of named values are made before they are awaited (see
    // the toolchain note at Task).
    Task<void> starting = startConnection(connection, run);
    const Outcome<void> started = co_await attempt(std::move(starting));
    if (started.hasValue())
        co_return output;
    Task<std::exception_ptr> abandoning = abandonOpening(connection, run, started.error());
    std::rethrow_exception(co_await std::move(abandoning));
}

// Starts the connection and waits until its audio runs, for an opening still wanted.
Task<void> SonioxClassroomService::startConnection(Connection connection, AsyncScope::Stamp run)
{
    co_await connection->start();
    // A cancelled caller must not be held in the wait: the connection is ended from a task of
    // its own, and the wait then fails.
    Task<void> ready = connection->waitUntilReady();
    std::function<void()> onCancel = [connection] {
        spawn(mainExecutor(), [connection]() -> Task<void> { co_await connection->cancel(); });
    };
    co_await withCancellationHandler(std::move(ready), std::move(onCancel));
    // The wait can succeed for an opening that was given up meanwhile. Throwing here sends open()
    // into abandonOpening(), which ends the connection that has just become ready.
    if (!co_await run.stillWanted())
        throw CancellationError();
}

// Ends an opening that failed after its connection was made; gives the failure in the lesson's
// terms.
Task<std::exception_ptr> SonioxClassroomService::abandonOpening(Connection connection,
                                                                AsyncScope::Stamp run,
                                                                std::exception_ptr error)
{
    const QPointer<AudioInputController> audio(&m_audio);
    // Copied before the first suspension, because another call may release the run and empty
    // m_bridge while this one waits.
    const JobHandle<void> bridge = m_bridge;
    // The cancel must come before the wait for the relay: it ends the connection's events, and
    // that is what lets the relay leave its loop.
    co_await connection->cancel();
    if (bridge.isValid())
        co_await bridge.value();
    release(run);
    co_return translateOpeningFailure(error, audio ? audio->failure() : std::nullopt);
}

void SonioxClassroomService::release(const AsyncScope::Stamp &run)
{
    // If cancel() releases run 1 and run 2 opens while a finish() of run 1 is still waiting, that
    // finish() arrives here with a stale stamp and must not drop run 2's connection. Repeated
    // calls for the same run do no harm.
    if (!run.isCurrent())
        return;
    m_connection.reset();
    m_bridge = {};
    m_output.reset();
}

Task<void> SonioxClassroomService::relay(Connection connection, AsyncStream<CaptionEvent> output,
                                         CaptionStreamRequest request, AsyncScope::Stamp run,
                                         double openedAt)
{
    const AsyncStream<CaptionEvent> events = connection->events();
    // One flag for each side, so a run logs the delay of its first source text and of its first
    // translation once each.
    bool sourceReported = false;
    bool translationReported = false;
    std::exception_ptr error;
    while (true) {
        Task<std::optional<std::vector<CaptionEvent>>> reading = nextEvents(events);
        // A read cancelled with the service is an end of the events like any other: the
        // output still finishes.
        Outcome<std::optional<std::vector<CaptionEvent>>> batch =
            co_await attemptEvenIfCancelled(std::move(reading));
        if (batch.failed()) {
            error = batch.error();
            break;
        }
        // An empty result is the orderly end of the events, so the output ends without a
        // Disconnected event and the notice is left as it was.
        if (!batch.value()) {
            output.finish();
            co_return;
        }
        // The run may have been replaced during the read, so neither the notice nor the output is
        // touched from here on.
        if (!run.isCurrent())
            co_return;
        // This loop only measures. Events it skips, such as those without text, are still passed
        // on below, and it must run first because yieldAll() moves the batch away.
        for (const CaptionEvent &event : *batch.value()) {
            const auto *text = std::get_if<CaptionEvent::Text>(&event.payload);
            if (!text || text->text.isEmpty())
                continue;
            const bool source = text->language == CaptionEvent::Side::source;
            bool &reported = source ? sourceReported : translationReported;
            if (!reported) {
                reported = true;
                // The clock counts seconds: opened at 10.0 with the first text at 11.2345 gives
                // 1234.5, logged as 1234.
                const auto sinceOpenMs = qint64(std::trunc((m_clock->now() - openedAt) * 1000));
                m_diagnostics(
                    QStringLiteral("Soniox QA: first=%1, sinceOpenMs=%2")
                        .arg(source ? QStringLiteral("source") : QStringLiteral("translation"))
                        .arg(sinceOpenMs));
            }
        }
        // A refused batch means the reader has fallen behind. The connection is cancelled and the
        // output ends without a Disconnected event, so the notice is what tells the reason.
        if (output.yieldAll(std::move(*batch.value())).kind ==
            YieldResult<std::vector<CaptionEvent>>::Kind::dropped) {
            m_lastNotice = CaptionNotice::realServiceUnavailable;
            co_await connection->cancel();
            output.finish();
            co_return;
        }
    }
    if (!run.isCurrent())
        co_return;
    // Set before the Disconnected event is sent, so a reader that asks for the notice on receiving
    // that event finds it in place.
    m_lastNotice = captionNotice(error);
    // Empty when the connection failed before its start message was sent; the event then goes out
    // without an identity.
    const std::optional<QUuid> identity = co_await connection->identity();
    CaptionEvent last{
        request.sessionID, request.generation, request.nextCursor, CaptionEvent::Disconnected{},
        identity,          std::nullopt,       std::nullopt,       std::nullopt};
    // The result is ignored because a full buffer changes nothing here: the output is finished
    // either way and the notice already holds the reason.
    static_cast<void>(output.yield(std::move(last)));
    output.finish();
}

Task<void> SonioxClassroomService::finish()
{
    // Without a connection there is no one else to stop the lesson audio, so the controller is
    // told directly.
    if (!m_connection) {
        co_await m_audio.stopLesson();
        co_return;
    }
    // The stamp, connection and relay handle are taken before the first suspension, since the
    // members may belong to another run once this call resumes.
    const AsyncScope::Stamp run = m_runs.stamp();
    const Connection connection = m_connection;
    const JobHandle<void> bridge = m_bridge;
    const DiagnosticSink diagnostics = m_diagnostics;
    // The connection stops the lesson audio itself before it sends the end of the audio.
    const SonioxCompletion completion = co_await connection->finish();
    // The events given during the orderly end still pass through the relay, so the run is released
    // only after the relay has handed them on.
    if (bridge.isValid())
        co_await bridge.value();
    // The summary of a finished connection is written even when the service ends right after
    // (the quit flow): it holds nothing of the service.
    spawn(mainExecutor(), [diagnostics, connection, completion]() -> Task<void> {
        co_await report(diagnostics, connection, completion);
    });
    release(run);
}

Task<void> SonioxClassroomService::cancel()
{
    const QPointer<AudioInputController> audio(&m_audio);
    const AsyncScope::Stamp run = m_runs.stamp();
    const Connection connection = m_connection;
    const JobHandle<void> bridge = m_bridge;
    // Cancelling the connection ends its events and so frees the relay awaited below. The audio is
    // stopped in between even when no connection exists.
    if (connection)
        co_await connection->cancel();
    if (audio)
        co_await audio->stopLesson();
    if (bridge.isValid())
        co_await bridge.value();
    // Another call may have released this run during the waits and left m_output empty, and the
    // stamp keeps this call from ending a newer run's stream.
    if (run.isCurrent() && m_output)
        m_output->finish();
    release(run);
}

// Called from a task that does not hold the service, so it must stay static and work only from its
// arguments. The shared connection it is given stays alive until both queries have been answered.
Task<void> SonioxClassroomService::report(DiagnosticSink diagnostics, Connection connection,
                                          SonioxCompletion completion)
{
    const std::optional<QUuid> identity = co_await connection->identity();
    const SonioxConnectionMetrics metrics = co_await connection->statistics();
    const std::optional<SonioxFailure> failure = completion.failure();
    // The first two texts go into one arg() call, which fills %1 and %2 in a single pass, so a
    // percent sign inside either text is not taken for a place marker. A connection that never
    // sent its start message is shown as unconfigured.
    diagnostics(QStringLiteral("Soniox QA: connection=%1, completion=%2, frames=%3, samples=%4, "
                               "gaps=%5, dropped=%6")
                    .arg(identity ? UuidText::lower(*identity) : QStringLiteral("unconfigured"),
                         failure ? failure->rawValue() : QStringLiteral("finished"))
                    .arg(metrics.frames)
                    .arg(metrics.samples)
                    .arg(metrics.sequenceGaps)
                    .arg(metrics.upstreamDroppedBuffers));
}

LessonStartFailure SonioxClassroomService::startFailure(std::exception_ptr error)
{
    // A failure already in the lesson's terms passes unchanged, so one thrown by prepare() or
    // admit() can be translated again without losing its meaning.
    if (const auto failure = errorAs<LessonStartFailure>(error))
        return *failure;
    if (const auto failure = errorAs<AudioInputFailure>(error))
        return permissionFailure(*failure) ? LessonStartFailure::audioPermissionDenied
                                           : LessonStartFailure::audioDeviceUnavailable;
    if (const auto failure = errorAs<SonioxFailure>(error)) {
        // A timeout counts as a network failure here, whereas captionNotice() gives it a notice of
        // its own.
        switch (failure->value()) {
        case SonioxFailure::transport:
        case SonioxFailure::earlyClose:
        case SonioxFailure::timeout:
            return LessonStartFailure::networkUnavailable;
        case SonioxFailure::unsupportedLanguage:
            return LessonStartFailure::unsupportedLanguage;
        case SonioxFailure::controlWaiting:
            return LessonStartFailure::controlPlaneWaiting;
        default:
            return LessonStartFailure::realServiceUnavailable;
        }
    }
    return LessonStartFailure::realServiceUnavailable;
}

CaptionNotice SonioxClassroomService::captionNotice(std::exception_ptr error)
{
    // Used once the relay has lost the connection. Unlike startFailure() it sets sessionLimit
    // apart, and it has no case for audio failures: an error that is not a SonioxFailure gives
    // realServiceUnavailable.
    if (const auto failure = errorAs<SonioxFailure>(error)) {
        switch (failure->value()) {
        case SonioxFailure::unsupportedLanguage:
            return CaptionNotice::unsupportedLanguage;
        case SonioxFailure::transport:
        case SonioxFailure::earlyClose:
            return CaptionNotice::networkUnavailable;
        case SonioxFailure::timeout:
            return CaptionNotice::finishTimedOut;
        case SonioxFailure::sessionLimit:
            return CaptionNotice::qaStreamLimitReached;
        case SonioxFailure::controlWaiting:
            return CaptionNotice::controlPlaneWaiting;
        default:
            return CaptionNotice::realServiceUnavailable;
        }
    }
    return CaptionNotice::realServiceUnavailable;
}

} // namespace tarvex
