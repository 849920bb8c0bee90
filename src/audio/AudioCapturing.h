#pragma once

#include "audio/AudioCaptureRequest.h"
#include "audio/AudioInputFailure.h"
#include "audio/AudioPCMFrame.h"
#include "lesson/LessonInput.h"
#include "support/async/AsyncStream.h"
#include "support/async/Task.h"

#include <optional>

namespace tarvex {

// One capture back end, made for one use (one input test, one lesson source, one probe) and held
// by shared pointer. Its operations run on the main thread.
class AudioCapturing
{
public:
    virtual ~AudioCapturing() = default;

    // Starts capturing the request's source and returns the frame stream, which may end with an
    // AudioInputFailure. Throws an AudioInputFailure when the capture cannot start, or
    // CancellationError when the back end was stopped meanwhile.
    virtual Task<AsyncStream<AudioPCMFrame>> start(AudioCaptureRequest request) = 0;

    // Stops capturing and ends the frame stream without an error. Harmless on a back end that
    // never started, and a second time.
    virtual Task<void> stop() = 0;

    // Asks for the access `input` needs. Throws microphonePermission, systemPermission or
    // restartRequired when it is not available, and CancellationError when the back end was
    // stopped or the calling job cancelled while the request was pending.
    virtual Task<void> requestPermission(LessonInput input) = 0;

    // The failure that capturing `input` would meet now, without asking; none when access is
    // granted.
    virtual std::optional<AudioInputFailure> permissionFailure(LessonInput input) = 0;
};

} // namespace tarvex
