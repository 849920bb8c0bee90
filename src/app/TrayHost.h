#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QObject>

#include <cstdint>

class QDBusServiceWatcher;

namespace tarvex {

// Whether the desktop has a place for tray icons, now or later: a StatusNotifierItem host on
// the session bus (announced through the org.kde.StatusNotifierWatcher service) or an XEmbed
// system tray on the X display (the owner of the _NET_SYSTEM_TRAY_S<n> selection). A panel
// started after the application, or restarted, is noticed when it appears.
//
// Nothing here creates a tray icon: the platform decides once, when the first icon is made,
// which of the two kinds it speaks, so the icon is best made once a host is known. Main thread.
class TrayHost : public QObject, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // `bus`: the session bus (a disconnected one leaves the X display as the only way).
    explicit TrayHost(QDBusConnection bus, QObject *parent = nullptr);
    ~TrayHost() override;

    // A host is known to be there.
    bool isPresent() const { return m_present; }

signals:
    // A host became known, at start (the bus answers later) or when a panel appeared.
    void appeared();

private slots:
    void statusNotifierHostRegistered();

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void askStatusNotifierWatcher();
    void setPresent();
    bool xembedTrayOwned() const;

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_present = false;
    std::uint32_t m_managerAtom = 0;
    std::uint32_t m_trayAtom = 0;
    bool m_filtering = false;
};

} // namespace tarvex
