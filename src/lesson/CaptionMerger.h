#pragma once

#include "lesson/CaptionEvent.h"
#include "lesson/CaptionSegment.h"
#include "lesson/CaptionSegmentList.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarvex {

// A lesson's caption segments as the events of its stream make them, and how far the stream's
// numbering has come. The session coordinator decides whether an event belongs to the running
// lesson at all; the merger decides what it does to the text: final text is never rewritten,
// revisions only rise and the final prefix only grows, so a late or repeated event cannot move a
// caption backwards.
class CaptionMerger
{
public:
    // What one event did to the segments.
    enum class Result {
        // Nothing changed: the event was refused or would have moved its caption backwards.
        unchanged,
        // A caption changed and holds no final text yet.
        merged,
        // A caption changed and holds final text, which the lesson's record keeps.
        mergedFinal,
        // The event says that the stream lost its connection or failed.
        streamEnded,
    };

    const CaptionSegmentList &segments() const { return m_segments; }
    // Where a reopened stream goes on: the cursor and paragraph order after the highest merged.
    qint64 nextCursor() const { return m_nextCursor; }
    qint64 nextParagraphOrder() const { return m_nextParagraphOrder; }

    // Merges one event. Events with an invalid position, or from another connection than the
    // first one seen since forgetConnection(), are refused.
    Result merge(const CaptionEvent &event);

    // The next event's connection becomes the one whose events are merged.
    void forgetConnection();
    // Numbering starts again from zero for a new lesson; the segments stay as they are.
    void resetPositions();
    // No segments and numbering from zero. Returns whether the segments changed.
    bool clear();
    // Drops what is still provisional, keeping the final text and the captions that hold some,
    // for a stream that will never confirm it. Returns whether the segments changed.
    bool discardProvisionalText();

    // Readers that follow the segments change by change compare them as a whole at their next
    // look; the segments stay as they are.
    void forgetChanges() { m_segments.forgetChanges(); }

    // The captions holding final text, each reduced to that final text, as a record keeps them.
    QList<CaptionSegment> confirmedSegments() const;

    // The lesson's record is saved again and again while it runs. Rising with every change that
    // involves final text, this says how far those changes go; unsavedConfirmedSegments() holds,
    // in list order and reduced like confirmedSegments(), the captions changed since the last
    // markConfirmedSaved(). Stored on top of the earlier saves (a store merges a record's
    // captions by identifier and keeps the others), they leave the record as the whole list
    // would, at a cost that follows what changed rather than the length of the lesson.
    qint64 confirmedRevision() const { return m_confirmedRevision; }
    QList<CaptionSegment> unsavedConfirmedSegments() const;
    // The changes up to `revision` are stored.
    void markConfirmedSaved(qint64 revision);

private:
    CaptionSegmentList m_segments;
    qint64 m_confirmedRevision = 0;
    // The captions whose final text changed since they were last stored, with the confirmed
    // revision of their latest change.
    QHash<QString, qint64> m_unsavedConfirmed;
    qint64 m_nextCursor = 0;
    qint64 m_nextParagraphOrder = 0;
    std::optional<QUuid> m_activeConnectionID;
};

} // namespace tarvex
