#pragma once

#include "account/DesktopLoginDevices.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace tarvex {

class AuthenticatedRequestBroker;

// The account's login clients as the service lists them, and the sign-out of another of them,
// both through the broker, while `hasIdentity` says an identity is loaded. A reply that comes back
// for another account than the one it was asked for (`account` moved) is dropped; a failure is
// told while the operation it began in (`operation`) is current.
class LoginDevicesList : public QObject
{
    Q_OBJECT

public:
    LoginDevicesList(AuthenticatedRequestBroker &broker, QUrl origin,
                     std::function<bool()> hasIdentity, const AsyncScope &jobs,
                     const AsyncScope &operation, const AsyncScope &account,
                     QObject *parent = nullptr);

    const std::optional<DesktopLoginDevices> &devices() const { return m_devices; }
    bool isBusy() const { return m_busy; }
    // The account ended: its list goes with it.
    void clear();

    // See AccountController::loadLoginDevices.
    Task<void> load();
    // Asks the service to sign another client out, and reloads the list when it did.
    Task<void> revoke(DesktopLoginDevices::Client client);

signals:
    void changed();
    // A load or a revoke failed; `key` is its notice.
    void failed(const QString &key);

private:
    friend class AccountControllerProbe; // tests only

    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value), &LoginDevicesList::changed);
    }
    QUrl serviceUrl(const QString &path) const;

    AuthenticatedRequestBroker &m_broker;
    const QUrl m_origin;
    const std::function<bool()> m_hasIdentity;
    const AsyncScope &m_jobs;
    const AsyncScope &m_operation;
    const AsyncScope &m_account;
    std::optional<DesktopLoginDevices> m_devices;
    bool m_busy = false;
};

} // namespace tarvex
