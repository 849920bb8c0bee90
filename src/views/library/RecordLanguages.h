#pragma once

#include "lesson/InterfaceLanguage.h"
#include "lesson/LessonRecord.h"

#include <QString>

namespace tarvex {

// The languages of a record as the records screen and its export show them: "English →
// Simplified Chinese", "英语 → 简体中文".
class RecordLanguages
{
public:
    // A record read from the cloud keeps the cloud's codes ("en → zh-Hans"); each code the cloud
    // formats know is shown as its language's name in `language`, any other as it is. Other
    // records name the languages of their configuration.
    static QString of(const LessonRecord &record, InterfaceLanguage language);
};

} // namespace tarvex
