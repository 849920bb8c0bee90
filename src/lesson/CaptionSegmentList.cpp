#include "lesson/CaptionSegmentList.h"

#include <algorithm>

namespace tarvex {

CaptionSegmentList::CaptionSegmentList(QList<CaptionSegment> sortedSegments)
    : m_segments(std::move(sortedSegments))
{
    reindex();
}

std::optional<qsizetype> CaptionSegmentList::indexOf(const QString &id) const
{
    const auto found = m_index.constFind(id);
    if (found == m_index.cend())
        return std::nullopt;
    return *found;
}

void CaptionSegmentList::replace(qsizetype index, CaptionSegment segment)
{
    m_segments[index] = std::move(segment);
}

void CaptionSegmentList::insert(CaptionSegment segment)
{
    // The list is always sorted, so inserting after the last segment of equal or lower order is
    // what a stable sort of the appended list would give; captions almost always arrive in order,
    // which makes this an append.
    const auto position = std::upper_bound(
        m_segments.cbegin(), m_segments.cend(), segment.order,
        [](qint64 order, const CaptionSegment &existing) { return order < existing.order; });
    const qsizetype index = position - m_segments.cbegin();
    if (index == m_segments.size()) {
        m_index.insert(segment.id, index);
        m_segments.append(std::move(segment));
        return;
    }
    m_segments.insert(index, std::move(segment));
    reindex();
}

void CaptionSegmentList::clear()
{
    m_segments.clear();
    m_index.clear();
}

void CaptionSegmentList::reindex()
{
    m_index.clear();
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        if (!m_index.contains(m_segments[i].id)) // only the first of an identifier is looked up
            m_index.insert(m_segments[i].id, i);
    }
}

} // namespace tarvex
