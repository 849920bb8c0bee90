#include "lesson/LessonLanguage.h"

namespace tarvex {

QString labelKey(LessonLanguage language)
{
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

} // namespace tarvex
