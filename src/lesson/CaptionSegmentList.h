#pragma once

#include "lesson/CaptionSegment.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarvex {

// A lesson's caption segments in ascending paragraph order, indexed by caption identifier so that
// revising a segment costs the same whether the lesson holds ten segments or thousands.
// Segments of equal order keep the order in which they were added.
//
// The list also tells what its last changes were, one by one, so that a view over it can follow
// a caption event by changing one row instead of comparing the whole lesson again.
class CaptionSegmentList
{
public:
    // One change: the segment at `index` was replaced, or a segment was inserted there and the
    // ones from `index` on moved one further.
    struct Change
    {
        qsizetype index = 0;
        bool inserted = false;

        bool operator==(const Change &) const = default;
    };

    CaptionSegmentList() = default;
    explicit CaptionSegmentList(QList<CaptionSegment> sortedSegments);

    const QList<CaptionSegment> &segments() const { return m_segments; }
    bool isEmpty() const { return m_segments.isEmpty(); }
    qsizetype size() const { return m_segments.size(); }

    // The position of the first segment with this identifier.
    std::optional<qsizetype> indexOf(const QString &id) const;

    // Replaces the segment at index in place; its identifier and order must not change.
    void replace(qsizetype index, CaptionSegment segment);

    // Adds a segment whose identifier is not in the list yet, after every segment of equal or
    // lower order.
    void insert(CaptionSegment segment);

    // Replaces the whole list with these segments, already in paragraph order.
    void replaceAll(QList<CaptionSegment> sortedSegments);
    void clear();

    // Rises with every change. A reader that has seen the list at one revision can ask what
    // happened since with changesSince().
    qint64 revision() const { return m_revision; }
    // The changes after `revision`, oldest first, which turn the list as it was then into the
    // list as it is now. None when that cannot be told: the list was replaced as a whole since
    // (or forgetChanges() was called), or the changes are older than the last few kept.
    std::optional<QList<Change>> changesSince(qint64 revision) const;
    // Readers that follow the list change by change compare it as a whole at their next look,
    // as after a replacement; the segments stay as they are.
    void forgetChanges();

    bool operator==(const CaptionSegmentList &other) const
    {
        return m_segments == other.m_segments;
    }

private:
    void reindex();
    void record(Change change);

    QList<CaptionSegment> m_segments;
    QHash<QString, qsizetype> m_index;
    qint64 m_revision = 0;
    // The latest changes; the last one led to m_revision.
    QList<Change> m_changes;
};

} // namespace tarvex
