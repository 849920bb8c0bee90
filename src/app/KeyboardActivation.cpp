#include "app/KeyboardActivation.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace tarvex {

namespace {

bool isActivationKey(const QKeyEvent &key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Whether Return and Enter act on `item` as Space does: an enabled button-like control, or a
// drop-down whose list is closed (an open one takes Return as its choice), that shows the keyboard
// focus. Qt Quick Controls show it (`visualFocus`) only for a focus that the keyboard brought; a
// control a click focused shows nothing, so Return leaves it alone and goes to the window's
// default action, as it would with nothing focused. (Qt also stops showing it when the window is
// activated again or the control comes back from being disabled; Return then passes it by too,
// until Tab brings the focus back.) A menu's entries show a highlight instead, and the menu takes
// Return for the highlighted entry itself.
bool takesReturn(const QObject *item)
{
    const auto *quickItem = qobject_cast<const QQuickItem *>(item);
    if (!quickItem || !quickItem->isEnabled() || !item->property("visualFocus").toBool())
        return false;
    if (item->inherits("QQuickAbstractButton"))
        return true;
    if (item->inherits("QQuickComboBox")) {
        const auto *popup = item->property("popup").value<QObject *>();
        return !popup || !popup->property("visible").toBool();
    }
    return false;
}

} // namespace

KeyboardActivation::KeyboardActivation(QObject *parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

KeyboardActivation::~KeyboardActivation()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool KeyboardActivation::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Sent to the focused control before any shortcut is tried.
        auto &key = static_cast<QKeyEvent &>(*event);
        if (!isActivationKey(key) || !takesReturn(watched))
            return false;
        key.accept();
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *window = qobject_cast<QQuickWindow *>(watched);
        auto &key = static_cast<QKeyEvent &>(*event);
        if (!window || !isActivationKey(key) || !takesReturn(window->activeFocusItem()))
            return false;
        QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                        key.isAutoRepeat());
        QCoreApplication::sendEvent(window, &space);
        return true;
    }
    default:
        return false;
    }
}

} // namespace tarvex
