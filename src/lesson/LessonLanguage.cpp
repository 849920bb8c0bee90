/*
 * Maps each lesson language to the key of its display name and to its language tag.
 */
#include "lesson/LessonLanguage.h"

namespace tarvex {

QString labelKey(LessonLanguage language)
{
    // Without a default case, compilers can warn when a new language is missing here.
    switch (language) {
    case LessonLanguage::english:
        return QStringLiteral("英语");
    case LessonLanguage::simplifiedChinese:
        return QStringLiteral("简体中文");
    case LessonLanguage::french:
        return QStringLiteral("法语");
    case LessonLanguage::japanese:
        return QStringLiteral("日语");
    case LessonLanguage::spanish:
        return QStringLiteral("西班牙语");
    }
    return {};
}

QString languageTag(LessonLanguage language)
{
    switch (language) {
    case LessonLanguage::english:
        return QStringLiteral("en");
    case LessonLanguage::simplifiedChinese:
        return QStringLiteral("zh-Hans");
    case LessonLanguage::french:
        return QStringLiteral("fr");
    case LessonLanguage::japanese:
        return QStringLiteral("ja");
    case LessonLanguage::spanish:
        return QStringLiteral("es");
    }
    // Reached only by a value outside the enumerators; it yields English, whereas labelKey()
    // returns an empty string.
    return QStringLiteral("en");
}

} // namespace tarvex
