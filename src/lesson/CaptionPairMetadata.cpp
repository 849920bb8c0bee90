/*
 * Writes a pair's audio span and closed flag as JSON and reads them back. The closed flag is
 * written even when false, because reading requires it.
 */
#include "lesson/CaptionPairMetadata.h"

#include "support/StrictJson.h"

namespace tarvex {

QJsonObject CaptionPairMetadata::toJson() const
{
    QJsonObject object;
    // Tests presence, not value, so a start of 0 ms is still written.
    if (sourceAudioStartMs)
        object.insert(QStringLiteral("sourceAudioStartMs"), *sourceAudioStartMs);
    if (sourceAudioEndMs)
        object.insert(QStringLiteral("sourceAudioEndMs"), *sourceAudioEndMs);
    object.insert(QStringLiteral("closed"), closed);
    return object;
}

CaptionPairMetadata CaptionPairMetadata::fromJson(const JsonObjectReader &reader)
{
    CaptionPairMetadata pair;
    pair.sourceAudioStartMs = reader.optionalNumber(QStringLiteral("sourceAudioStartMs"));
    pair.sourceAudioEndMs = reader.optionalNumber(QStringLiteral("sourceAudioEndMs"));
    pair.closed = reader.boolean(QStringLiteral("closed"));
    return pair;
}

} // namespace tarvex
