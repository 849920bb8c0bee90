#pragma once

#include "lesson/StoredEnum.h"

namespace tarvex {

// Which confirmed caption texts an export holds.
enum class LessonExportContent {
    bilingual,
    source,
    translation,
};

template <>
struct StoredEnum<LessonExportContent>
{
    static constexpr std::array cases{
        std::pair{LessonExportContent::bilingual, "bilingual"},
        std::pair{LessonExportContent::source, "source"},
        std::pair{LessonExportContent::translation, "translation"},
    };
};

} // namespace tarvex
