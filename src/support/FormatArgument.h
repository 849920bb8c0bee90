/*
 * Holds one formatting value as exactly one of three alternatives, so text(), integer() and
 * floating() can be asked in turn and only the matching one returns a non-null pointer.
 */
#pragma once

#include <QString>

#include <concepts>
#include <variant>

namespace tarvex {

// One value for SafeFormat: a text, a whole number or a floating-point number.
class FormatArgument
{
public:
    FormatArgument(const QString &text) : m_value(text) { }
    FormatArgument(QStringView text) : m_value(text.toString()) { }
    FormatArgument(const char *utf8) : m_value(QString::fromUtf8(utf8)) { }
    FormatArgument(const char16_t *text) : m_value(QString::fromUtf16(text)) { }
    // bool and char convert equally well to double and to float, so passing either is ambiguous
    // and does not compile.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArgument(T number)
        : m_value(qint64(number))
    { }
    FormatArgument(double number) : m_value(number) { }
    FormatArgument(float number) : m_value(double(number)) { }

    // The pointer leads into this object and is valid only while the object lives unchanged.
    const QString *text() const { return std::get_if<QString>(&m_value); }
    const qint64 *integer() const { return std::get_if<qint64>(&m_value); }
    const double *floating() const { return std::get_if<double>(&m_value); }

private:
    std::variant<QString, qint64, double> m_value;
};

} // namespace tarvex
