#include "captions/SonioxClassroomService.h"

#include "audio/AudioInputController.h"
#include "audio/AudioInputFailure.h"
#include "captions/SonioxCaptionConnection.h"
#include "captions/SonioxCompletion.h"
#include "captions/SonioxControlWait.h"
#include "captions/SonioxFailure.h"
#include "lesson/LessonControlWait.h"
#include "support/UuidText.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/StreamBuffering.h"
#include "support/async/YieldResult.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tarvex {

namespace {

void writeToStandardOutput(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

AudioCaptureRequest audioRequest(const LessonConfiguration &configuration)
{
    return AudioCaptureRequest{configuration.input, configuration.microphoneSnapshot};
}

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
    try {
        std::rethrow_exception(error);
    } catch (const SonioxControlWait &wait) {
        std::optional<qint64> seconds = wait.retryAfterSeconds;
        if (seconds)
            seconds = std::max<qint64>(*seconds, 0);
        return std::make_exception_ptr(LessonControlWait(seconds));
    } catch (...) {
        if (audioFailure)
            error = std::make_exception_ptr(*audioFailure);
    }
    return std::make_exception_ptr(SonioxClassroomService::startFailure(error));
}

} // namespace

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
      m_diagnostics(diagnostics ? std::move(diagnostics) : DiagnosticSink(writeToStandardOutput))
{ }

SonioxClassroomService::~SonioxClassroomService() = default;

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
    m_lastNotice.reset();
    admit(configuration);
    co_return;
}

