#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace tarvex {

// Whether the classroom's reading list keeps the newest caption in view, and what it asks its
// scroll view to do about it. The QML list reports what happens to it (the user's own scrolling
// by wheel or drag, the content's edges after every layout, the row being read) and applies the
// decisions that come back as signals and corrections; scrolls the list makes on its own are
// never reported as the user's, so they cannot stop the following.
//
// Edges are measured from the top of the visible area: `top` is the content's top edge (negative
// once scrolled down), `bottom` the lower edge of the end marker after the last row. Main thread
// only.
class ReadingFollow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the classroom view model")

    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
    Q_PROPERTY(bool nearLatest READ nearLatest NOTIFY nearLatestChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY pinnedChanged)
    Q_PROPERTY(bool userScrolling READ userScrolling NOTIFY userScrollingChanged)
    Q_PROPERTY(QString anchorID READ anchorID NOTIFY anchorChanged)
    Q_PROPERTY(
        double trailingInset READ trailingInset WRITE setTrailingInset NOTIFY trailingInsetChanged)

public:
    // How far the end may lie below the visible area and still count as reached.
    static constexpr double tolerance = 28;

    explicit ReadingFollow(QObject *parent = nullptr);

    bool following() const { return m_following; }
    bool nearLatest() const { return m_nearLatest; }
    // A word is open for look-up: the list stands still until it closes.
    bool pinned() const { return m_pinned; }
    bool userScrolling() const { return m_userScrolling; }
    // The row kept in place while the user reads older text; empty while there is none.
    const QString &anchorID() const { return m_anchor ? m_anchor->id : m_noAnchor; }
    // The room under the end marker (the list's padding), part of the content's end.
    double trailingInset() const { return m_trailingInset; }
    void setTrailingInset(double inset);

    // The user started scrolling (a drag, a wheel turn): the list stops following.
    Q_INVOKABLE void userScrollBegan();
    // The user's scrolling came to rest: back within reach of the end, the list follows again.
    Q_INVOKABLE void userScrollEnded();
    // The content's edges and the visible height after a layout or a scroll.
    Q_INVOKABLE void reportBounds(double top, double bottom, double visibleHeight);
    // The row at the top edge once the user's scrolling moved the list, and its top relative to
    // the visible area's top.
    Q_INVOKABLE void setAnchor(const QString &id, double offset);
    // The anchored row's top now, after the content changed: how far to scroll down so that it
    // stays where the reader left it (0 when nothing is to be kept).
    Q_INVOKABLE double anchorCorrection(const QString &id, double offset) const;

    // New caption text arrived.
    void captionsChanged();
    // The list came on screen: fresh state, at the end.
    void appeared();
    // A word was opened (`segmentID`, from the keyboard or not) or closed (none).
    void selectionChanged(const std::optional<QString> &segmentID, bool keyboard);
    // Either back-to-latest button.
    Q_INVOKABLE void backToLatest();

signals:
    // Bring the end marker to the bottom of the visible area, without animation.
    void scrollToLatest();
    // Bring the row of `segmentID` to the middle of the visible area.
    void scrollToRow(const QString &segmentID);

    void followingChanged();
    void nearLatestChanged();
    void pinnedChanged();
    void userScrollingChanged();
    void anchorChanged();
    void trailingInsetChanged();

private:
    struct Anchor
    {
        QString id;
        double offset = 0;
    };

    void setFollowing(bool following);
    void setNearLatest(bool nearLatest);
    void setPinned(bool pinned);
    void setUserScrolling(bool scrolling);
    void setAnchorValue(std::optional<Anchor> anchor);
    // Following again: to the end, unless a word holds the list.
    void followToEnd();

    bool m_following = true;
    bool m_nearLatest = true;
    bool m_pinned = false;
    bool m_userScrolling = false;
    std::optional<double> m_previousTop;
    std::optional<Anchor> m_anchor;
    double m_trailingInset = 0;
    const QString m_noAnchor;
};

} // namespace tarvex
