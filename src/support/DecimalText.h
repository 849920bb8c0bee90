#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarvex {

// Whole numbers carried as text (service millisecond counts, header values, query values).
class DecimalText
{
public:
    // True when `text` has 1 to `maxDigits` characters, every one an ASCII digit "0" to "9"
    // (no sign, no spaces). Such texts may exceed 64 bits and are kept as text.
    static bool isDigits(QStringView text, qsizetype maxDigits);

    // An optional "+" or "-" followed by one or more ASCII digits, nothing else, within the
    // signed 64-bit range. Leading zeros are allowed ("007" is 7).
    static std::optional<qint64> toInteger(QStringView text);

    // `text`, a decimal number in the POSIX form (an optional sign, digits, and an optional "."
    // with more digits), divided by `divisor` and rounded half to even to at most
    // `fractionDigits` digits, worked out digit by digit so that no binary fraction creeps in and
    // no length is too long. The result is plain ("1.5", "1", "12345.7") without trailing
    // fraction zeros; none when `text` does not read or is below zero.
    static std::optional<QString> nonNegativeQuotient(QStringView text, quint32 divisor,
                                                      int fractionDigits);

    // A plain number from nonNegativeQuotient with the locale's grouping separator and decimal
    // point ("12345.7" is "12,345.7" in English).
    static QString grouped(QStringView plain, const QLocale &locale);
};

} // namespace tarvex