Task<void> SonioxClassroomService::prepare(const LessonConfiguration &configuration)
{
    admit(configuration);
    std::exception_ptr error;
    try {
        co_await m_audio.prepareLesson(audioRequest(configuration));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        throw startFailure(error);
}

std::optional<CaptionNotice> SonioxClassroomService::notice(const LessonConfiguration &) const
{
    return m_lastNotice;
}

AsyncStream<CaptionEvent> SonioxClassroomService::events(const CaptionStreamRequest &)
{
    AsyncStream<CaptionEvent> stream;
    stream.finish();
    return stream;
}

Task<AsyncStream<CaptionEvent>> SonioxClassroomService::open(CaptionStreamRequest request)
{
    if (m_connection || !m_provider)
        throw LessonStartFailure(LessonStartFailure::realServiceUnavailable);
    m_lastNotice.reset();
    co_await prepare(request.configuration);
    if (co_await isCancelled())
        throw CancellationError();

    const AudioCaptureRequest capture = audioRequest(request.configuration);
    const QPointer<AudioInputController> audio(&m_audio);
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
    const QUuid run = QUuid::createUuid();
    m_run = run;
    const AsyncStream<CaptionEvent> output(StreamBuffering::bufferingOldest(eventBuffer));
    m_output = output;
    const double openedAt = m_clock->now();
    m_bridge = spawn(
        mainExecutor(),
        [service = QPointer(this), connection, output, request, run, openedAt]() -> Task<void> {
            co_await relay(service, connection, output, request, run, openedAt);
        });

    const QPointer<SonioxClassroomService> self(this);
    std::exception_ptr error;
    try {
        co_await connection->start();
        // A cancelled caller must not be held in the wait: the connection is ended from a task
        // of its own, and the wait then fails.
        Task<void> ready = connection->waitUntilReady();
        std::function<void()> onCancel = [connection] {
            spawn(mainExecutor(), [connection]() -> Task<void> { co_await connection->cancel(); });
        };
        co_await withCancellationHandler(std::move(ready), std::move(onCancel));
        const bool cancelled = co_await isCancelled();
        if (cancelled || !self || self->m_run != run)
            throw CancellationError();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return output;
    const std::exception_ptr failure = co_await abandonOpening(connection, run, error);
    std::rethrow_exception(failure);
}

// Ends an opening that failed after its connection was made; gives the failure in the lesson's
// terms.
Task<std::exception_ptr> SonioxClassroomService::abandonOpening(Connection connection, QUuid run,
                                                                std::exception_ptr error)
{
    const QPointer<SonioxClassroomService> self(this);
    const QPointer<AudioInputController> audio(&m_audio);
    const JobHandle<void> bridge = m_bridge;
    co_await connection->cancel();
    if (bridge.isValid())
        co_await bridge.value();
    if (self && m_run == run) {
        m_connection.reset();
        m_bridge = {};
        m_output.reset();
    }
    co_return translateOpeningFailure(error, audio ? audio->failure() : std::nullopt);
}

Task<void> SonioxClassroomService::relay(QPointer<SonioxClassroomService> service,
                                         Connection connection, AsyncStream<CaptionEvent> output,
                                         CaptionStreamRequest request, QUuid run, double openedAt)
{
    const AsyncStream<CaptionEvent> events = connection->events();
    bool sourceReported = false;
    bool translationReported = false;
    std::exception_ptr error;
    while (true) {
        std::optional<CaptionEvent> event;
        try {
            event = co_await events.next();
        } catch (...) {
            error = std::current_exception();
            break;
        }
        if (!event) {
            output.finish();
            co_return;
        }
        if (!service || service->m_run != run)
            co_return;
        if (const auto *text = std::get_if<CaptionEvent::Text>(&event->payload);
            text && !text->text.isEmpty()) {
            const bool source = text->language == CaptionEvent::Side::source;
            bool &reported = source ? sourceReported : translationReported;
            if (!reported) {
                reported = true;
                const auto sinceOpenMs =
                    qint64(std::trunc((service->m_clock->now() - openedAt) * 1000));
                service->m_diagnostics(
                    QStringLiteral("Soniox QA: first=%1, sinceOpenMs=%2")
                        .arg(source ? QStringLiteral("source") : QStringLiteral("translation"))
                        .arg(sinceOpenMs));
            }
        }
        if (output.yield(std::move(*event)).kind == YieldResult<CaptionEvent>::Kind::dropped) {
            service->m_lastNotice = CaptionNotice::realServiceUnavailable;
            co_await connection->cancel();
            output.finish();
            co_return;
        }
    }
    if (!service || service->m_run != run)
        co_return;
    service->m_lastNotice = captionNotice(error);
    const std::optional<QUuid> identity = co_await connection->identity();
    CaptionEvent last{
        request.sessionID, request.generation, request.nextCursor, CaptionEvent::Disconnected{},
        identity,          std::nullopt,       std::nullopt,       std::nullopt};
    static_cast<void>(output.yield(std::move(last)));
    output.finish();
}

Task<void> SonioxClassroomService::finish()
{
    if (!m_connection) {
        co_await m_audio.stopLesson();
        co_return;
    }
    const QPointer<SonioxClassroomService> self(this);
    const QUuid run = m_run;
    const Connection connection = m_connection;
    const JobHandle<void> bridge = m_bridge;
    const DiagnosticSink diagnostics = m_diagnostics;
    // The connection stops the lesson audio itself before it sends the end of the audio.
    const SonioxCompletion completion = co_await connection->finish();
    if (bridge.isValid())
        co_await bridge.value();
    spawn(mainExecutor(), [diagnostics, connection, completion]() -> Task<void> {
        co_await report(diagnostics, connection, completion);
    });
    if (self && m_run == run) {
        m_connection.reset();
        m_bridge = {};
        m_output.reset();
    }
}

Task<void> SonioxClassroomService::cancel()
{
    const QPointer<SonioxClassroomService> self(this);
    const QPointer<AudioInputController> audio(&m_audio);
    const QUuid run = m_run;
    const Connection connection = m_connection;
    const JobHandle<void> bridge = m_bridge;
    if (connection)
        co_await connection->cancel();
    if (audio)
        co_await audio->stopLesson();
    if (bridge.isValid())
        co_await bridge.value();
    if (self && m_run == run) {
        m_connection.reset();
        m_bridge = {};
        if (m_output)
            m_output->finish();
        m_output.reset();
    }
}

Task<void> SonioxClassroomService::report(DiagnosticSink diagnostics, Connection connection,
                                          SonioxCompletion completion)
{
    const std::optional<QUuid> identity = co_await connection->identity();
    const SonioxConnectionMetrics metrics = co_await connection->statistics();
    const std::optional<SonioxFailure> failure = completion.failure();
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
    try {
        std::rethrow_exception(error);
    } catch (const LessonStartFailure &failure) {
        return failure;
    } catch (const AudioInputFailure &failure) {
        return permissionFailure(failure) ? LessonStartFailure::audioPermissionDenied
                                          : LessonStartFailure::audioDeviceUnavailable;
    } catch (const SonioxFailure &failure) {
        switch (failure.value()) {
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
    } catch (...) {
        return LessonStartFailure::realServiceUnavailable;
    }
}

CaptionNotice SonioxClassroomService::captionNotice(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SonioxFailure &failure) {
        switch (failure.value()) {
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
    } catch (...) {
        return CaptionNotice::realServiceUnavailable;
    }
}

} // namespace tarvex
