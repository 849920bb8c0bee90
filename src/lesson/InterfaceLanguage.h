#pragma once

#include "lesson/StoredEnum.h"
#include "support/FormatArgument.h"

#include <QList>
#include <QLocale>
#include <QString>

namespace tarvex {

// The language the user interface speaks. Every user-visible text is written in the code as its
// Simplified Chinese wording, which is also its key in each language's "Localizable" table.
enum class InterfaceLanguage {
    english,
    simplifiedChinese,
};

// Stored as the language's localisation code.
template <>
struct StoredEnum<InterfaceLanguage>
{
    static constexpr std::array cases{
        std::pair{InterfaceLanguage::english, "en"},
        std::pair{InterfaceLanguage::simplifiedChinese, "zh-Hans"},
    };
};

// The conventions the interface language writes numbers, file sizes and dates in: Simplified
// Chinese as in China, English as in the United States, whatever the computer's own locale.
QLocale interfaceLocale(InterfaceLanguage language);

// The plain lookup: the language's table entry for key, or key itself when the table has none.
// Nothing is formatted, so a percent sign in a key is shown as written.
QString localized(InterfaceLanguage language, const QString &key);

// The formatted lookup, for labels with values: the plain lookup of key, then printf-style
// formatting ("%@" for texts, "%d" and the like for numbers) with the language's own number
// conventions. The format step always runs, so "%%" in a key shows as "%" even without
// arguments. A table text can never read past its arguments.
QString text(InterfaceLanguage language, const QString &key,
             const QList<FormatArgument> &arguments = {});

} // namespace tarvex
