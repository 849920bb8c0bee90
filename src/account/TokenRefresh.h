#pragma once

#include "account/AccountAccess.h"
#include "account/DesktopAuthServing.h"
#include "account/DesktopTokenStoring.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"
#include "support/async/WallClock.h"

#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace tarvex {

class AccountCleanupQueue;
class DeviceAdmission;

// The account's access token in memory and its refresh: one refresh in flight, which every caller
// joins. A refresh trades the stored refresh token for a new access token and a rotated refresh
// token, and applies the failure policy: a brief failure keeps the sign-in, a revocation ends it,
// and an unknown outcome logs the token family out. It tells its owner what became of the sign-in
// through its signals; the owner decides the phase.
//
// A refresh answers to the owner's scopes: `operation` (a new sign-in or a sign-out supersedes
// it) and `account` (the account the token belongs to changed); it runs as a job of `jobs`.
class TokenRefresh : public QObject
{
    Q_OBJECT

public:
    TokenRefresh(std::shared_ptr<DesktopAuthServing> api,
                 std::shared_ptr<DesktopTokenStoring> store, AccountCleanupQueue &cleanup,
                 const DeviceAdmission &admission, WallClock wallClock, AsyncScope &jobs,
                 const AsyncScope &operation, const AsyncScope &account, QObject *parent = nullptr);

    const std::optional<AccountAccess> &access() const { return m_access; }
    void setAccess(std::optional<AccountAccess> access);
    // An access token that lasts more than another 30 seconds: a request may use it as it is.
    bool isFresh() const;

    // Refreshes, or joins the refresh in flight; throws what it failed with.
    Task<void> refresh();
    bool isRunning() const { return m_task.isValid(); }
    // The refresh in flight is forgotten, not cancelled: its stamps are no longer current and its
    // outcome is dropped.
    void forget();
    // The refresh in flight is forgotten and cancelled: the account's stored items are going.
    void cancel();

signals:
    void changed();
    // A new access token is in use and its refresh token stored.
    void renewed();
    // The service could not be reached, or asked to slow down: the sign-in stays as it is.
    void unreachable();
    // The sign-in must end here; `revoked` when the service withdrew it.
    void signInEnded(bool revoked);
    // An account notice to show.
    void notice(const QString &key);

private:
    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value), &TokenRefresh::changed);
    }
    Task<void> perform(AsyncScope::Stamp operation);
    // The refresh call and the storing of its reply, for a refresh that is still wanted.
    Task<void> exchange(QString stored, AsyncScope::Stamp operation, AsyncScope::Stamp account);
    // Applies the refresh failure policy to `error` and rethrows it.
    Task<void> failed(AsyncScope::Stamp operation, std::optional<QString> storedToken,
                      std::exception_ptr error);
    // Logs out the token family of `refreshToken` at the service.
    Task<void> retire(const QString &refreshToken);
    Date now() const;

    const std::shared_ptr<DesktopAuthServing> m_api;
    const std::shared_ptr<DesktopTokenStoring> m_store;
    AccountCleanupQueue &m_cleanup;
    const DeviceAdmission &m_admission;
    const WallClock m_wallClock;
    AsyncScope &m_jobs;
    const AsyncScope &m_operation;
    const AsyncScope &m_account;
    std::optional<AccountAccess> m_access;
    JobHandle<void> m_task;
};

} // namespace tarvex
