#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace tarvex {

// Unicode scalar properties from ICU's tables, so that the rules read exactly as the Unicode
// Standard defines the properties (Qt's own classification differs in places).
class UnicodeProperties
{
public:
    static bool isAlphabetic(char32_t scalar);   // Alphabetic
    static bool isWhiteSpace(char32_t scalar);   // White_Space
    static bool hasNumericType(char32_t scalar); // Numeric_Type other than None
    static bool isSeparator(char32_t scalar);    // general category Z (Zs, Zl, Zp)
    static bool isControl(char32_t scalar);      // general category Cc
    static bool isFormat(char32_t scalar);       // general category Cf
    // The "white space and line breaks" set of trimming rules: category Z, U+0009 to U+000D and
    // U+0085.
    static bool isWhitespaceOrNewline(char32_t scalar);

    // The scalars of a text; an unpaired surrogate counts as U+FFFD.
    static QList<char32_t> scalars(QStringView text);
    static qsizetype scalarCount(QStringView text);
    // The first scalar, or 0 for an empty text.
    static char32_t firstScalar(QStringView text);

    // `text` without leading and trailing scalars of isWhitespaceOrNewline.
    static QString trimmedWhitespaceAndNewlines(QStringView text);
};

} // namespace tarvex
