#pragma once

#include <QString>

namespace tarvex {

// The already localised texts an export prints around the captions; the export sheet fills them
// in the interface language.
struct LessonExportLabels
{
    // Caption of the start-date line.
    QString date;
    // Caption of the duration line.
    QString duration;
    // The whole languages line, printed as it is.
    QString languages;
    // Note line of an interrupted record.
    QString incomplete;
    // Note line of a record whose lesson still runs.
    QString recording;
    // Title of a record whose own title is blank.
    QString fallbackTitle;
    // Locale of the start date, a language tag such as "zh-Hans" or "en".
    QString localeIdentifier;
    // Time zone of the start date and of the caption clocks; an identifier the system does not
    // know means the computer's time zone.
    QString timeZoneIdentifier;

    bool operator==(const LessonExportLabels &) const = default;
};

} // namespace tarvex
