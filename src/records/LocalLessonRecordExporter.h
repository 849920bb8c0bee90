#pragma once

#include "records/LessonRecordExporting.h"

namespace tarvex {

class Executor;

// Produces the exported file on a worker executor: plain text and Markdown as UTF-8 without a
// byte-order mark, PDF through LessonPDFRenderer. Cancelling the awaiting job ends the wait at
// once and stops the worker at its next check. Keeps no state between exports.
class LocalLessonRecordExporter final : public LessonRecordExporting
{
public:
    // worker runs the document work; it must outlive every export started here.
    explicit LocalLessonRecordExporter(Executor &worker) : m_worker(&worker) { }

    Task<ExportedLessonRecord> exportRecord(LessonRecord record, LessonExportOptions options,
                                            LessonExportLabels labels) override;

private:
    Executor *m_worker;
};

} // namespace tarvex
