#pragma once

#include "lesson/StoredEnum.h"

namespace tarvex {

// A record is recording while its lesson runs, completed after a clean end, and interrupted
// when the lesson was interrupted or did not end cleanly.
enum class LessonRecordStatus {
    recording,
    completed,
    interrupted,
};

template <>
struct StoredEnum<LessonRecordStatus>
{
    static constexpr std::array cases{
        std::pair{LessonRecordStatus::recording, "recording"},
        std::pair{LessonRecordStatus::completed, "completed"},
        std::pair{LessonRecordStatus::interrupted, "interrupted"},
    };
};

} // namespace tarvex
