/*
 * Turns a whole record into its list row, keeping only the fact that it had captions.
 */
#include "lesson/LessonRecordSummary.h"

namespace tarvex {

LessonRecordSummary LessonRecordSummary::of(LessonRecord record)
{
    LessonRecordSummary summary;
    // Must be read before the clear below, or it would be false for every record.
    summary.hasCaptions = !record.segments.isEmpty();
    record.segments.clear();
    summary.record = std::move(record);
    return summary;
}

} // namespace tarvex
