#pragma once

#include <QJsonObject>

#include <optional>

namespace tarvex {

class JsonObjectReader;

// A source/translation pair as the paired producer sees it: the span of its final source tokens
// in the speech service's milliseconds, and whether a later pair (or the end) has closed it.
struct CaptionPairMetadata
{
    std::optional<double> sourceAudioStartMs;
    std::optional<double> sourceAudioEndMs;
    bool closed = false;

    bool operator==(const CaptionPairMetadata &) const = default;

    // Absent members are left out, never written as null.
    QJsonObject toJson() const;
    // Throws StrictJsonError for a missing "closed" or a member of the wrong type.
    static CaptionPairMetadata fromJson(const JsonObjectReader &reader);
};

} // namespace tarvex
