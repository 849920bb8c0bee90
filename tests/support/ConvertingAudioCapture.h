#pragma once

#include "audio/AudioBufferPipeline.h"
#include "audio/AudioCapturing.h"
#include "audio/PCMBufferView.h"
#include "support/async/SerialExecutor.h"

#include <memory>

namespace tarvex {

// A capture back end on the application's own conversion path: the test plays captured buffers
// in, and the buffer pipeline turns them into frames with the real resampler on a conversion
// thread of its own, as a sound server's capture does. stop() ends the capture the same way:
// what was handed over is converted to its end, and the frame stream then ends.
class ConvertingAudioCapture final : public AudioCapturing
{
public:
    ConvertingAudioCapture();

    Task<AsyncStream<AudioPCMFrame>> start(AudioCaptureRequest request) override;
    Task<void> stop() override;
    Task<void> requestPermission(LessonInput input) override;
    std::optional<AudioInputFailure> permissionFailure(LessonInput input) override;

    // Hands a captured buffer to the conversion, as the sound server's callback does.
    void play(const PCMBufferView &buffer) { m_pipeline->enqueue(buffer); }
    bool isStopped() const { return m_stopped; }

private:
    // Declared first: the conversion thread outlives the pipeline's last pass.
    SerialExecutor m_conversion;
    std::shared_ptr<AudioBufferPipeline> m_pipeline;
    bool m_stopped = false;
};

} // namespace tarvex
