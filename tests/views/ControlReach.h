#pragma once

#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace tarvex {

// Whether a press reaches every control where the control is drawn. A control takes a press only
// within its own area, and only when no other item that takes presses lies over the spot, its own
// items included, so a control smaller than what it draws (a slider 0 px high under its handle),
// one under a scroll bar or a neighbour, or one with a mouse area of its own over its arrow looks
// right in a picture and still ignores the user. The checks below walk a window's items and ask
// Qt Quick's own questions: the area each control has, what each item under it draws, and which
// item a press at a point goes to.
namespace controlReach {

// The kinds of item that handle a press of their own.
inline constexpr std::array pressKinds{"QQuickControl",   "QQuickMouseArea", "QQuickFlickable",
                                       "QQuickTextInput", "QQuickTextEdit",  "QQuickText"};

// Whether a press of the left button is offered to `item` itself and kept there. An item with a
// pointer handler is offered every button whatever it does with them, so a hover handler alone
// makes a holder of other items no control: there only an enabled tap or drag handler, or an
// item of a kind that handles presses of its own, keeps the press.
inline bool takesPresses(const QQuickItem *item)
{
    if (!(item->acceptedMouseButtons() & Qt::LeftButton))
        return false;
    const QObjectList children = item->children();
    const bool handled = std::any_of(children.begin(), children.end(), [](const QObject *child) {
        return child->inherits("QQuickPointerHandler");
    });
    if (!handled)
        return true;
    const bool pressHandled =
        std::any_of(children.begin(), children.end(), [](const QObject *child) {
            return (child->inherits("QQuickTapHandler") || child->inherits("QQuickDragHandler")) &&
                   child->property("enabled").toBool();
        });
    return pressHandled || std::any_of(pressKinds.begin(), pressKinds.end(),
                                       [item](const char *kind) { return item->inherits(kind); });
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

// Where a press can reach into each item of a window: the scene rectangle that holds the item
// and every shown, enabled item under it (only its own rectangle when it clips), so that finding
// where a press goes looks only into the items that lie under the point. It is measured once per
// check: a window with some thousand items and some hundred controls is checked at many points
// each, under the sanitizers too.
class PressMap
{
public:
    explicit PressMap(QQuickItem *root) : m_root(root) { measure(root); }

    // The item under the root that a press at `scenePoint` goes to, as Qt Quick delivers it:
    // the frontmost visible, enabled item there that takes presses and keeps them, found front
    // to back, looking into a clipping item only inside it, each item through its own shape
    // (which honours a containment mask); null when none takes it.
    QQuickItem *target(QPointF scenePoint) const { return target(m_root, scenePoint); }

    // The item under `item` that a press at `scenePoint` would go to if nothing else lay over
    // `item`.
    QQuickItem *target(QQuickItem *item, QPointF scenePoint) const
    {
        if (!m_reach.value(item).contains(scenePoint))
            return nullptr;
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
                if (QQuickItem *found = target(candidate, scenePoint))
                    return found;
            }
        }
        return nullptr;
    }

private:
    struct Reach
    {
        qreal left = 0, top = 0, right = 0, bottom = 0;
        bool contains(QPointF point) const
        {
            return point.x() >= left && point.x() <= right && point.y() >= top &&
                   point.y() <= bottom;
        }
    };

    Reach measure(QQuickItem *item)
    {
        const QRectF own = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        Reach reach{own.left(), own.top(), own.right(), own.bottom()};
        for (QQuickItem *child : item->childItems()) {
            if (!child->isVisible() || !child->isEnabled())
                continue;
            const Reach inner = measure(child);
            if (item->clip())
                continue;
            reach.left = std::min(reach.left, inner.left);
            reach.top = std::min(reach.top, inner.top);
            reach.right = std::max(reach.right, inner.right);
            reach.bottom = std::max(reach.bottom, inner.bottom);
        }
        m_reach.insert(item, reach);
        return reach;
    }

    QQuickItem *m_root;
    QHash<const QQuickItem *, Reach> m_reach;
};

// A keyboard-focus ring, drawn a little outside its control on purpose.
inline bool isFocusMark(const QQuickItem *item)
{
    return item->objectName() == QStringLiteral("focusRing") ||
           QByteArray(item->metaObject()->className()).startsWith("FocusRing");
}

