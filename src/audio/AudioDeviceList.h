#pragma once

#include "audio/AudioCaptureRequest.h"
#include "lesson/AudioInputDevice.h"
#include "lesson/MicrophoneSelection.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarvex {

// The input devices as last copied from the catalogue, with its default input and whether its
// enumeration failed, and what a microphone choice or a capture request stands for among them.
struct AudioDeviceList
{
    std::vector<AudioInputDevice> devices;
    std::optional<QString> defaultUID;
    bool enumerationFailed = false;

    // The device that `selection` stands for now, or none (no default input, or a device that is
    // not listed).
    std::optional<AudioInputDevice> resolved(const MicrophoneSelection &selection) const;
    // A microphone request passes only with a device whose uid is listed; names are not compared.
    // A system-audio request always passes.
    bool passes(const AudioCaptureRequest &request) const;
    // Whether a capture of `request` may go on: one of system audio always does; a microphone's
    // device must still be listed and, for a capture that follows a microphone choice, still be
    // the device that the choice stands for.
    bool keeps(const AudioCaptureRequest &request,
               const std::optional<MicrophoneSelection> &followed) const;
};

} // namespace tarvex
