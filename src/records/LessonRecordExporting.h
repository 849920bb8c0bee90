#pragma once

#include "lesson/LessonRecord.h"
#include "records/ExportedLessonRecord.h"
#include "records/LessonExportLabels.h"
#include "records/LessonExportOptions.h"
#include "support/async/Task.h"

namespace tarvex {

// What the export sheet needs of an exporter: the file for a record, produced without holding up
// the interface and stopped when the awaiting job is cancelled.
class LessonRecordExporting
{
public:
    virtual ~LessonRecordExporting() = default;

    // Throws LessonExportFailure (noContent, preparation) or CancellationError.
    virtual Task<ExportedLessonRecord>
    exportRecord(LessonRecord record, LessonExportOptions options, LessonExportLabels labels) = 0;
};

} // namespace tarvex
