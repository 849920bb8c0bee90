/*
 * Reaches the X server over the connection Qt already holds, giving null where the application
 * object or its X11 interface is absent, and resolves atom names with a blocking round trip.
 */
#include "views/captions/X11Display.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

namespace tarvex {

xcb_connection_t *X11Display::connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t X11Display::atom(xcb_connection_t *connection, QByteArrayView name)
{
    // The 0 lets the server create the atom when it does not exist yet.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(name.size()), name.data());
    const XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace tarvex
