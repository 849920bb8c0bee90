#pragma once

#include "lesson/InterfaceLanguage.h"
#include "support/Date.h"

#include <QDate>
#include <QString>
#include <QTimeZone>

namespace tarvex {

// The dates of the records screen and its export sheet. Texts that follow the interface language
// use one fixed pattern per language (English as in the United States, Simplified Chinese as in
// China), so a record reads the same on every computer set to that language; the default title
// of an untitled record follows the computer's own locale instead.
class RecordDates
{
public:
    // The calendar day on which `moment` falls in `zone`: the key of the day groups.
    static QDate day(Date moment, const QTimeZone &zone = QTimeZone::systemTimeZone());
    // A day group's heading: "May 1, 2024", "2024年5月1日".
    static QString dayHeading(QDate day, InterfaceLanguage language);
    // The time of day of a list row: "8:05 PM", "下午8:05".
    static QString time(Date moment, InterfaceLanguage language,
                        const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The start of the record detail: "May 1, 2024 at 8:05 PM", "2024年5月1日 下午8:05".
    static QString dateTime(Date moment, InterfaceLanguage language,
                            const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The medium date and the short time in the conventions of `locale` (a name such as
    // "en_US"; the computer's locale by default), as an untitled record is named.
    static QString systemDateTime(Date moment, const QString &locale = QString(),
                                  const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The locale tag the exporters are given for the interface language: "zh-Hans" or "en".
    static QString localeIdentifier(InterfaceLanguage language);
};

} // namespace tarvex
