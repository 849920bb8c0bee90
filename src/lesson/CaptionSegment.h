#pragma once

#include "lesson/CaptionPairMetadata.h"
#include "lesson/CaptionParagraphMetadata.h"
#include "support/Date.h"

#include <QString>
#include <QTimeZone>

#include <optional>

namespace tarvex {

// One caption as a lesson shows and keeps it: a source text and its translation. Its identity in
// lists is `id`; equality covers every field. Only the caption merge changes the variable fields
// (everything but `id` and `order`).
struct CaptionSegment
{
    QString id;
    qint64 order = 0;
    // Lesson seconds at which the caption starts.
    double timestamp = 0;
    QString source;
    QString translation;
    bool sourceConfirmed = false;
    bool translationConfirmed = false;
    // -1 while no text of that side has been accepted.
    qint64 sourceRevision = -1;
    qint64 translationRevision = -1;
    std::optional<QString> sourceConfirmedPrefix;
    std::optional<QString> translationConfirmedPrefix;
    std::optional<CaptionParagraphMetadata> paragraph;
    std::optional<CaptionPairMetadata> pair;
    // When the caption's text was first received (wall clock).
    std::optional<Date> receivedAt;

    bool operator==(const CaptionSegment &) const = default;

    // Whether `timestamp` rests on audio timing. Pair details decide when present, then
    // paragraph details; a segment with neither counts as timed.
    bool hasAudioTimestamp() const;

    // The wall-clock time at which the caption was spoken or heard, as "HH:mm:ss" on a 24-hour
    // clock in timeZone whatever the user's locale, or "—" when there is no usable moment.
    QString readingClock(std::optional<Date> startedAt, const QTimeZone &timeZone) const;
};

} // namespace tarvex
