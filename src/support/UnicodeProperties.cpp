/*
 * Answers property questions about single Unicode scalars through ICU and walks UTF-16 text one
 * scalar at a time. The property tests take a scalar that is already decoded and keep no state.
 * Listing, counting and trimming share one forward decoder, so they agree on where a scalar ends
 * and on unpaired surrogates.
 */
#include "support/UnicodeProperties.h"

#include <unicode/uchar.h>

namespace tarvex {

namespace {

// Decodes the scalar at `pos` and moves `pos` past it.
char32_t nextScalar(QStringView text, qsizetype &pos)
{
    const char16_t unit = text[pos++].unicode();
    // `pos` must be inside the text on entry. U+D83D U+DE00 gives U+1F600 and moves `pos` by two;
    // a high surrogate at the very end fails the bounds check and becomes U+FFFD below.
    if (QChar::isHighSurrogate(unit) && pos < text.size() &&
        QChar::isLowSurrogate(text[pos].unicode()))
        return QChar::surrogateToUcs4(unit, text[pos++].unicode());
    if (QChar::isSurrogate(unit))
        return 0xFFFD;
    return unit;
}

// Steps back over the scalar that ends at `end`.
qsizetype previousScalarStart(QStringView text, qsizetype end)
{
    if (end >= 2 && QChar::isLowSurrogate(text[end - 1].unicode()) &&
        QChar::isHighSurrogate(text[end - 2].unicode()))
        return end - 2;
    return end - 1;
}

} // namespace

bool UnicodeProperties::isAlphabetic(char32_t scalar)
{
    return u_hasBinaryProperty(UChar32(scalar), UCHAR_ALPHABETIC);
}

bool UnicodeProperties::isWhiteSpace(char32_t scalar)
{
    return u_hasBinaryProperty(UChar32(scalar), UCHAR_WHITE_SPACE);
}

bool UnicodeProperties::hasNumericType(char32_t scalar)
{
    return u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool UnicodeProperties::isSeparator(char32_t scalar)
{
    const auto category = u_charType(UChar32(scalar));
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR ||
           category == U_PARAGRAPH_SEPARATOR;
}

bool UnicodeProperties::isControl(char32_t scalar)
{
    return u_charType(UChar32(scalar)) == U_CONTROL_CHAR;
}

bool UnicodeProperties::isFormat(char32_t scalar)
{
    return u_charType(UChar32(scalar)) == U_FORMAT_CHAR;
}

bool UnicodeProperties::isWhitespaceOrNewline(char32_t scalar)
{
    // The controls are listed by hand because they are category Cc, which isSeparator() does not
    // cover.
    return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85 || isSeparator(scalar);
}

QList<char32_t> UnicodeProperties::scalars(QStringView text)
{
    QList<char32_t> result;
    // An upper bound, since a scalar takes one or two UTF-16 units.
    result.reserve(text.size());
    for (qsizetype pos = 0; pos < text.size();)
        result.append(nextScalar(text, pos));
    return result;
}

qsizetype UnicodeProperties::scalarCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype pos = 0; pos < text.size(); ++count)
        nextScalar(text, pos);
    return count;
}

char32_t UnicodeProperties::firstScalar(QStringView text)
{
    qsizetype pos = 0;
    return text.isEmpty() ? 0 : nextScalar(text, pos);
}

QString UnicodeProperties::trimmedWhitespaceAndNewlines(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype next = start;
        if (!isWhitespaceOrNewline(nextScalar(text, next)))
            break;
        start = next;
    }
    qsizetype end = text.size();
    // The first loop stopped at a scalar to keep, so this one stops there at the latest; if
    // everything was trimmed, start equals end and it does not run.
    while (end > start) {
        const qsizetype previous = previousScalarStart(text, end);
        // nextScalar() advances its argument, so a copy keeps `previous` as the new end.
        qsizetype probe = previous;
        if (!isWhitespaceOrNewline(nextScalar(text, probe)))
            break;
        end = previous;
    }
    return text.sliced(start, end - start).toString();
}

} // namespace tarvex
