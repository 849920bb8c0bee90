#pragma once

#include "lesson/StoredEnum.h"

namespace tarvex {

// The phase of the audio input, whichever owner (input test or lesson) holds it.
enum class AudioTestPhase { idle, starting, running, stopping };

template <>
struct StoredEnum<AudioTestPhase>
{
    static constexpr std::array cases{
        std::pair{AudioTestPhase::idle, "idle"},
        std::pair{AudioTestPhase::starting, "starting"},
        std::pair{AudioTestPhase::running, "running"},
        std::pair{AudioTestPhase::stopping, "stopping"},
    };
};

} // namespace tarvex
