/*
 * Runs one export as a single closure on the worker executor and gives its result back to the
 * awaiting job. The closure owns the record and the labels, so nothing in it refers to the
 * caller's arguments. An atomic flag links the two sides: the cancellation handler sets it, and
 * the closure turns it into a CancellationError.
 */
#include "records/LocalLessonRecordExporter.h"

#include "records/LessonPDFRenderer.h"
#include "records/LessonRecordSerializer.h"
#include "support/async/Cancellation.h"
#include "support/async/RunOn.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tarvex {

namespace {

QByteArray documentData(const LessonRecord &record, const LessonExportOptions &options,
                        const LessonExportLabels &labels,
                        const std::function<void()> &checkCancellation)
{
    // Only the PDF renderer is given the check; text and Markdown run to their end, and a
    // cancellation meanwhile is noticed by the check that follows.
    if (options.format == LessonExportFormat::pdf)
        return LessonPDFRenderer::render(record, options, labels, checkCancellation);
    return LessonRecordSerializer::text(record, options, labels).toUtf8();
}

} // namespace

Task<ExportedLessonRecord> LocalLessonRecordExporter::exportRecord(LessonRecord record,
                                                                   LessonExportOptions options,
                                                                   LessonExportLabels labels)
{
    co_await checkCancellation();
    // The worker cannot see the awaiting job, so its cancellation reaches the work through this
    // flag; the work checks it before, during and after producing the document.
    const auto stop = std::make_shared<std::atomic_bool>(false);
    const auto checkStop = [stop] {
        if (stop->load())
            throw CancellationError();
    };
    auto work = [record = std::move(record), options, labels = std::move(labels), checkStop] {
        checkStop();
        // Braced initialisers are evaluated in order, so a document that throws ends the work
        // before a file name is made.
        ExportedLessonRecord exported{documentData(record, options, labels, checkStop),
                                      LessonRecordSerializer::suggestedFilename(record),
                                      options.format};
        checkStop();
        return exported;
    };
    // The handler holds its own share of the flag, so the flag stays valid whichever side finishes
    // last.
    std::function<void()> onCancel = [stop] { stop->store(true); };
    Task<ExportedLessonRecord> produce = runOn(*m_worker, std::move(work));
    ExportedLessonRecord exported =
        co_await withCancellationHandler(std::move(produce), std::move(onCancel));
    co_return exported;
}

} // namespace tarvex
