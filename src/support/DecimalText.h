#pragma once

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
};

} // namespace tarvex
