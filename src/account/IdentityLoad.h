#pragma once

#include "account/DesktopAuthServing.h"
#include "account/DesktopMeResult.h"
#include "account/DesktopTokenStoring.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QObject>

#include <exception>
#include <memory>
#include <optional>

namespace tarvex {

class AccountCleanupQueue;
class DeviceAdmission;
class LoginDevicesList;
class TokenRefresh;

// The load of the signed-in identity: a fresh access token, the "me" request (with one refresh
// and a second request when the token turned out stale), the check that the reply describes this
// session, and then the login clients. It owns its busy flag; the identity it loads, and what its
// failure means for the sign-in, it tells its owner, which holds the identity and decides the
// phase.
class IdentityLoad : public QObject
{
    Q_OBJECT

public:
    IdentityLoad(std::shared_ptr<DesktopAuthServing> api,
                 std::shared_ptr<DesktopTokenStoring> store, TokenRefresh &refresh,
                 const DeviceAdmission &admission, AccountCleanupQueue &cleanup,
                 LoginDevicesList &devices, const AsyncScope &jobs, QObject *parent = nullptr);

    bool isBusy() const { return m_busy; }
    // The load of a superseded operation is no longer the account's to wait for.
    void release() { assign(m_busy, false); }

    // Loads the identity for `operation`. What came of it is told by the signals, while
    // `operation` is current; throws only CancellationError, when its caller gives up.
    Task<void> load(AsyncScope::Stamp operation);

signals:
    void changed();
    // "me" described this session: the identity to hold. The login clients load next.
    void loaded(const DesktopMeResult &me);
    // The service wants a new sign-in: the sign-in ends here (its stored family is then logged
    // out at the service).
    void signInRequired();
    // The load failed without ending the sign-in.
    void unavailable();
    // The failure to show, after signInRequired() or unavailable().
    void failed(std::exception_ptr failure);

private:
    friend class AccountControllerProbe; // tests only

    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value), &IdentityLoad::changed);
    }
    // The identity load without its busy flag: refresh when needed, "me", and the login clients.
    Task<void> fetch(AsyncScope::Stamp operation);
    Task<void> fetchFailed(AsyncScope::Stamp operation, std::exception_ptr error);
    // Whether the "me" reply describes this session with a usable membership report.
    bool accepts(const DesktopMeResult &me) const;
    // The refresh token that `reading` reads, or none when it is missing or unreadable.
    static Task<std::optional<QString>> readableToken(Task<std::optional<QString>> reading);

    const std::shared_ptr<DesktopAuthServing> m_api;
    const std::shared_ptr<DesktopTokenStoring> m_store;
    TokenRefresh &m_refresh;
    const DeviceAdmission &m_admission;
    AccountCleanupQueue &m_cleanup;
    LoginDevicesList &m_devices;
    const AsyncScope &m_jobs;
    bool m_busy = false;
};

} // namespace tarvex
