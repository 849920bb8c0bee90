#pragma once

#include "audio/AudioBufferPipeline.h"
#include "audio/AudioCapturing.h"
#include "audio/PulseContext.h"
#include "audio/PulseRecordStream.h"
#include "audio/Resampler.h"
#include "support/async/Latch.h"

#include <memory>
#include <optional>

namespace tarvex {

class NativeAudioPermissions;
class SerialExecutor;

// The capture back end over the sound server. A microphone is a record stream on the chosen
// source at the source's own rate and channel count; system audio is a record stream on the
// default output's monitor at 48000 Hz in two channels. Every buffer goes through the back end's
// own pipeline, whose frame stream start() returns. One back end serves one capture run.
class NativeAudioCapture final : public AudioCapturing
{
public:
    explicit NativeAudioCapture(std::shared_ptr<NativeAudioPermissions> permissions,
                                ResamplerFactory makeResampler = {});
    ~NativeAudioCapture() override;

    Task<AsyncStream<AudioPCMFrame>> start(AudioCaptureRequest request) override;
    Task<void> stop() override;
    Task<void> requestPermission(LessonInput input) override;
    std::optional<AudioInputFailure> permissionFailure(LessonInput input) override;

    // Set by stop(), never cleared.
    bool cancelled() const { return m_cancelled; }

private:
    Task<void> startMicrophone(std::optional<AudioInputDevice> device);
    Task<void> startSystemAudio();
    // Opens a paused stream on `source`, checks that the server bound it there, lets it deliver
    // and checks the binding again.
    Task<void> record(LessonInput input, const QString &source, quint32 sampleRate,
                      int channelCount);
    // Throws CancellationError once stop() has run or the calling job has been cancelled.
    Task<void> throwIfStopped();
    // Waits for one of the server's answers during start; a stop() meanwhile ends the wait with
    // CancellationError.
    Task<bool> answer(Latch<bool> latch);

    // The server's answers that a start waits for. A stream that fails resolves whichever is
    // still open, so that no start waits for good.
    struct StartAnswers
    {
        Latch<bool> ready;
        Latch<bool> resumed;
    };

    std::shared_ptr<NativeAudioPermissions> m_permissions;
    std::unique_ptr<SerialExecutor> m_conversionQueue;
    std::shared_ptr<AudioBufferPipeline> m_pipeline;
    std::shared_ptr<PulseContext> m_context;
    std::unique_ptr<PulseRecordStream> m_stream;
    std::shared_ptr<StartAnswers> m_answers;
    bool m_cancelled = false;
};

} // namespace tarvex
