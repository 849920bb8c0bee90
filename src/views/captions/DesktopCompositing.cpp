#include "views/captions/DesktopCompositing.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tarvex {

namespace {

template <class Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// The number of the X screen whose root window holds `window`; 0 without one.
int screenNumber(xcb_connection_t *connection, const QWindow *window)
{
    if (!window || !window->handle())
        return 0;
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, xcb_window_t(window->winId())), nullptr),
        &std::free);
    if (!geometry)
        return 0;
    int number = 0;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it), ++number) {
        if (it.data->root == geometry->root)
            return number;
    }
    return 0;
}

} // namespace

bool DesktopCompositing::active(const QWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber(connection, window));
    const XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data()),
                              nullptr),
        &std::free);
    if (!atom)
        return false;
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace tarvex
