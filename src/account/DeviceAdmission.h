#pragma once

#include "account/DesktopTokenResult.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QString>

#include <optional>

namespace tarvex {

class AccountController;

// The admission of this computer to the account after a code's exchange: the tokens handed out
// but not yet admitted (kept in the secret store, so a later launch resumes them), and the
// activation call that admits them.
class DeviceAdmission
{
public:
    explicit DeviceAdmission(AccountController &owner);

    bool isPending() const { return m_pending.has_value(); }
    // Tokens handed out and waiting for the admission.
    void setPending(std::optional<DesktopTokenResult> pending);

    // Admits the pending tokens: asks first where a commit may already have landed (a resumed
    // admission), or commits and asks only when the commit's reply was lost. On success the
    // access token is in use and the phase is `restoring`; throws what failed, and
    // CancellationError when the admission no longer applies.
    Task<void> finish(AsyncScope::Stamp operation, bool queryFirst);

private:
    // Throws unless the admission reply still applies and says "active".
    void check(const AsyncScope::Stamp &operation, const QString &status) const;

    AccountController &m_owner;
    std::optional<DesktopTokenResult> m_pending;
};

} // namespace tarvex
