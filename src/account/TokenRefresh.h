#pragma once

#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QString>

#include <exception>
#include <optional>

namespace tarvex {

class AccountController;

// The account's token refresh: one refresh in flight, which every caller joins. It trades the
// stored refresh token for a new access token and a rotated refresh token, and applies the
// failure policy: a brief failure keeps the sign-in, a revocation ends it, and an unknown outcome
// logs the token family out.
class TokenRefresh
{
public:
    explicit TokenRefresh(AccountController &owner);

    // Refreshes, or joins the refresh in flight; throws what it failed with.
    Task<void> refresh();
    bool isRunning() const { return m_task.isValid(); }
    // The refresh in flight is forgotten, not cancelled: its stamps are no longer current and its
    // outcome is dropped.
    void forget();
    // The refresh in flight is forgotten and cancelled: the account's stored items are going.
    void cancel();

private:
    Task<void> perform(AsyncScope::Stamp operation);
    // The refresh call and the storing of its reply, for a refresh that is still wanted.
    Task<void> exchange(QString stored, AsyncScope::Stamp operation, AsyncScope::Stamp account);
    // Applies the refresh failure policy to `error` and rethrows it.
    Task<void> failed(AsyncScope::Stamp operation, std::optional<QString> storedToken,
                      std::exception_ptr error);
    // Logs out the token family of `refreshToken` at the service.
    Task<void> retire(const QString &refreshToken);

    AccountController &m_owner;
    JobHandle<void> m_task;
};

} // namespace tarvex