// Calls `visit` with every item under `item` that draws something of its own (a plain item,
// row or column only holds others) and is shown, with the rectangle it draws in `control`'s
// coordinates, cut to the clipping items between them; an item for which `visit` answers false
// is not looked into.
template <class Visit>
void forEachDrawn(QQuickItem *item, QQuickItem *control, std::optional<QRectF> clipArea,
                  const Visit &visit)
{
    for (QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0 || isFocusMark(child))
            continue;
        QRectF drawn = child->mapRectToItem(control, QRectF(0, 0, child->width(), child->height()));
        if (clipArea)
            drawn = drawn.intersected(*clipArea);
        if ((child->flags() & QQuickItem::ItemHasContents) && !drawn.isEmpty() &&
            !visit(child, drawn))
            continue;
        forEachDrawn(child, control, child->clip() ? std::optional(drawn) : clipArea, visit);
    }
}

// Items that take presses only to hold others or to stand for a window: a scrolling area, a pane
// (a sheet, a popup's frame), which keeps presses from what lies below it, and the layer popups
// open on.
inline bool holdsOthers(const QQuickItem *item)
{
    return item->inherits("QQuickFlickable") || item->inherits("QQuickPane") ||
           item->inherits("QQuickOverlay");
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

// The parts a control is made of, which Qt Quick's controls name.
inline QList<QQuickItem *> partsOf(const QQuickItem *control)
{
    QList<QQuickItem *> parts;
    for (const char *name : {"background", "contentItem", "handle", "indicator"}) {
        if (auto *part = control->property(name).value<QQuickItem *>())
            parts << part;
    }
    return parts;
}

// Whether `target`, where a press on `control` went, is the control: the control itself or one
// of its parts that takes the press for it (the text field of a picker one can type in).
// Anything else under the control that takes presses, a mouse area laid over its arrow say,
// keeps the press from it.
inline bool reaches(QQuickItem *control, QQuickItem *target)
{
    return target == control || (target && partsOf(control).contains(target));
}

// The scrolling area whose content holds `item`, if any.
inline QQuickItem *scrollingAreaOf(const QQuickItem *item)
{
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (at->inherits("QQuickFlickable"))
            return at;
    }
    return nullptr;
}

// How far a point of `area`'s content can move along one axis as the content scrolls, from the
// least to the most: the content's offset `offset` goes from its start (the `origin` less the
// `before` margin) to where its end (the `extent` and the `after` margin) meets the view's
// `view` size.
inline std::pair<qreal, qreal> scrollRange(const QQuickItem *area, const char *offset,
                                           const char *origin, const char *extent,
                                           const char *before, const char *after, qreal view)
{
    const qreal now = area->property(offset).toReal();
    const qreal start = area->property(origin).toReal() - area->property(before).toReal();
    const qreal end = area->property(origin).toReal() + area->property(extent).toReal() +
                      area->property(after).toReal() - view;
    return {now - std::max(start, end), now - start};
}

// Whether a press at `scenePoint` on `control`, in the content of a scrolling area, that an item
// laid over the area takes still reaches the control once the content is scrolled from under that
// item: within the content the control takes the press, and somewhere the content can bring the
// point to in the area's view nothing laid over the content takes a press. A row under a list's
// floating button is reached so; one under the list's scroll bar, which runs the list's whole
// length, is not.
inline bool scrollsFromUnder(const QQuickWindow &window, const PressMap &presses,
                             QQuickItem *control, QPointF scenePoint)
{
    QQuickItem *area = scrollingAreaOf(control);
    auto *content = area ? area->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content || !reaches(control, presses.target(content, scenePoint)))
        return false;
    const QPointF at = area->mapFromScene(scenePoint);
    const auto freeAt = [&](QPointF point) {
        const QPointF there = area->mapToScene(point);
        if (!shows(window, area, there))
            return false;
        QQuickItem *target = presses.target(there);
        return !target || target == area || target == content || content->isAncestorOf(target);
    };
    const auto [up, down] = scrollRange(area, "contentY", "originY", "contentHeight", "topMargin",
                                        "bottomMargin", area->height());
    for (qreal y = std::max(0.0, at.y() + up); y <= std::min(area->height(), at.y() + down);
         y += 4) {
        if (freeAt({at.x(), y}))
            return true;
    }
    const auto [left, right] = scrollRange(area, "contentX", "originX", "contentWidth",
                                           "leftMargin", "rightMargin", area->width());
    for (qreal x = std::max(0.0, at.x() + left); x <= std::min(area->width(), at.x() + right);
         x += 4) {
        if (freeAt({x, at.y()}))
            return true;
    }
    return false;
}

// A point of a control that a press must reach it at, and what lies there.
struct PressPoint
{
    QString where;
    QPointF point;
};

