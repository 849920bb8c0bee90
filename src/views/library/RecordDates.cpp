/*
 * Formats instants for display in two ways. Texts in the interface language pass through moment(),
 * which places the instant in a zone, and then through the pattern that patternsOf() picks;
 * dayHeading() takes a finished day and skips the first step. systemDateTime() instead lets ICU
 * choose the layout for a locale name, and uses Qt's short format if ICU gives no formatter.
 */
#include "views/library/RecordDates.h"

#include <QDateTime>
#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace tarvex {

namespace {

QDateTime moment(Date date, const QTimeZone &zone)
{
    // Rounded, not cut: 1.9996 s becomes 2000 ms, where truncation would give 1999 and fall in the
    // previous second, at a boundary even the previous day.
    const auto ms = qint64(std::llround(date.secondsSince1970() * 1000));
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toTimeZone(zone);
}

// One pattern per language and field set. In Chinese the day-period marker comes first and the
// hour is not padded, as the language writes times.
struct Patterns
{
    const char *day;
    const char *time;
    const char *dateTime;
};

Patterns patternsOf(InterfaceLanguage language)
{
    if (language == InterfaceLanguage::simplifiedChinese)
        // "yyyy年M月d日", written with escapes: these are patterns, not texts to translate.
        return {"yyyy\u5e74M\u6708d\u65e5", "APh:mm", "yyyy\u5e74M\u6708d\u65e5 APh:mm"};
    // The quotes keep 'at' as plain text; unquoted, Qt would read its letters as format fields.
    return {"MMM d, yyyy", "h:mm AP", "MMM d, yyyy 'at' h:mm AP"};
}

} // namespace

QDate RecordDates::day(Date date, const QTimeZone &zone)
{
    return moment(date, zone).date();
}

QString RecordDates::dayHeading(QDate day, InterfaceLanguage language)
{
    return interfaceLocale(language).toString(day, QString::fromUtf8(patternsOf(language).day));
}

QString RecordDates::time(Date date, InterfaceLanguage language, const QTimeZone &zone)
{
    return interfaceLocale(language).toString(moment(date, zone),
                                              QString::fromUtf8(patternsOf(language).time));
}

QString RecordDates::dateTime(Date date, InterfaceLanguage language, const QTimeZone &zone)
{
    return interfaceLocale(language).toString(moment(date, zone),
                                              QString::fromUtf8(patternsOf(language).dateTime));
}

QString RecordDates::systemDateTime(Date date, const QString &locale, const QTimeZone &zone)
{
    const QString name = locale.isEmpty() ? QLocale::system().name() : locale;
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort,
        icu::Locale::createCanonical(name.toUtf8().constData())));
    if (!format)
        return QLocale::system().toString(moment(date, zone), QLocale::ShortFormat);
    const QByteArray zoneId = zone.id();
    // The formatter takes ownership of the new zone, so it must not be deleted here.
    format->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData())));
    icu::UnicodeString text;
    // ICU counts time as a double in milliseconds since 1970, hence the factor.
    format->format(date.secondsSince1970() * 1000.0, text);
    // Both string types hold UTF-16. The length is passed because the buffer need not end in a
    // null, and QString copies the characters before `text` goes away.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString RecordDates::localeIdentifier(InterfaceLanguage language)
{
    return language == InterfaceLanguage::simplifiedChinese ? QStringLiteral("zh-Hans")
                                                            : QStringLiteral("en");
}

} // namespace tarvex
