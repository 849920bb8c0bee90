#pragma once

#include "records/LessonExportContent.h"
#include "records/LessonExportFormat.h"

namespace tarvex {

// What the user chose in the export sheet.
struct LessonExportOptions
{
    LessonExportFormat format = LessonExportFormat::text;
    LessonExportContent content = LessonExportContent::bilingual;
    // One clock paragraph before each caption block.
    bool includesTimestamps = false;

    bool operator==(const LessonExportOptions &) const = default;
};

} // namespace tarvex
