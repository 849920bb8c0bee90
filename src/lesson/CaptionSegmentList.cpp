#include "lesson/CaptionSegmentList.h"

#include <algorithm>

namespace tarvex {

namespace {

// A reader follows the list as each caption arrives, so it is one change behind at most; one
// that looked away for longer (a look-up holding the list still) compares the whole list once.
constexpr qsizetype keptChanges = 64;

} // namespace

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
    record({index, false});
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
    record({index, true});
    if (index == m_segments.size()) {
        m_index.insert(segment.id, index);
        m_segments.append(std::move(segment));
        return;
    }
    m_segments.insert(index, std::move(segment));
    reindex();
}

void CaptionSegmentList::replaceAll(QList<CaptionSegment> sortedSegments)
{
    m_segments = std::move(sortedSegments);
    reindex();
    forgetChanges();
}

void CaptionSegmentList::clear()
{
    m_segments.clear();
    m_index.clear();
    forgetChanges();
}

std::optional<QList<CaptionSegmentList::Change>>
CaptionSegmentList::changesSince(qint64 revision) const
{
    const qint64 oldest = m_revision - m_changes.size();
    if (revision < oldest || revision > m_revision)
        return std::nullopt;
    return m_changes.mid(m_changes.size() - (m_revision - revision));
}

void CaptionSegmentList::forgetChanges()
{
    ++m_revision;
    m_changes.clear();
}

void CaptionSegmentList::record(Change change)
{
    // Trimmed in steps, so that keeping the last changes costs nothing per change on average.
    if (m_changes.size() == 2 * keptChanges)
        m_changes.remove(0, keptChanges);
    m_changes.append(change);
    ++m_revision;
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
