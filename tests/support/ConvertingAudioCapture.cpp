/*
 * Converts the buffers given to play() and delivers them through the stream that start() returns.
 * Once stop() has run, start() and requestPermission() throw CancellationError.
 */
#include "support/ConvertingAudioCapture.h"

#include "audio/SoxrResampler.h"
#include "support/async/CancellationError.h"

namespace tarvex {

ConvertingAudioCapture::ConvertingAudioCapture()
    : m_conversion(QStringLiteral("tarvex.test.convert")),
      m_pipeline(AudioBufferPipeline::make(m_conversion, SoxrResampler::factory()))
{ }

Task<AsyncStream<AudioPCMFrame>> ConvertingAudioCapture::start(AudioCaptureRequest)
{
    if (m_stopped)
        throw CancellationError();
    co_return m_pipeline->stream();
}

Task<void> ConvertingAudioCapture::stop()
{
    // Set first, so a reader that sees the stream end finds isStopped() already true.
    m_stopped = true;
    m_pipeline->finish();
    co_return;
}

Task<void> ConvertingAudioCapture::requestPermission(LessonInput)
{
    if (m_stopped)
        throw CancellationError();
    co_return;
}

std::optional<AudioInputFailure> ConvertingAudioCapture::permissionFailure(LessonInput)
{
    return std::nullopt;
}

} // namespace tarvex
