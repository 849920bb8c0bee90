/*
 * Tracks for each X11 screen whether its compositing selection has an owner. The constructor asks
 * for the owners once and, where XFixes is present, installs the object as a native event filter,
 * which from then on updates the stored flags and emits changed() when one flips. active() answers
 * from those flags and asks the server only which root a window belongs to. Without XFixes the
 * flags keep their first values.
 */
#include "views/captions/DesktopCompositing.h"

#include "views/captions/X11Display.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>

namespace tarvex {

DesktopCompositing::DesktopCompositing(QObject *parent) : QObject(parent)
{
    xcb_connection_t *connection = X11Display::connection();
    if (!connection)
        return;
    // This reply belongs to xcb's own cache and must not be freed, unlike the other replies here.
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    const bool watchable = xfixes && xfixes->present;
    if (watchable) {
        // The extension answers a client only once it has said which version it speaks.
        std::free(xcb_xfixes_query_version_reply(connection,
                                                 xcb_xfixes_query_version(connection,
                                                                          XCB_XFIXES_MAJOR_VERSION,
                                                                          XCB_XFIXES_MINOR_VERSION),
                                                 nullptr));
        m_firstEvent = xfixes->first_event;
    }
    int number = 0;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it), ++number) {
        // Screen 0 gives _NET_WM_CM_S0 and screen 1 _NET_WM_CM_S1. The number counts roots, so it
        // also advances past a screen skipped below.
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(number);
        const xcb_atom_t atom = X11Display::atom(connection, name);
        if (atom == XCB_ATOM_NONE)
            continue;
        Screen screen{it.data->root, atom, false};
        // Asked for the changes first, so that none falls between the question and the answer.
        if (watchable) {
            xcb_xfixes_select_selection_input(
                connection, screen.root, screen.selection,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
        const XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, screen.selection), nullptr),
            &std::free);
        screen.composed = owner && owner->owner != XCB_WINDOW_NONE;
        m_screens.append(screen);
    }
    xcb_flush(connection);
    if (watchable)
        QCoreApplication::instance()->installNativeEventFilter(this);
}

// The selection input stays selected: another watcher on the same connection shares it, and the
// events that still come are only looked at and passed on.
DesktopCompositing::~DesktopCompositing()
{
    // m_firstEvent is set only when the extension is present, which is also the condition for
    // installing the filter.
    if (m_firstEvent != 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool DesktopCompositing::active(const QWindow *window) const
{
    // The list is empty either without an X11 connection, which counts as composed, or with a
    // connection on which no screen was recorded, which does not.
    if (m_screens.isEmpty())
        return X11Display::connection() == nullptr;
    // The handle is tested before winId() is called, because winId() would create the platform
    // window as a side effect of a mere question.
    if (!window || !window->handle())
        return m_screens.first().composed;
    xcb_connection_t *connection = X11Display::connection();
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, xcb_window_t(window->winId())), nullptr),
        &std::free);
    for (const Screen &screen : m_screens) {
        if (geometry && screen.root == geometry->root)
            return screen.composed;
    }
    return m_screens.first().composed;
}

bool DesktopCompositing::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit of the type marks events sent by another client; masking it leaves the event
    // number.
    if ((event->response_type & 0x7f) != m_firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    for (Screen &screen : m_screens) {
        if (screen.root != notify->window || screen.selection != notify->selection)
            continue;
        // The other two subtypes report that the owner's window or client has gone, so they count
        // as no compositing manager whatever the owner field holds.
        const bool composed = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                              notify->owner != XCB_WINDOW_NONE;
        // One manager replacing another directly leaves the flag true and emits nothing.
        if (screen.composed != composed) {
            screen.composed = composed;
            emit changed();
        }
    }
    // Qt follows the same selections for itself.
    return false;
}

} // namespace tarvex
