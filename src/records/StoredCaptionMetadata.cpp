/*
 * Converts a caption's timing metadata to and from the single JSON text held in its column. On the
 * way out, encode() gathers the three parts of a segment and encoded() writes those that are
 * present. On the way in, decode() parses the text once and tries two layouts on the same object,
 * the bare paragraph first. Errors from StrictJson are caught at each step and end as empty
 * metadata.
 */
#include "records/StoredCaptionMetadata.h"

#include "lesson/CaptionSegment.h"
#include "support/StrictJson.h"

#include <cmath>

namespace tarvex {

namespace {

// An absent value counts as finite, so only a number that is present can block the encoding.
bool finite(const std::optional<double> &value)
{
    return !value || std::isfinite(*value);
}

} // namespace

std::optional<QString> StoredCaptionMetadata::encode(const CaptionSegment &segment)
{
    return StoredCaptionMetadata{segment.paragraph, segment.pair, segment.receivedAt}.encoded();
}

std::optional<QString> StoredCaptionMetadata::encoded() const
{
    // With nothing to store the result is no text at all, not "{}".
    if (!paragraph && !pair && !receivedAt)
        return std::nullopt;
    // A number that JSON cannot carry fails the whole encoding; the column then stays empty.
    if (paragraph &&
        (!finite(paragraph->sourceAudioStartMs) || !finite(paragraph->sourceAudioEndMs)))
        return std::nullopt;
    if (pair && (!finite(pair->sourceAudioStartMs) || !finite(pair->sourceAudioEndMs)))
        return std::nullopt;
    if (receivedAt && !std::isfinite(receivedAt->secondsSince2001))
        return std::nullopt;
    QJsonObject json;
    if (paragraph)
        json.insert(QStringLiteral("paragraph"), paragraph->toJson());
    if (pair)
        json.insert(QStringLiteral("pair"), pair->toJson());
    // The raw offset is written, and decode() puts the same number back into a Date with no change
    // of epoch.
    if (receivedAt)
        json.insert(QStringLiteral("receivedAt"), receivedAt->secondsSince2001);
    return QString::fromUtf8(StrictJson::write(json));
}

StoredCaptionMetadata StoredCaptionMetadata::decode(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return {};
    QJsonObject object;
    try {
        object = StrictJson::parseObject(text->toUtf8());
    } catch (const StrictJsonError &) {
        return {};
    }
    const JsonObjectReader json(object);
    // The order matters: this attempt has to throw for the three-key layout. If fromJson accepted
    // such an object, its pair and receivedAt would be dropped here.
    try {
        // The older form of the column: the paragraph metadata alone.
        return StoredCaptionMetadata{CaptionParagraphMetadata::fromJson(json), std::nullopt,
                                     std::nullopt};
    } catch (const StrictJsonError &) {
        // Not a bare paragraph: read it as the three-key object below.
    }
    try {
        StoredCaptionMetadata metadata;
        if (const auto paragraph = json.optionalObject(QStringLiteral("paragraph")))
            metadata.paragraph = CaptionParagraphMetadata::fromJson(*paragraph);
        if (const auto pair = json.optionalObject(QStringLiteral("pair")))
            metadata.pair = CaptionPairMetadata::fromJson(*pair);
        if (const auto receivedAt = json.optionalNumber(QStringLiteral("receivedAt")))
            metadata.receivedAt = Date{*receivedAt};
        // Reached only when every key present could be read; one bad part discards the others too.
        return metadata;
    } catch (const StrictJsonError &) {
        // A damaged column reads as a caption without metadata.
        return {};
    }
}

} // namespace tarvex
