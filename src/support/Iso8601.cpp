/*
 * Converts between internet date-time text and Date without any locale or time zone data. Parsing
 * moves a Cursor through fixed-width fields, checks each range before going on, turns the civil
 * date into days and then subtracts the UTC offset. Writing runs the other way: seconds are split
 * into days and a second of the day, and the days become a civil date. daysFromCivil() and
 * civilFromDays() are inverses and must change together.
 */
#include "support/Iso8601.h"

#include <cmath>
#include <cstdint>

namespace tarvex {

namespace {

// There is no lenient value: parse() accepts both forms by trying one rule after the other.
enum class Fraction { required, refused };

// Days from 1970-01-01 to the given proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // Years are counted from 1 March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other day.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are lowered first: -1 becomes -400 / 400 =
    // era -1, leaving yearOfEra 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    // The month term counts the days before a month in the March-based year: 0 for March, 155 / 5
    // = 31 for April, 308 / 5 = 61 for May.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and dayOfEra 135080, so
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

struct Civil
{
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    // The corrections take out leap days so that the last day of a leap year does not spill into
    // the next. For the era's final day, 146096, they give 145999 / 365 = 399; without the last
    // term it would be 400.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Reverses the month term of daysFromCivil(): day 306 gives 1532 / 153 = 10, which is January,
    // day 1.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {std::int64_t(yearOfEra) + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(std::int64_t year, unsigned month)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be within 1 to 12, as it indexes the table.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

class Cursor
{
public:
    explicit Cursor(QStringView text) : m_text(text) { }

    bool atEnd() const { return m_pos == m_text.size(); }
    bool peekDigit() const { return !atEnd() && isDigit(m_text[m_pos]); }

    // A mismatch consumes nothing, so the parser can try 'Z', '+' and '-' in turn at the same
    // place.
    bool take(char16_t c)
    {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }

    // Exactly `count` ASCII digits.
    std::optional<unsigned> digits(int count)
    {
        // Digits read before a failure stay consumed, so a caller has to give up on nullopt.
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            if (!peekDigit())
                return std::nullopt;
            value = value * 10 + unsigned(m_text[m_pos++].unicode() - u'0');
        }
        return value;
    }

    // One or more digits as a fraction of a second. Digits beyond the fifteenth are read but
    // cannot change a double next to whole seconds, so they are dropped.
    std::optional<double> fraction()
    {
        if (!peekDigit())
            return std::nullopt;
        // Fifteen digits stay below 10^15, exact both as an integer and as a double, so only the
        // division rounds: ".25" becomes 25 / 100.
        std::int64_t numerator = 0;
        double denominator = 1;
        for (int count = 0; peekDigit(); ++count) {
            const int digit = m_text[m_pos++].unicode() - u'0';
            if (count < 15) {
                numerator = numerator * 10 + digit;
                denominator *= 10;
            }
        }
        return double(numerator) / denominator;
    }

private:
    // QChar::isDigit() would also accept digits of other scripts, for which subtracting '0' gives
    // no digit value.
    static bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

