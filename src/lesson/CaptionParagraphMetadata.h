#pragma once

#include "lesson/CaptionConfirmedRange.h"
#include "lesson/CaptionEventSide.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarvex {

class JsonObjectReader;

// The paragraph a caption text belongs to: its side, its audio span in the speech service's
// milliseconds, why it ended and which stretches of it are final. Stored records carry it.
struct CaptionParagraphMetadata
{
    CaptionEventSide side = CaptionEventSide::source;
    std::optional<double> sourceAudioStartMs;
    std::optional<double> sourceAudioEndMs;
    std::optional<QString> boundaryReason;
    QList<CaptionConfirmedRange> confirmedRanges;

    bool operator==(const CaptionParagraphMetadata &) const = default;

    // Absent members are left out, never written as null.
    QJsonObject toJson() const;
    // Throws StrictJsonError for a missing "side" or "confirmedRanges", a side other than exactly
    // "source" or "translation", or a member of the wrong type.
    static CaptionParagraphMetadata fromJson(const JsonObjectReader &reader);
};

} // namespace tarvex
