#pragma once

#include "records/LessonExportParagraphRole.h"

#include <QString>

namespace tarvex {

// One styled paragraph of an export, before it becomes text, Markdown or PDF.
struct LessonExportParagraph
{
    QString text;
    LessonExportParagraphRole role = LessonExportParagraphRole::source;
    // True on the first paragraph produced for a caption.
    bool beginsSegment = false;

    bool operator==(const LessonExportParagraph &) const = default;
};

} // namespace tarvex
