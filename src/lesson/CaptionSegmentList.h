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
class CaptionSegmentList
{
public:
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

    void clear();

    bool operator==(const CaptionSegmentList &other) const
    {
        return m_segments == other.m_segments;
    }

private:
    void reindex();

    QList<CaptionSegment> m_segments;
    QHash<QString, qsizetype> m_index;
};

} // namespace tarvex
