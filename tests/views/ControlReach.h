#pragma once

#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace tarvex {

// Whether a press reaches every control where the control is drawn. A control takes a press only
// within its own area, and only when no other item that takes presses lies over the spot, so a
// control smaller than what it draws (a slider 0 px high under its handle), or one under a scroll
// bar, looks right in a picture and still ignores the user. The checks below walk a window's items
// and ask Qt Quick's own questions: the area each control has, and which item a press at a point
// goes to.
namespace controlReach {

// Whether a press of the left button is offered to `item` itself.
inline bool takesPresses(const QQuickItem *item)
{
    if (item->acceptedMouseButtons() & Qt::LeftButton)
        return true;
    const QObjectList children = item->children();
    return std::any_of(children.begin(), children.end(), [](const QObject *child) {
        return (child->inherits("QQuickTapHandler") || child->inherits("QQuickDragHandler")) &&
               child->property("enabled").toBool();
    });
}

// The link of text item `item` at `point`, in its coordinates; empty off a link.
inline QString linkAt(QQuickItem *item, QPointF point)
{
    QString link;
    QMetaObject::invokeMethod(item, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, point.x()),
                              Q_ARG(qreal, point.y()));
    return link;
}

// Whether a press that text item `item` is offered stays there at `point` rather than going on
// to what lies below: text takes the left button to follow its links, and lets a press off a
// link through; text one can edit or select keeps every press.
inline bool textKeepsPress(QQuickItem *item, QPointF point)
{
    if (item->inherits("QQuickText"))
        return !linkAt(item, point).isEmpty();
    const bool editable =
        !item->property("readOnly").toBool() || item->property("selectByMouse").toBool();
    if (item->inherits("QQuickTextEdit"))
        return editable || !linkAt(item, point).isEmpty();
    if (item->inherits("QQuickTextInput"))
        return editable;
    return true;
}

// Whether `item` is a control: it takes presses as a whole, which plain or read-only text does
// not.
inline bool isControl(QQuickItem *item)
{
    if (!takesPresses(item) || item->inherits("QQuickText"))
        return false;
    if (item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput"))
        return !item->property("readOnly").toBool() || item->property("selectByMouse").toBool();
    return true;
}

// `item` and its children from back to front, as they are painted: by z, children of one z in
// their order, and the item itself among them at z 0.
inline QList<QQuickItem *> paintOrder(QQuickItem *item)
{
    QList<QQuickItem *> order = item->childItems();
    std::stable_sort(order.begin(), order.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    const auto self =
        std::lower_bound(order.begin(), order.end(), 0.0,
                         [](const QQuickItem *child, qreal z) { return child->z() < z; });
    order.insert(self, item);
    return order;
}

// The item under `item` that a press at `scenePoint` goes to, as Qt Quick delivers it: the
// frontmost visible, enabled item there that takes presses and keeps them, found front to back,
// looking into a clipping item only inside it, each item through its own shape (which honours a
// containment mask); null when none takes it.
inline QQuickItem *pressTarget(QQuickItem *item, QPointF scenePoint)
{
    const bool inside = item->contains(item->mapFromScene(scenePoint));
    if (item->clip() && !inside)
        return nullptr;
    const QList<QQuickItem *> order = paintOrder(item);
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        QQuickItem *candidate = *it;
        if (candidate == item) {
            if (inside && takesPresses(item) &&
                textKeepsPress(item, item->mapFromScene(scenePoint)))
                return item;
        } else if (candidate->isVisible() && candidate->isEnabled()) {
            if (QQuickItem *target = pressTarget(candidate, scenePoint))
                return target;
        }
    }
    return nullptr;
}

// A keyboard-focus ring, drawn a little outside its control on purpose.
inline bool isFocusMark(const QQuickItem *item)
{
    return item->objectName() == QStringLiteral("focusRing") ||
           QByteArray(item->metaObject()->className()).startsWith("FocusRing");
}

// What `part` and the items it holds draw, in `control`'s coordinates: every shown item that has
// content of its own (a plain item, row or column only holds others), within a clipping item's
// area.
inline QRectF drawnBounds(QQuickItem *part, QQuickItem *control)
{
    if (!part->isVisible() || part->opacity() <= 0 || isFocusMark(part))
        return {};
    const QRectF own = part->mapRectToItem(control, QRectF(0, 0, part->width(), part->height()));
    if (part->clip())
        return (part->flags() & QQuickItem::ItemHasContents) || !part->childItems().isEmpty()
                   ? own
                   : QRectF();
    QRectF bounds = (part->flags() & QQuickItem::ItemHasContents) ? own : QRectF();
    for (QQuickItem *child : part->childItems()) {
        const QRectF drawn = drawnBounds(child, control);
        if (!drawn.isEmpty())
            bounds = bounds.isEmpty() ? drawn : bounds.united(drawn);
    }
    return bounds;
}

// Items that take presses only to hold others or to stand for a window: a scrolling area, a
// popup's frame and the layer popups open on.
inline bool holdsOthers(const QQuickItem *item)
{
    return item->inherits("QQuickFlickable") || item->inherits("QQuickOverlay") ||
           item->inherits("QQuickPopupItem");
}

// `item` as a reader of a failure finds it: its type, the names on its way from the window, and
// the QML file it was written in.
inline QString describe(const QQuickItem *item)
{
    if (!item)
        return QStringLiteral("nothing");
    QString type =
        QString::fromLatin1(item->metaObject()->className()).section(QStringLiteral("_QML"), 0, 0);
    if (type.startsWith(QStringLiteral("QQuick")))
        type = type.mid(6);
    QStringList names;
    for (const QQuickItem *at = item; at && names.size() < 4; at = at->parentItem()) {
        if (!at->objectName().isEmpty())
            names.prepend(at->objectName());
    }
    QString text = type;
    if (!names.isEmpty())
        text += QStringLiteral(" \"") + names.join(u'/') + u'"';
    if (const QQmlContext *context = qmlContext(item))
        text += QStringLiteral(" in ") + context->baseUrl().fileName();
    return text;
}

inline QString rectText(const QRectF &rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x(), 0, 'f', 1)
        .arg(rect.y(), 0, 'f', 1)
        .arg(rect.width(), 0, 'f', 1)
        .arg(rect.height(), 0, 'f', 1);
}

