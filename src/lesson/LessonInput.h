#pragma once

#include "lesson/StoredEnum.h"

namespace tarvex {

// The kind of audio a lesson listens to.
enum class LessonInput {
    microphone,
    systemAudio,
};

template <>
struct StoredEnum<LessonInput>
{
    static constexpr std::array cases{
        std::pair{LessonInput::microphone, "microphone"},
        std::pair{LessonInput::systemAudio, "systemAudio"},
    };
};

} // namespace tarvex
