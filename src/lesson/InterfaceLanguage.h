#pragma once

#include "lesson/StoredEnum.h"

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
struct StoredEnum<InterfaceLanguage> {
    static constexpr std::array cases{
        std::pair{InterfaceLanguage::english, "en"},
        std::pair{InterfaceLanguage::simplifiedChinese, "zh-Hans"},
    };
};

// The plain lookup: the language's table entry for key, or key itself when the table has none.
// Nothing is formatted, so a percent sign in a key is shown as written.
QString localized(InterfaceLanguage language, const QString &key);

} // namespace tarvex
