#pragma once

#include "lesson/CaptionPairMetadata.h"
#include "lesson/CaptionParagraphMetadata.h"
#include "support/Date.h"

#include <QString>

#include <optional>

namespace tarvex {

struct CaptionSegment;

// The timing details of one stored caption, kept as one JSON text:
// {"paragraph": {...}, "pair": {...}, "receivedAt": seconds since 2001-01-01}, each key left out
// when absent. Older rows hold a bare paragraph object.
struct StoredCaptionMetadata
{
    std::optional<CaptionParagraphMetadata> paragraph;
    std::optional<CaptionPairMetadata> pair;
    std::optional<Date> receivedAt;

    bool operator==(const StoredCaptionMetadata &) const = default;

    // None when the segment carries none of the three, or when they do not encode (a number that
    // is not finite): the column then stays empty.
    static std::optional<QString> encode(const CaptionSegment &segment);
    std::optional<QString> encoded() const;
    // Never fails: an empty or unreadable text gives no metadata.
    static StoredCaptionMetadata decode(const std::optional<QString> &text);
};

} // namespace tarvex
