#pragma once

#include "audio/AudioInputFailure.h"
#include "audio/AudioTestPhase.h"

#include <QString>

#include <optional>

namespace tarvex {

// The status line of the audio input, a key of the interface language's table: the failure when
// there is one, else what the phase means to the lesson or the input test that owns the input.
class AudioStatusMessage
{
public:
    AudioStatusMessage() = delete;

    // `lessonOwned`: a lesson holds the input; `heardSound`: the running test heard sound.
    static QString text(const std::optional<AudioInputFailure> &failure, bool lessonOwned,
                        AudioTestPhase phase, bool heardSound);
};

} // namespace tarvex
