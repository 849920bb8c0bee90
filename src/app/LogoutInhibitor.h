#pragma once

#include "lesson/InterfaceLanguage.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>

#include <optional>

namespace tarvex {

class LiveCaptionSource;

// Asks the desktop not to end the session while a lesson runs, through the XDG desktop portal's
// Inhibit with the logout flag: sessions without X11 session management (most Wayland ones)
// never ask the application before logging out, so this is how a user is warned there. The
// inhibition is taken when a lesson starts and released when it ends. Without a portal there is
// nothing to hold and nothing happens. Main thread only.
class LogoutInhibitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)

public:
    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString inhibitInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
    static inline const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
    // The portal's flag for "do not log out".
    static constexpr uint logoutFlag = 1;

    // Follows `session`'s phase; `bus` is the session bus in the application. The reason the
    // desktop shows is in `language`.
    LogoutInhibitor(LiveCaptionSource &session, QDBusConnection bus, InterfaceLanguage language,
                    QObject *parent = nullptr);
    ~LogoutInhibitor() override;

    // Whether the portal has granted an inhibition that is still held.
    bool holding() const { return m_handle.has_value(); }

signals:
    void holdingChanged();

private:
    bool lessonActive() const;
    void phaseChanged();
    void inhibit();
    void release();

    QPointer<LiveCaptionSource> m_session;
    QDBusConnection m_bus;
    // The portal's request object for the inhibition; closing it ends the inhibition.
    std::optional<QDBusObjectPath> m_handle;
    InterfaceLanguage m_language;
    bool m_asking = false;
};

} // namespace tarvex
