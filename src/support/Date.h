#pragma once

#include <QDateTime>

#include <compare>
#include <optional>

namespace tarvex {

// A point in time as records keep it: seconds since 2001-01-01 00:00:00 UTC, as a double
// (the stored receipt times and record dates count from there).
struct Date
{
    double secondsSince2001 = 0;

    // Seconds from 1970-01-01 to 2001-01-01, both UTC.
    static constexpr double secondsFrom1970To2001 = 978307200.0;

    static Date fromSecondsSince1970(double seconds)
    {
        return Date{seconds - secondsFrom1970To2001};
    }
    double secondsSince1970() const { return secondsSince2001 + secondsFrom1970To2001; }

    // Millisecond precision (QDateTime holds no finer); an invalid QDateTime gives no date.
    static std::optional<Date> fromDateTime(const QDateTime &dateTime);
    // The same instant in UTC, rounded to the nearest millisecond; an invalid QDateTime when the
    // date is not finite or lies outside what QDateTime can hold.
    QDateTime toDateTime() const;

    Date addingSeconds(double seconds) const { return Date{secondsSince2001 + seconds}; }
    // Seconds from `other` to this date.
    double secondsSince(Date other) const { return secondsSince2001 - other.secondsSince2001; }

    // Compares as points in time; a not-a-number date equals nothing.
    friend bool operator==(Date, Date) = default;
    friend std::partial_ordering operator<=>(Date a, Date b)
    {
        return a.secondsSince2001 <=> b.secondsSince2001;
    }
};

} // namespace tarvex
