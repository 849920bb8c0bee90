#pragma once

#include "lesson/AudioInputDevice.h"
#include "lesson/LessonInput.h"

#include <optional>

namespace tarvex {

// The audio source of a lesson or of a source switch. For a microphone, `device` is the device to
// record from (its uid identifies it, its name is a snapshot for display); for system audio it
// plays no part in capture but still counts for equality. A renamed device makes another request.
struct AudioCaptureRequest
{
    LessonInput input = LessonInput::microphone;
    std::optional<AudioInputDevice> device;

    friend bool operator==(const AudioCaptureRequest &, const AudioCaptureRequest &) = default;
};

} // namespace tarvex
