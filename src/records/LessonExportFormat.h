#pragma once

#include "lesson/StoredEnum.h"

namespace tarvex {

// The kind of file an export produces.
enum class LessonExportFormat {
    text,
    markdown,
    pdf,
};

template <>
struct StoredEnum<LessonExportFormat>
{
    static constexpr std::array cases{
        std::pair{LessonExportFormat::text, "text"},
        std::pair{LessonExportFormat::markdown, "markdown"},
        std::pair{LessonExportFormat::pdf, "pdf"},
    };
};

} // namespace tarvex