    QStringView m_text;
    qsizetype m_pos = 0;
};

std::optional<Date> parseInternetDateTime(QStringView text, Fraction fractionRule)
{
    Cursor in(text);
    const auto year = in.digits(4);
    if (!year || !in.take(u'-'))
        return std::nullopt;
    const auto month = in.digits(2);
    if (!month || *month < 1 || *month > 12 || !in.take(u'-'))
        return std::nullopt;
    const auto day = in.digits(2);
    // The day is checked against its own month and year: 2024-02-29 passes, 2023-02-29 does not.
    if (!day || *day < 1 || *day > daysInMonth(*year, *month) || !in.take(u'T'))
        return std::nullopt;
    const auto hour = in.digits(2);
    if (!hour || *hour > 23 || !in.take(u':'))
        return std::nullopt;
    const auto minute = in.digits(2);
    if (!minute || *minute > 59 || !in.take(u':'))
        return std::nullopt;
    const auto second = in.digits(2);
    // A leap second written as 60 is refused.
    if (!second || *second > 59)
        return std::nullopt;

    double fraction = 0;
    if (in.take(u'.')) {
        if (fractionRule == Fraction::refused)
            return std::nullopt;
        const auto digits = in.fraction();
        if (!digits)
            return std::nullopt;
        fraction = *digits;
    } else if (fractionRule == Fraction::required) {
        return std::nullopt;
    }

    std::int64_t offsetSeconds = 0;
    if (!in.take(u'Z')) {
        int sign = 0;
        if (in.take(u'+'))
            sign = 1;
        else if (in.take(u'-'))
            sign = -1;
        else
            return std::nullopt;
        const auto offsetHours = in.digits(2);
        if (!offsetHours || *offsetHours > 23 || !in.take(u':'))
            return std::nullopt;
        const auto offsetMinutes = in.digits(2);
        if (!offsetMinutes || *offsetMinutes > 59)
            return std::nullopt;
        // A positive offset means local time is ahead of UTC, so it is subtracted later: 12:00 at
        // +02:00 is 10:00 UTC.
        offsetSeconds = sign * std::int64_t(*offsetHours * 3600 + *offsetMinutes * 60);
    }
    // Trailing characters, even a space, make the whole text invalid.
    if (!in.atEnd())
        return std::nullopt;

    const std::int64_t localSeconds = daysFromCivil(*year, *month, *day) * 86400 +
                                      std::int64_t(*hour) * 3600 + std::int64_t(*minute) * 60 +
                                      *second;
    const std::int64_t utcSeconds = localSeconds - offsetSeconds;
    // Whole seconds and the fraction are added separately so that the fraction keeps its
    // precision next to a large count of seconds.
    return Date{double(utcSeconds - std::int64_t(Date::secondsFrom1970To2001)) + fraction};
}

QString twoDigits(unsigned value)
{
    return QString::number(value).rightJustified(2, u'0');
}

std::optional<QString> writeUtc(Date date, bool milliseconds)
{
    const double seconds1970 = date.secondsSince1970();
    // NaN compares false with both range limits, so it would pass them and reach an integer
    // conversion with no defined result.
    if (!std::isfinite(seconds1970))
        return std::nullopt;
    // Years 0000 to 9999 are about ±2^38 seconds, well inside exact double integers.
    static const double earliest = double(daysFromCivil(0, 1, 1)) * 86400;
    // This limit is exclusive: it is the first instant whose year needs five digits.
    static const double latest = double(daysFromCivil(10000, 1, 1)) * 86400;
    std::int64_t wholeSeconds = 0;
    unsigned millis = 0;
    if (milliseconds) {
        // Rounding comes before the range check and the split, so a carry reaches the seconds:
        // 0.9996 becomes 1000 ms, written as second 1 and 000. A time that rounds up into year
        // 10000 is refused.
        const double totalMillis = std::round(seconds1970 * 1000.0);
        if (totalMillis < earliest * 1000 || totalMillis >= latest * 1000)
            return std::nullopt;
        const auto total = std::int64_t(totalMillis);
        // Rounds down for negative totals so that millis stays within 0 to 999: -1 gives second -1
        // and 999 ms.
        wholeSeconds = total >= 0 ? total / 1000 : -((-total + 999) / 1000);
        millis = unsigned(total - wholeSeconds * 1000);
    } else {
        // Without milliseconds the fraction is dropped toward the past, not rounded: -0.5 becomes
        // -1, or 1969-12-31T23:59:59Z.
        const double floored = std::floor(seconds1970);
        if (floored < earliest || floored >= latest)
            return std::nullopt;
        wholeSeconds = std::int64_t(floored);
    }
    // The same rounding down keeps secondOfDay within 0 to 86399: second -1 falls on day -1 at
    // 86399.
    const std::int64_t days =
        wholeSeconds >= 0 ? wholeSeconds / 86400 : -((-wholeSeconds + 86399) / 86400);
    const auto secondOfDay = unsigned(wholeSeconds - days * 86400);
    const Civil civil = civilFromDays(days);

    QString text = QString::number(civil.year).rightJustified(4, u'0') + u'-' +
                   twoDigits(civil.month) + u'-' + twoDigits(civil.day) + u'T' +
                   twoDigits(secondOfDay / 3600) + u':' + twoDigits(secondOfDay / 60 % 60) + u':' +
                   twoDigits(secondOfDay % 60);
    if (milliseconds)
        text += u'.' + QString::number(millis).rightJustified(3, u'0');
    return text + u'Z';
}

} // namespace

std::optional<Date> Iso8601::parseWithFractionalSeconds(QStringView text)
{
    return parseInternetDateTime(text, Fraction::required);
}

std::optional<Date> Iso8601::parseWithoutFractionalSeconds(QStringView text)
{
    return parseInternetDateTime(text, Fraction::refused);
}

std::optional<Date> Iso8601::parse(QStringView text)
{
    // No text satisfies both rules, so the order of the two attempts does not affect the result.
    if (auto date = parseWithFractionalSeconds(text))
        return date;
    return parseWithoutFractionalSeconds(text);
}

std::optional<QString> Iso8601::writeWithMilliseconds(Date date)
{
    return writeUtc(date, true);
}

std::optional<QString> Iso8601::write(Date date)
{
    return writeUtc(date, false);
}

} // namespace tarvex
