#include "views/lesson/ReadingFollow.h"

#include "support/AssignAndNotify.h"

#include <cmath>

namespace tarvex {

namespace {

// Layout positions are fractional; a difference below this is no movement.
constexpr double slack = 1;

} // namespace

ReadingFollow::ReadingFollow(QObject *parent) : QObject(parent) { }

void ReadingFollow::setTrailingInset(double inset)
{
    assignAndNotify(this, m_trailingInset, inset, &ReadingFollow::trailingInsetChanged);
}

void ReadingFollow::userScrollBegan()
{
    setUserScrolling(true);
    setFollowing(false);
}

void ReadingFollow::userScrollEnded()
{
    if (!m_userScrolling)
        return;
    setUserScrolling(false);
    if (m_nearLatest)
        setFollowing(true);
}

void ReadingFollow::reportBounds(double top, double bottom, double visibleHeight)
{
    if (!std::isfinite(top) || !std::isfinite(bottom) || !std::isfinite(visibleHeight))
        return;
    // The content's end lies the trailing inset under the end marker.
    setNearLatest(bottom + m_trailingInset <= visibleHeight + tolerance);

    const double limit = visibleHeight + tolerance;
    if (m_previousTop) {
        if (top > *m_previousTop + slack && bottom > limit)
            setFollowing(false); // the content moved down: scrolled back out of reach
        else if (top < *m_previousTop - slack && bottom <= limit)
            setFollowing(true); // the content moved up to within reach of the end
    }
    m_previousTop = top;
    if (m_following && bottom > limit && !m_pinned)
        emit scrollToLatest();
}

void ReadingFollow::setAnchor(const QString &id, double offset)
{
    if (id.isEmpty() || !std::isfinite(offset))
        setAnchorValue(std::nullopt);
    else
        setAnchorValue(Anchor{id, offset});
}

double ReadingFollow::anchorCorrection(const QString &id, double offset) const
{
    // While following, the end is what stays in view; while the user scrolls, the user decides;
    // while a word is open, nothing moves at all.
    if (m_following || m_userScrolling || m_pinned || !m_anchor || m_anchor->id != id ||
        !std::isfinite(offset))
        return 0;
    const double shift = offset - m_anchor->offset;
    return std::abs(shift) < slack ? 0 : shift;
}

void ReadingFollow::captionsChanged()
{
    if (m_following && !m_pinned)
        emit scrollToLatest();
}

void ReadingFollow::appeared()
{
    setUserScrolling(false);
    setNearLatest(true);
    m_previousTop.reset();
    setAnchorValue(std::nullopt);
    setFollowing(true);
    if (!m_pinned)
        emit scrollToLatest();
}

void ReadingFollow::selectionChanged(const std::optional<QString> &segmentID, bool keyboard)
{
    const bool wasPinned = m_pinned;
    setPinned(segmentID.has_value());
    if (segmentID) {
        // A word chosen from the keyboard may lie anywhere; one chosen with the pointer is
        // already where the user looks.
        if (keyboard)
            emit scrollToRow(*segmentID);
        return;
    }
    if (wasPinned)
        followToEnd();
}

void ReadingFollow::backToLatest()
{
    followToEnd();
}

void ReadingFollow::followToEnd()
{
    setFollowing(true);
    if (!m_pinned)
        emit scrollToLatest();
}

void ReadingFollow::setFollowing(bool following)
{
    if (assignAndNotify(this, m_following, following, &ReadingFollow::followingChanged) &&
        following)
        setAnchorValue(std::nullopt);
}

void ReadingFollow::setNearLatest(bool nearLatest)
{
    assignAndNotify(this, m_nearLatest, nearLatest, &ReadingFollow::nearLatestChanged);
}

void ReadingFollow::setPinned(bool pinned)
{
    assignAndNotify(this, m_pinned, pinned, &ReadingFollow::pinnedChanged);
}

void ReadingFollow::setUserScrolling(bool scrolling)
{
    assignAndNotify(this, m_userScrolling, scrolling, &ReadingFollow::userScrollingChanged);
}

void ReadingFollow::setAnchorValue(std::optional<Anchor> anchor)
{
    const bool same = (!m_anchor && !anchor) || (m_anchor && anchor && m_anchor->id == anchor->id &&
                                                 m_anchor->offset == anchor->offset);
    if (same)
        return;
    const bool idChanged = anchorID() != (anchor ? anchor->id : m_noAnchor);
    m_anchor = std::move(anchor);
    if (idChanged)
        emit anchorChanged();
}

} // namespace tarvex