// Where a press must reach `control`: just inside each corner and the middle of each edge of its
// area, and the middle of each item it draws (`drawn`, in its coordinates, cut to its area). A
// control whose shape is narrower than its area (a capsule through its containment mask) is
// pressed at its corners and edges just inside that shape.
inline QList<PressPoint> pressPoints(QQuickItem *control,
                                     const QList<std::pair<QQuickItem *, QRectF>> &drawn)
{
    const QRectF area(0, 0, control->width(), control->height());
    const qreal inset = 3;
    const qreal left = std::min(inset, area.width() / 2);
    const qreal top = std::min(inset, area.height() / 2);
    const qreal right = area.width() - left;
    const qreal bottom = area.height() - top;
    const QPointF centre = area.center();
    QList<PressPoint> points{{QStringLiteral("top-left corner"), {left, top}},
                             {QStringLiteral("top edge"), {centre.x(), top}},
                             {QStringLiteral("top-right corner"), {right, top}},
                             {QStringLiteral("right edge"), {right, centre.y()}},
                             {QStringLiteral("bottom-right corner"), {right, bottom}},
                             {QStringLiteral("bottom edge"), {centre.x(), bottom}},
                             {QStringLiteral("bottom-left corner"), {left, bottom}},
                             {QStringLiteral("left edge"), {left, centre.y()}}};
    if (control->containmentMask()) {
        for (PressPoint &at : points) {
            for (int step = 1; step <= 16 && !control->contains(at.point); ++step)
                at.point += (centre - at.point) / (17 - step);
        }
    }
    for (const auto &[item, rect] : drawn)
        points << PressPoint{QStringLiteral("drawn ") + describe(item), rect.center()};
    QList<PressPoint> distinct;
    for (const PressPoint &at : std::as_const(points)) {
        const bool known = std::any_of(distinct.cbegin(), distinct.cend(), [&](const auto &other) {
            return (other.point - at.point).manhattanLength() < 1;
        });
        if (!known)
            distinct << at;
    }
    return distinct;
}

inline void checkControl(QQuickWindow &window, const PressMap &presses, QQuickItem *control,
                         QStringList &faults)
{
    const QRectF area(0, 0, control->width(), control->height());
    if (area.width() <= 0 || area.height() <= 0) {
        faults << describe(control) + QStringLiteral(": has no area of its own (") +
                      rectText(area) + u')';
        return;
    }
    // Everything the control draws lies inside the area that takes its presses.
    QList<std::pair<QQuickItem *, QRectF>> drawn;
    forEachDrawn(control, control, std::nullopt, [&](QQuickItem *item, const QRectF &rect) {
        if (!area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect)) {
            faults << describe(control) + QStringLiteral(": its ") + describe(item) +
                          QStringLiteral(" draws ") + rectText(rect) +
                          QStringLiteral(" outside its area ") + rectText(area);
            return false;
        }
        drawn << std::pair(item, rect);
        return true;
    });
    // A press there reaches it, not a scroll bar, a neighbour or an item of its own laid over it.
    for (const PressPoint &at : pressPoints(control, drawn)) {
        const QPointF scenePoint = control->mapToScene(at.point);
        if (!shows(window, control, scenePoint))
            continue;
        QQuickItem *target = presses.target(scenePoint);
        if (!reaches(control, target) && !scrollsFromUnder(window, presses, control, scenePoint))
            faults << describe(control) + QStringLiteral(": a press at its ") + at.where +
                          QStringLiteral(" (") + QString::number(scenePoint.x()) + u',' +
                          QString::number(scenePoint.y()) + QStringLiteral(") goes to ") +
                          describe(target);
    }
}

inline void walk(QQuickWindow &window, const PressMap &presses, QQuickItem *item,
                 QStringList &faults)
{
    if (!item->isVisible() || !item->isEnabled())
        return;
    if (isControl(item) && !holdsOthers(item))
        checkControl(window, presses, item, faults);
    for (QQuickItem *child : item->childItems())
        walk(window, presses, child, faults);
}

} // namespace controlReach

// Every control that a user can press now in `window` and that does not take a press wherever
// it is drawn, with what is wrong: a control with no area, one with an item that draws outside
// its area, and one where a press just inside a corner or an edge, or in the middle of an item
// it draws, goes to another item (a scroll bar or a neighbour over it, or an item of its own
// that takes presses, such as a mouse area over a picker's arrow).
inline QStringList unreachableControls(QQuickWindow &window)
{
    QStringList faults;
    const controlReach::PressMap presses(window.contentItem());
    controlReach::walk(window, presses, controlReach::pressableRoot(window), faults);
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
