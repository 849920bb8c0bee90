#pragma once

#include <QByteArrayView>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tarvex {

// A reply of the X server, which the library hands over to be freed with free().
template <class Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// The application's own connection to the X server, for the few things Qt does not say for us:
// the window manager's hints, the tray's selection and the compositor's.
class X11Display
{
public:
    // The application's X11 connection, or none when it runs on another platform.
    static xcb_connection_t *connection();
    // The atom of `name`, or XCB_ATOM_NONE when the server does not answer.
    static xcb_atom_t atom(xcb_connection_t *connection, QByteArrayView name);
};

} // namespace tarvex
