/*
 * Turns a live caption segment into its stored form and back, and folds later versions of the
 * segment into what is stored. Text moves forward only by confirmed extensions with a higher
 * revision, so snapshots that arrive late or twice change no text. The timing metadata is kept as
 * JSON, decoded whenever it is needed and encoded again after a merge.
 */
#include "records/StoredCaption.h"

#include "lesson/CaptionSegment.h"
#include "records/StoredCaptionMetadata.h"

#include <cmath>

namespace tarvex {

namespace {

// The new text is the stored one with more appended. For well-formed text a prefix in UTF-16
// code units is a prefix in UTF-8 bytes.
bool extends(const QString &text, const std::optional<QString> &confirmedPrefix,
             const QString &stored)
{
    // The confirmed prefix must be the whole new text, so one with an unconfirmed tail is refused.
    // Stored "Good" accepts "Good day" but not "God day". An equal text passes too, and an empty
    // stored text accepts any, which leaves the decision to the caller's revision check.
    return confirmedPrefix && *confirmedPrefix == text && text.startsWith(stored);
}

bool hasAudioStart(const std::optional<CaptionParagraphMetadata> &paragraph)
{
    return paragraph && paragraph->sourceAudioStartMs;
}

bool hasAudioStart(const std::optional<CaptionPairMetadata> &pair)
{
    return pair && pair->sourceAudioStartMs;
}

} // namespace

StoredCaption::StoredCaption(const CaptionSegment &segment)
    : segmentID(segment.id), order(segment.order), timestamp(segment.timestamp),
      source(segment.source), sourceRevision(segment.sourceRevision),
      translationConfirmed(segment.translationConfirmed),
      paragraphJSON(StoredCaptionMetadata::encode(segment))
{
    // A provisional translation never reaches the store.
    if (segment.translationConfirmed) {
        translation = segment.translation;
        translationRevision = segment.translationRevision;
    }
}

bool StoredCaption::operator==(const StoredCaption &other) const
{
    // NaN is unequal even to itself, so without the second test a caption with such a timestamp
    // would differ from its own copy.
    const bool sameTimestamp =
        timestamp == other.timestamp || (std::isnan(timestamp) && std::isnan(other.timestamp));
    return rowID == other.rowID && segmentID == other.segmentID && order == other.order &&
           sameTimestamp && source == other.source && translation == other.translation &&
           sourceRevision == other.sourceRevision &&
           translationRevision == other.translationRevision &&
           translationConfirmed == other.translationConfirmed &&
           paragraphJSON == other.paragraphJSON;
}

CaptionSegment StoredCaption::value() const
{
    CaptionSegment segment;
    segment.id = segmentID;
    segment.order = order;
    segment.timestamp = timestamp;
    segment.source = source;
    segment.translation = translation;
    // The stored form has no field for this flag, so the constructor must be given only segments
    // whose source is confirmed.
    segment.sourceConfirmed = true;
    segment.translationConfirmed = translationConfirmed;
    segment.sourceRevision = sourceRevision;
    segment.translationRevision = translationRevision;
    // Despite its name, paragraphJSON also carries the pair and the arrival time.
    const StoredCaptionMetadata metadata = StoredCaptionMetadata::decode(paragraphJSON);
    segment.paragraph = metadata.paragraph;
    segment.pair = metadata.pair;
    segment.receivedAt = metadata.receivedAt;
    return segment;
}

void StoredCaption::merge(const CaptionSegment &segment)
{
    // A confirmed source is only ever extended: a rewrite, or an extension without a higher
    // revision, is a stale or reordered snapshot.
    if (extends(segment.source, segment.sourceConfirmedPrefix, source) &&
        sourceRevision < segment.sourceRevision) {
        // Text and revision change together, so the next version is compared with the revision
        // this text came with.
        source = segment.source;
        sourceRevision = segment.sourceRevision;
    }
    // A provisional translation is passed over, so it can neither replace nor unset a confirmed
    // one.
    if (segment.translationConfirmed) {
        const bool extended =
            extends(segment.translation, segment.translationConfirmedPrefix, translation) &&
            translationRevision < segment.translationRevision;
        // The first confirmation wins whatever its revision.
        if (!translationConfirmed || extended) {
            translation = segment.translation;
            translationRevision = segment.translationRevision;
            translationConfirmed = true;
        }
    }
    // A timestamp anchored in the audio wins over one that is not.
    const StoredCaptionMetadata stored = StoredCaptionMetadata::decode(paragraphJSON);
    // An audio start counts only while the stored metadata lacks one of the same kind. A segment
    // whose paragraph start is already known can still move the timestamp through a pair start
    // that is new.
    if (hasAudioStart(segment.paragraph) && !hasAudioStart(stored.paragraph))
        timestamp = segment.timestamp;
    else if (!hasAudioStart(stored.pair) && hasAudioStart(segment.pair))
        timestamp = segment.timestamp;
    // Comes last because it stores the segment's audio starts; done earlier, the tests above would
    // find them present and keep the old timestamp.
    updateMetadata(segment);
}

void StoredCaption::updateMetadata(const CaptionSegment &segment)
{
    const StoredCaptionMetadata stored = StoredCaptionMetadata::decode(paragraphJSON);
    // Starts from the new values, then puts back the stored ones that take precedence.
    StoredCaptionMetadata merged{segment.paragraph, segment.pair, segment.receivedAt};
    if (stored.receivedAt)
        merged.receivedAt = stored.receivedAt;
    if (!merged.paragraph)
        merged.paragraph = stored.paragraph;
    // Without a stored pair, the new one is taken whole. Otherwise the stored pair is the base: a
    // start of 1000 with no end, met by a start of 1200 and an end of 3000, becomes 1000 to 3000.
    // A new pair without an end leaves the stored end alone.
    if (stored.pair) {
        CaptionPairMetadata pair = *stored.pair;
        if (!pair.sourceAudioStartMs && segment.pair)
            pair.sourceAudioStartMs = segment.pair->sourceAudioStartMs;
        if (segment.pair && segment.pair->sourceAudioEndMs)
            pair.sourceAudioEndMs = segment.pair->sourceAudioEndMs;
        // Closing is one-way: a late version that is still open cannot reopen the pair.
        pair.closed = stored.pair->closed || (segment.pair && segment.pair->closed);
        merged.pair = pair;
    }
    paragraphJSON = merged.encoded();
}

} // namespace tarvex
