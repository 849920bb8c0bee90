#pragma once

#include "lesson/WordLookupController.h"
#include "lesson/WordSelection.h"

#include <QPointer>
#include <QQuickItem>

#include <optional>

namespace tarvex {

class DefinitionPresenter;

// Covers the selected word of a caption row and presents its definitions once per look-up, as
// soon as it can be seen: in a visible window, not clipped away, with a size. While its word is
// selected it also ends the look-up on the events that dismiss one: Escape, a left or right click
// in its window, the window moving, resizing, closing or being minimised, and (standing in for a
// click in another application, which a Wayland client cannot see) the application becoming
// inactive. It takes no pointer events itself, so the caption under it still gets them.
class WordAnchor : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *lookup READ lookupObject WRITE setLookupObject NOTIFY changed)
    Q_PROPERTY(QObject *presenter READ presenterObject WRITE setPresenterObject NOTIFY changed)
    Q_PROPERTY(QString segmentID READ segmentID WRITE setSegmentID NOTIFY changed)
    Q_PROPERTY(int offset READ offset WRITE setOffset NOTIFY changed)
    Q_PROPERTY(QString word READ word WRITE setWord NOTIFY changed)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY changed)

public:
    explicit WordAnchor(QQuickItem *parent = nullptr);
    ~WordAnchor() override;

    QObject *lookupObject() const;
    void setLookupObject(QObject *lookup);
    void setLookup(WordLookupController *lookup);
    QObject *presenterObject() const;
    void setPresenterObject(QObject *presenter);
    void setPresenter(DefinitionPresenter *presenter);

    const QString &segmentID() const { return m_word.segmentID; }
    int offset() const { return int(m_word.offset); }
    const QString &word() const { return m_word.word; }
    double fontSize() const { return m_fontSize; }
    void setSegmentID(const QString &segmentID);
    void setOffset(int offset);
    void setWord(const QString &word);
    void setFontSize(double fontSize);

    // Presents when every condition holds and the current request was not presented yet; stops
    // watching for dismissals when its word is no longer the selection.
    void refresh();
    // Stops watching for dismissals and hides what this anchor presented.
    void dismiss();
    // Whether dismissal events are being watched (after a presentation was attempted).
    bool isWatching() const { return m_watching; }

    // The part of the anchor that can be seen in its window, in scene coordinates.
    QRectF visibleRect() const;

signals:
    void changed();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isSelected() const;
    // The presenter given, else the one the application installed in the QML engine.
    DefinitionPresenter *effectivePresenter() const;
    void closeIfSelected();
    void scheduleRefresh();
    void watchWindow(QQuickWindow *window);

    QPointer<WordLookupController> m_lookup;
    QPointer<DefinitionPresenter> m_presenter;
    QList<QMetaObject::Connection> m_lookupConnections;
    QList<QMetaObject::Connection> m_windowConnections;
    QPointer<QQuickWindow> m_watchedWindow;
    // The window's geometry when dismissal watching began.
    QRect m_windowGeometry;
    WordSelection m_word;
    double m_fontSize = 22;
    bool m_hasWord = false;
    bool m_watching = false;
    bool m_refreshPending = false;
};

} // namespace tarvex
