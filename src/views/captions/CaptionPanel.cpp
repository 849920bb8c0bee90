#include "views/captions/CaptionPanel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tarvex {

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

CaptionPanel::CaptionPanel(QWindow *parent) : QQuickWindow(parent)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Qt's X11 platform then gives the window a user time of 0, so the window manager does not
    // hand it the keyboard when it appears.
    setProperty("_q_showWithoutActivating", true);
    // The card has rounded corners over whatever is behind the panel.
    QSurfaceFormat format = requestedFormat();
    format.setAlphaBufferSize(8);
    setFormat(format);
    setColor(Qt::transparent);
}

void CaptionPanel::prepareDesktopHints()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const auto window = xcb_window_t(winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE)
        return;
    // A window manager drops _NET_WM_STATE when a window is withdrawn, so it is set again before
    // every mapping. Qt merges its own states (above) into what it finds here when it maps.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, 1,
                        &sticky);
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32,
                        1, &allDesktops);
    xcb_flush(connection);
}

bool CaptionPanel::event(QEvent *event)
{
    // The panel is never closed, only hidden; it keeps its place and size for the next show.
    if (event->type() == QEvent::Close) {
        event->ignore();
        emit closeRequested();
        return true;
    }
    return QQuickWindow::event(event);
}

void CaptionPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !isActive())
        requestActivate();
    QQuickWindow::mousePressEvent(event);
}

void CaptionPanel::keyPressEvent(QKeyEvent *event)
{
    QQuickWindow::keyPressEvent(event);
    // Without a focused item the event comes back as it went in, accepted, though no one used it.
    const bool used = activeFocusItem() && event->isAccepted();
    if (used || event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
        return;
    event->accept();
    close();
}

} // namespace tarvex
