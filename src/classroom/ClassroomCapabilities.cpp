/*
 * Reads the service's capabilities reply and decides whether a lesson may start under it. decode()
 * settles only that the fields are there in the right form; ranges, clock, languages and issuance
 * are judged by validate(), so a decoded value is not yet an accepted one.
 */
#include "classroom/ClassroomCapabilities.h"

#include "classroom/ClassroomFailure.h"
#include "lesson/LessonConfiguration.h"
#include "support/Iso8601.h"
#include "support/StrictJson.h"

#include <algorithm>

namespace tarvex {

namespace {

constexpr qsizetype maxLanguages = 32;
constexpr qint64 maxDurationSeconds = 7200;

void requireSupported(bool rule)
{
    if (!rule)
        throw ClassroomFailure(ClassroomFailure::unsupportedLanguage);
}

} // namespace

ClassroomCapabilities ClassroomCapabilities::decode(const QByteArray &data)
{
    // Parsing and field reads share one try, so a fault in either becomes the same failure and no
    // half-filled result gets out.
    try {
        const JsonObjectReader capabilities(StrictJson::parseObject(data));
        ClassroomCapabilities result;
        for (const JsonObjectReader &language : capabilities.objects(QStringLiteral("languages")))
            result.languages.append({language.string(QStringLiteral("code"))});
        const JsonObjectReader issuance = capabilities.object(QStringLiteral("issuance"));
        // Filled by position: the order must follow the fields of Issuance.
        result.issuance = {
            issuance.boolean(QStringLiteral("enabled")),
            issuance.optionalString(QStringLiteral("reason")),
            issuance.integer(QStringLiteral("maxDurationSeconds")),
            issuance.optionalInteger(QStringLiteral("remainingConnections")),
        };
        result.serverTime = capabilities.string(QStringLiteral("serverTime"));
        return result;
    } catch (const StrictJsonError &) {
        throw ClassroomFailure(ClassroomFailure::invalidResponse);
    }
}

void ClassroomCapabilities::validate(const LessonConfiguration &configuration) const
{
    requireSupported(Iso8601::parse(serverTime).has_value());
    // An empty list passes here and fails at the language check below.
    requireSupported(languages.size() <= maxLanguages);
    // Both ends are included: 1 and 7200 pass, 0 and 7201 do not.
    requireSupported(issuance.maxDurationSeconds >= 1 &&
                     issuance.maxDurationSeconds <= maxDurationSeconds);
    // No count at all passes, and so does 0; only a negative one is refused.
    requireSupported(!issuance.remainingConnections || *issuance.remainingConnections >= 0);
    requireSupported(configuration.sourceLanguage == LessonLanguage::english &&
                     configuration.targetLanguage == LessonLanguage::simplifiedChinese);
    const auto offers = [this](const QString &code) {
        // Codes must match exactly, case included: "EN" or "en-US" does not count as "en".
        return std::any_of(languages.begin(), languages.end(),
                           [&code](const Language &language) { return language.code == code; });
    };
    requireSupported(offers(QStringLiteral("en")) && offers(QStringLiteral("zh")));
    if (!issuance.enabled)
        throw ClassroomFailure(issuance.reason.value_or(ClassroomFailure::issuanceDisabled));
}

} // namespace tarvex
