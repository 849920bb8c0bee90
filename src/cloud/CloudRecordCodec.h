#pragma once

#include "lesson/LessonLanguage.h"
#include "support/Date.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace tarvex {

// The two mappings that belong to the cloud content format.
class CloudRecordCodec
{
public:
    struct PairIdentity
    {
        QString id;
        Date receivedAt;
    };

    // The caption id and receipt time in a pair group key
    // "tarvex-pair-v1:<ms since 1970>:pair-v1:...", or none for any other text.
    static std::optional<PairIdentity> pairIdentity(QStringView groupID);

    // "zh", "zh-Hans" and "zh-CN" are Simplified Chinese, "fr", "ja" and "es" their languages;
    // every other code, "en" included, is English.
    static LessonLanguage language(QStringView code);
    // The language of a code the cloud formats know ("en" and those above), or none.
    static std::optional<LessonLanguage> knownLanguage(QStringView code);

    // The largest receipt time a pair key may carry, in milliseconds since 1970.
    static constexpr qint64 maxPairMilliseconds = 8'640'000'000'000'000;
};

} // namespace tarvex
