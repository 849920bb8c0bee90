#pragma once

#include "lesson/StoredEnum.h"

#include <QString>

namespace tarvex {

// A spoken or caption language of a lesson.
enum class LessonLanguage {
    english,
    simplifiedChinese,
    french,
    japanese,
    spanish,
};

template <>
struct StoredEnum<LessonLanguage>
{
    static constexpr std::array cases{
        std::pair{LessonLanguage::english, "english"},
        std::pair{LessonLanguage::simplifiedChinese, "simplifiedChinese"},
        std::pair{LessonLanguage::french, "french"},
        std::pair{LessonLanguage::japanese, "japanese"},
        std::pair{LessonLanguage::spanish, "spanish"},
    };
};

// The key under which the language's display name is looked up.
QString labelKey(LessonLanguage language);

// The BCP 47 tag of the language ("en", "zh-Hans", "fr", "ja", "es").
QString languageTag(LessonLanguage language);

} // namespace tarvex
