#pragma once

namespace tarvex {

// What a paragraph of an export is; the PDF styles are indexed by it.
enum class LessonExportParagraphRole {
    title,
    metadata,
    timestamp,
    source,
    translation,
};

} // namespace tarvex
