#pragma once

#include "lesson/LessonRecord.h"

namespace tarvex {

// One row of a records list: a record without its captions, and whether it has any. Listing
// many lessons must not read and decode every caption; whoever needs the text loads the whole
// record by its id.
struct LessonRecordSummary
{
    // Every field of the record except `segments`, which stays empty.
    LessonRecord record;
    bool hasCaptions = false;

    bool operator==(const LessonRecordSummary &) const = default;

    // The row of a whole record: its captions are dropped, their presence kept.
    static LessonRecordSummary of(LessonRecord record);
};

} // namespace tarvex
