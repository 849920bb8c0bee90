#include "audio/NativeAudioCapture.h"

#include "audio/NativeAudioPermissions.h"
#include "audio/SoxrResampler.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/SerialExecutor.h"

#include <chrono>

namespace tarvex {

namespace {

constexpr std::chrono::seconds serverTimeout(5);
constexpr quint32 systemAudioRate = 48000;
constexpr int systemAudioChannels = 2;

} // namespace

NativeAudioCapture::NativeAudioCapture(std::shared_ptr<NativeAudioPermissions> permissions,
                                       ResamplerFactory makeResampler)
    : m_permissions(std::move(permissions)),
      m_conversionQueue(std::make_unique<SerialExecutor>(QStringLiteral("tarvex.audio.convert"))),
      m_pipeline(AudioBufferPipeline::make(
          *m_conversionQueue, makeResampler ? std::move(makeResampler) : SoxrResampler::factory()))
{ }

NativeAudioCapture::~NativeAudioCapture()
{
    // The owner stops a back end before releasing it; this only makes sure that no callback of
    // the server reaches a back end that is gone.
    if (m_stream)
        m_stream->close();
}

Task<AsyncStream<AudioPCMFrame>> NativeAudioCapture::start(AudioCaptureRequest request)
{
    co_await throwIfStopped();
    Task<void> opening = request.input == LessonInput::systemAudio
                             ? startSystemAudio()
                             : startMicrophone(request.device);
    // A source that failed to open is stopped before its failure is passed on.
    const Outcome<void> opened = co_await attempt(std::move(opening));
    if (opened.failed()) {
        co_await stop();
        opened.get();
    }
    const bool jobCancelled = co_await isCancelled();
    if (m_cancelled || jobCancelled) {
        co_await stop();
        throw CancellationError();
    }
    co_return m_pipeline->stream();
}

Task<void> NativeAudioCapture::startMicrophone(std::optional<AudioInputDevice> device)
{
    if (!device)
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);
    m_context = PulseContext::connect(serverTimeout);
    if (!m_context)
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);
    // Only an input that exists now, records and is not what the computer plays.
    const auto source = m_context->source(device->uid);
    if (!source || source->monitor || source->channelCount <= 0 || source->sampleRate == 0)
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);
    co_await record(LessonInput::microphone, device->uid, source->sampleRate, source->channelCount);
}

Task<void> NativeAudioCapture::startSystemAudio()
{
    m_context = PulseContext::connect(serverTimeout);
    const auto server = m_context ? m_context->serverInfo() : std::nullopt;
    if (!server)
        throw m_permissions->failure(LessonInput::systemAudio)
            .value_or(AudioInputFailure(AudioInputFailure::restartRequired));
    co_await throwIfStopped();
    const auto monitor = server->defaultSinkName.isEmpty()
                             ? std::nullopt
                             : m_context->sinkMonitor(server->defaultSinkName);
    if (!monitor)
        throw AudioInputFailure(AudioInputFailure::startFailed);
    co_await record(LessonInput::systemAudio, *monitor, systemAudioRate, systemAudioChannels);
}

Task<void> NativeAudioCapture::record(LessonInput input, const QString &source, quint32 sampleRate,
                                      int channelCount)
{
    const bool microphone = input == LessonInput::microphone;
    // A microphone bound elsewhere is not the chosen device; a monitor bound elsewhere means the
    // capture did not start as asked.
    const AudioInputFailure wrongSource =
        microphone ? AudioInputFailure::deviceUnavailable : AudioInputFailure::startFailed;
    auto answers = std::make_shared<StartAnswers>();
    m_answers = answers;
    m_stream = std::make_unique<PulseRecordStream>(
        m_context,
        [pipeline = m_pipeline](const PCMBufferView &buffer) { pipeline->enqueue(buffer); },
        [pipeline = m_pipeline, answers, microphone](PulseRecordStream::Event event) {
            if (event == PulseRecordStream::Event::ready) {
                answers->ready.resolve(true);
                return;
            }
            // Ended while starting: the start reports it.
            const bool wasStarting =
                answers->ready.resolve(false) || answers->resumed.resolve(false);
            if (wasStarting)
                return;
            // With the stream pinned to its source, the server ends a microphone stream when the
            // source goes away. Losing the server stops the input as an engine stop does.
            if (microphone && event == PulseRecordStream::Event::failed)
                pipeline->finish(AudioInputFailure::deviceUnavailable);
            else
                pipeline->finish(microphone ? AudioInputFailure::formatChanged
                                            : AudioInputFailure::restartRequired);
        });
    if (!m_stream->open(source, sampleRate, channelCount))
        throw AudioInputFailure(wrongSource);
    const bool ready = co_await answer(answers->ready);
    if (!ready)
        throw AudioInputFailure(AudioInputFailure::startFailed);
    if (m_stream->deviceName() != source)
        throw AudioInputFailure(wrongSource);
    if (!m_stream->resume([answers](bool resumed) { answers->resumed.resolve(resumed); }))
        throw AudioInputFailure(AudioInputFailure::startFailed);
    const bool resumed = co_await answer(answers->resumed);
    if (!resumed)
        throw AudioInputFailure(AudioInputFailure::startFailed);
    if (!m_stream->isReady())
        throw AudioInputFailure(microphone ? AudioInputFailure::formatChanged
                                           : AudioInputFailure::restartRequired);
    if (m_stream->deviceName() != source)
        throw AudioInputFailure(wrongSource);
}

Task<void> NativeAudioCapture::throwIfStopped()
{
    // Awaited as a statement of its own: g++ 12 miscompiles some co_await expressions inside
    // conditions.
    const bool jobCancelled = co_await isCancelled();
    if (m_cancelled || jobCancelled)
        throw CancellationError();
}

Task<bool> NativeAudioCapture::answer(Latch<bool> latch)
{
    const bool value = co_await latch.value();
    if (m_cancelled)
        throw CancellationError();
    co_return value;
}

Task<void> NativeAudioCapture::stop()
{
    m_cancelled = true;
    m_pipeline->finish();
    if (m_stream) {
        m_stream->close();
        m_stream.reset();
    }
    if (auto answers = std::exchange(m_answers, nullptr)) {
        answers->ready.fail(std::make_exception_ptr(CancellationError()));
        answers->resumed.fail(std::make_exception_ptr(CancellationError()));
    }
    m_context.reset();
    co_return;
}

Task<void> NativeAudioCapture::requestPermission(LessonInput input)
{
    co_await m_permissions->request(input);
    co_await throwIfStopped();
}

std::optional<AudioInputFailure> NativeAudioCapture::permissionFailure(LessonInput input)
{
    // A stream that is recording shows that the server lets us record; asking anew would open a
    // fresh server connection on the caller's thread, and the controller asks every 0.25 s while
    // it captures. A stream the server has ended falls back to asking.
    if (m_stream && m_stream->isReady())
        return std::nullopt;
    return m_permissions->failure(input);
}

} // namespace tarvex