// The part of the window a user can press now: while a popup is open, the popup in front (the
// layer it opens on takes a press anywhere else); else the whole window.
inline QQuickItem *pressableRoot(QQuickWindow &window)
{
    for (QQuickItem *child : paintOrder(window.contentItem())) {
        if (child == window.contentItem() || !child->inherits("QQuickOverlay") ||
            !child->isVisible())
            continue;
        const QList<QQuickItem *> layers = paintOrder(child);
        for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
            QQuickItem *popup = *it;
            if (popup != child && popup->isVisible() && popup->inherits("QQuickPopupItem") &&
                !(popup->parent() && popup->parent()->inherits("QQuickToolTip")))
                return popup;
        }
    }
    return window.contentItem();
}

// Whether `scenePoint` shows in the window: inside it and inside every clipping item above
// `item`.
inline bool shows(const QQuickWindow &window, const QQuickItem *item, QPointF scenePoint)
{
    if (!QRectF(QPointF(0, 0), window.size()).contains(scenePoint))
        return false;
    for (const QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (at->clip() && !at->contains(at->mapFromScene(scenePoint)))
            return false;
    }
    return true;
}

inline void checkControl(QQuickWindow &window, QQuickItem *control, QStringList &faults)
{
    const QRectF area(0, 0, control->width(), control->height());
    if (area.width() <= 0 || area.height() <= 0) {
        faults << describe(control) + QStringLiteral(": has no area of its own (") +
                      rectText(area) + u')';
        return;
    }
    // What the control draws is inside the area that takes its presses.
    for (const char *name : {"background", "contentItem", "handle", "indicator"}) {
        auto *part = control->property(name).value<QQuickItem *>();
        if (!part)
            continue;
        const QRectF drawn = drawnBounds(part, control);
        if (!drawn.isEmpty() && !area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
            faults << describe(control) + QStringLiteral(": its ") + QLatin1String(name) +
                          QStringLiteral(" draws ") + rectText(drawn) +
                          QStringLiteral(" outside its area ") + rectText(area);
    }
    // A press just inside each edge reaches it, not a scroll bar or another item over it.
    const qreal inset = 3;
    const qreal left = std::min(inset, area.width() / 2);
    const qreal top = std::min(inset, area.height() / 2);
    const QPointF centre = area.center();
    const QList<std::pair<const char *, QPointF>> edges{
        {"left", {left, centre.y()}},
        {"right", {area.width() - left, centre.y()}},
        {"top", {centre.x(), top}},
        {"bottom", {centre.x(), area.height() - top}}};
    for (const auto &[edge, point] : edges) {
        const QPointF scenePoint = control->mapToScene(point);
        if (!shows(window, control, scenePoint))
            continue;
        QQuickItem *target = pressTarget(window.contentItem(), scenePoint);
        if (target != control && !control->isAncestorOf(target))
            faults << describe(control) + QStringLiteral(": a press ") + QString::number(inset) +
                          QStringLiteral(" px inside its ") + QLatin1String(edge) +
                          QStringLiteral(" edge (") + QString::number(scenePoint.x()) + u',' +
                          QString::number(scenePoint.y()) + QStringLiteral(") goes to ") +
                          describe(target);
    }
}

inline void walk(QQuickWindow &window, QQuickItem *item, QStringList &faults)
{
    if (!item->isVisible() || !item->isEnabled())
        return;
    if (isControl(item) && !holdsOthers(item))
        checkControl(window, item, faults);
    for (QQuickItem *child : item->childItems())
        walk(window, child, faults);
}

} // namespace controlReach

// Every control that a user can press now in `window` and that does not take a press wherever
// it is drawn, with what is wrong: a control with no area, one whose background, content, handle
// or indicator draws outside its area, and one where a press just inside an edge goes to another
// item (a scroll bar or a neighbour over it).
inline QStringList unreachableControls(QQuickWindow &window)
{
    QStringList faults;
    controlReach::walk(window, controlReach::pressableRoot(window), faults);
    return faults;
}

// Whether every control of `window` that a user can press takes a press wherever it is drawn;
// the faults go to the test log.
inline bool everyControlReachable(QQuickWindow &window)
{
    const QStringList faults = unreachableControls(window);
    for (const QString &fault : faults)
        qWarning().noquote() << window.title() << QStringLiteral("—") << fault;
    return faults.isEmpty();
}

} // namespace tarvex
