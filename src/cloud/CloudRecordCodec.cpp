/*
 * Interprets two kinds of text in cloud content: group keys that carry a caption id with its
 * receipt time, and language codes.
 */
#include "cloud/CloudRecordCodec.h"

#include "support/DecimalText.h"

namespace tarvex {

std::optional<CloudRecordCodec::PairIdentity> CloudRecordCodec::pairIdentity(QStringView groupID)
{
    const QLatin1String prefix("tarvex-pair-v1:");
    if (!groupID.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = groupID.mid(prefix.size());
    // The first colon ends the time. The id after it contains a colon of its own, so searching
    // from the end would cut in the wrong place.
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const std::optional<qint64> ms = DecimalText::toInteger(rest.left(colon));
    if (!ms || *ms < 0 || *ms > maxPairMilliseconds)
        return std::nullopt;
    const QStringView id = rest.mid(colon + 1);
    const QLatin1String idPrefix("pair-v1:");
    if (!id.startsWith(idPrefix) || id.size() <= idPrefix.size())
        return std::nullopt;
    // The id keeps its own prefix: "tarvex-pair-v1:1500:pair-v1:a" gives "pair-v1:a" and 1.5
    // seconds after 1970.
    return PairIdentity{id.toString(), Date::fromSecondsSince1970(double(*ms) / 1000.0)};
}

LessonLanguage CloudRecordCodec::language(QStringView code)
{
    // Hides unknown codes: "de" comes back as English. Code that must tell the two apart calls
    // knownLanguage() instead.
    return knownLanguage(code).value_or(LessonLanguage::english);
}

std::optional<LessonLanguage> CloudRecordCodec::knownLanguage(QStringView code)
{
    if (code == u"en")
        return LessonLanguage::english;
    if (code == u"zh" || code == u"zh-Hans" || code == u"zh-CN")
        return LessonLanguage::simplifiedChinese;
    if (code == u"fr")
        return LessonLanguage::french;
    if (code == u"ja")
        return LessonLanguage::japanese;
    if (code == u"es")
        return LessonLanguage::spanish;
    return std::nullopt;
}

} // namespace tarvex
