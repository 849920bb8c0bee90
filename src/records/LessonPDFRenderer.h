#pragma once

#include "lesson/LessonRecord.h"
#include "records/LessonExportLabels.h"
#include "records/LessonExportOptions.h"

#include <QByteArray>

#include <functional>

namespace tarvex {

// Lays the export paragraphs of a record out on A4 pages and writes them as a PDF document in
// memory, with "Tarvex" and the page number in each page's footer. Needs a QGuiApplication; safe
// on any thread.
class LessonPDFRenderer
{
public:
    // Reads only the content and the timestamps choice of the options. Throws
    // LessonExportFailure::noContent when there is nothing to export and
    // LessonExportFailure::preparation when the document cannot be produced. checkCancellation is
    // called before each paragraph, each page of pagination and each page drawn; it stops the work
    // by throwing.
    static QByteArray render(
        const LessonRecord &record, const LessonExportOptions &options,
        const LessonExportLabels &labels, const std::function<void()> &checkCancellation = [] {});
};

} // namespace tarvex
