/*
 * Looks for a tray host along two independent roads, X11 and D-Bus, which both end in
 * setPresent(). Each road pairs a question about the present with a subscription for later: the
 * selection owner and the MANAGER message on X11, a property read and two signals on D-Bus. The
 * constructor subscribes before it asks, so a host that starts in between is not missed. Presence
 * only goes from false to true; a host that leaves is not noted.
 */
#include "app/TrayHost.h"

#include "views/captions/X11Display.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tarvex {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

TrayHost::TrayHost(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    if (xcb_connection_t *connection = X11Display::connection()) {
        // The tray of the first screen, which is where the application's windows are.
        m_trayAtom = X11Display::atom(connection, QByteArrayLiteral("_NET_SYSTEM_TRAY_S0"));
        m_managerAtom = X11Display::atom(connection, QByteArrayLiteral("MANAGER"));
        // A tray that starts announces itself to the root window with a MANAGER message, which
        // the platform already selects for.
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filtering = true;
        // An owner found here emits appeared() before a caller can have connected to it, so
        // callers look at isPresent() first, as TrayMenu::show() does.
        if (xembedTrayOwned())
            setPresent();
    }
    if (!m_bus.isConnected())
        return;
    m_watcher = new QDBusServiceWatcher(watcherService, m_bus,
                                        QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &TrayHost::askStatusNotifierWatcher);
    m_bus.connect(watcherService, watcherPath, watcherInterface,
                  QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(statusNotifierHostRegistered()));
    askStatusNotifierWatcher();
}

TrayHost::~TrayHost()
{
    // The application object may already be gone when this runs, and a filter exists only if there
    // was an X connection.
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TrayHost::statusNotifierHostRegistered()
{
    setPresent();
}

void TrayHost::askStatusNotifierWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call.setArguments({watcherInterface, QStringLiteral("IsStatusNotifierHostRegistered")});
    // Asked without blocking; as a child of this object, the pending call cannot run its handler
    // after the host is destroyed.
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // No watcher yet: its registration will ask again.
                if (!reply.isError() && reply.value().variant().toBool())
                    setPresent();
            });
}

bool TrayHost::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != QByteArrayLiteral("xcb_generic_event_t") || m_trayAtom == XCB_ATOM_NONE)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client: 0xA1 without it is 0x21 (33), a client
    // message.
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    // The format is checked before the data is read as 32-bit words; the second word names the
    // selection taken, so managers of other selections are passed over.
    if (client->type == m_managerAtom && client->format == 32 &&
        client->data.data32[1] == m_trayAtom)
        setPresent();
    // The platform follows the new tray as well.
    return false;
}

bool TrayHost::xembedTrayOwned() const
{
    xcb_connection_t *connection = X11Display::connection();
    if (!connection || m_trayAtom == XCB_ATOM_NONE)
        return false;
    const xcb_get_selection_owner_cookie_t cookie =
        xcb_get_selection_owner(connection, xcb_atom_t(m_trayAtom));
    // The reply is allocated with malloc and owned here; a null one, after a failed request,
    // counts as no tray.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, cookie, nullptr), &std::free);
    return reply && reply->owner != XCB_WINDOW_NONE;
}

void TrayHost::setPresent()
{
    if (m_present)
        return;
    // Set before the signal, so that a slot reading isPresent() already sees true.
    m_present = true;
    emit appeared();
}

} // namespace tarvex
