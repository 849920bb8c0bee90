#include "views/captions/CaptionPanel.h"

#include "views/captions/X11Display.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QSurfaceFormat>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>

namespace tarvex {

namespace {

// A client message about `window` to the window manager, which listens on the root window.
void sendToManager(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t type,
                   const std::array<uint32_t, 5> &data)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

constexpr uint32_t allDesktops = 0xFFFFFFFF;
// EWMH: add a state; the request comes from an ordinary application.
constexpr uint32_t addState = 1;
constexpr uint32_t fromApplication = 1;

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

void CaptionPanel::showEvent(QShowEvent *event)
{
    // The window is not mapped yet. A window manager drops _NET_WM_STATE and _NET_WM_DESKTOP
    // when a window is withdrawn, so they are written again before every mapping; Qt merges its
    // own states (above) into what it finds here when it maps.
    if (xcb_connection_t *connection = X11Display::connection()) {
        const auto window = xcb_window_t(winId());
        const xcb_atom_t state = X11Display::atom(connection, "_NET_WM_STATE");
        const xcb_atom_t sticky = X11Display::atom(connection, "_NET_WM_STATE_STICKY");
        const xcb_atom_t desktop = X11Display::atom(connection, "_NET_WM_DESKTOP");
        if (state != XCB_ATOM_NONE && sticky != XCB_ATOM_NONE && desktop != XCB_ATOM_NONE) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                                1, &sticky);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop,
                                XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
            xcb_flush(connection);
        }
        m_askManager = true;
    }
    QQuickWindow::showEvent(event);
}

void CaptionPanel::exposeEvent(QExposeEvent *event)
{
    QQuickWindow::exposeEvent(event);
    if (!m_askManager || !isExposed())
        return;
    // Exposed, the window has been mapped by the window manager, which manages it now. One that
    // handled the previous withdrawal late, or read the properties before they arrived, has lost
    // them: it is asked again the way a managed window's client asks.
    m_askManager = false;
    xcb_connection_t *connection = X11Display::connection();
    if (!connection)
        return;
    const auto window = xcb_window_t(winId());
    const xcb_atom_t state = X11Display::atom(connection, "_NET_WM_STATE");
    const xcb_atom_t above = X11Display::atom(connection, "_NET_WM_STATE_ABOVE");
    const xcb_atom_t sticky = X11Display::atom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = X11Display::atom(connection, "_NET_WM_DESKTOP");
    if (state == XCB_ATOM_NONE || above == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE ||
        desktop == XCB_ATOM_NONE)
        return;
    sendToManager(connection, window, state, {addState, sticky, above, fromApplication, 0});
    sendToManager(connection, window, desktop, {allDesktops, fromApplication, 0, 0, 0});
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
