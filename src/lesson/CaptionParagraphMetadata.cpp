/*
 * Writes a paragraph's metadata as a JSON object and reads it back, handing each nested range to
 * its own conversion. Reading builds the result member by member, and an exception on the way
 * leaves the caller with no partial value.
 */
#include "lesson/CaptionParagraphMetadata.h"

#include "support/StrictJson.h"

#include <QJsonArray>

namespace tarvex {

QJsonObject CaptionParagraphMetadata::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("side"), storedString(side));
    if (sourceAudioStartMs)
        object.insert(QStringLiteral("sourceAudioStartMs"), *sourceAudioStartMs);
    if (sourceAudioEndMs)
        object.insert(QStringLiteral("sourceAudioEndMs"), *sourceAudioEndMs);
    if (boundaryReason)
        object.insert(QStringLiteral("boundaryReason"), *boundaryReason);
    QJsonArray ranges;
    for (const CaptionConfirmedRange &range : confirmedRanges)
        ranges.append(range.toJson());
    // Written even when there are no ranges, as an empty array, because reading rejects an object
    // without this member.
    object.insert(QStringLiteral("confirmedRanges"), ranges);
    return object;
}

CaptionParagraphMetadata CaptionParagraphMetadata::fromJson(const JsonObjectReader &reader)
{
    CaptionParagraphMetadata paragraph;
    const QString sideKey = QStringLiteral("side");
    const auto side = fromStoredString<CaptionEventSide>(reader.string(sideKey));
    // A string that matches no stored side gives an empty optional. The error names the member's
    // path, so a bad value can be found inside a larger record.
    if (!side)
        throw StrictJsonError(reader.pathOf(sideKey) + QStringLiteral(": not a caption side"));
    paragraph.side = *side;
    paragraph.sourceAudioStartMs = reader.optionalNumber(QStringLiteral("sourceAudioStartMs"));
    paragraph.sourceAudioEndMs = reader.optionalNumber(QStringLiteral("sourceAudioEndMs"));
    paragraph.boundaryReason = reader.optionalString(QStringLiteral("boundaryReason"));
    // Ranges keep their array order, which matters because list equality compares by position.
    for (const JsonObjectReader &range : reader.objects(QStringLiteral("confirmedRanges")))
        paragraph.confirmedRanges.append(CaptionConfirmedRange::fromJson(range));
    return paragraph;
}

} // namespace tarvex
