#pragma once

#include "lesson/LessonRecord.h"
#include "records/LessonExportLabels.h"
#include "records/LessonExportOptions.h"
#include "records/LessonExportParagraph.h"

#include <QList>
#include <QString>

namespace tarvex {

// Turns a lesson record into the styled paragraphs of an export, renders them as plain text or
// Markdown, and proposes the exported file's name. Pure functions of their arguments, safe on
// any thread.
class LessonRecordSerializer
{
public:
    // The header (title, date, duration, languages, status note) followed by each caption's
    // clock, source and translation in caption order. Reads only the content and the timestamps
    // choice of the options. Throws LessonExportFailure::noContent when no caption has confirmed
    // text for the chosen content.
    static QList<LessonExportParagraph> paragraphs(const LessonRecord &record,
                                                   const LessonExportOptions &options,
                                                   const LessonExportLabels &labels);

    // The Markdown document for the markdown format, plain text for every other; throws like
    // paragraphs().
    static QString text(const LessonRecord &record, const LessonExportOptions &options,
                        const LessonExportLabels &labels);

    // "yyyy-MM-dd-HHmm-" (start time in the computer's time zone) followed by the title made
    // safe as one file name component, at most 160 UTF-8 bytes of it, or "Tarvex" when nothing
    // of the title is left. No extension.
    static QString suggestedFilename(const LessonRecord &record);

    // Minutes and seconds "MM:SS" of a span; minutes grow past two digits, there is no hour
    // field, and a span that is not finite counts as none.
    static QString timestamp(double seconds);
};

} // namespace tarvex
