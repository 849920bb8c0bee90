#pragma once

#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QtGlobal>

namespace tarvex {

class AccountController;

// What a piece of the classroom service's work began with, asked after every wait: the service
// still there, the same run (every start, opening, cancel and identity invalidation begins a new
// one) and the same signed-in account. The one place where the service's work decides whether
// it is still wanted.
class ClassroomStamp
{
public:
    ClassroomStamp(AsyncScope::Stamp alive, AsyncScope::Stamp run, const AccountController &account,
                   quint64 accountGeneration);

    quint64 accountGeneration() const { return m_accountGeneration; }
    // The service still exists.
    bool ownerAlive() const { return m_alive.isCurrent(); }
    // The service exists and still works on the same run.
    bool runCurrent() const { return m_alive.isCurrent() && m_run.isCurrent(); }
    // Still the account the work began with; asked only while the service exists.
    bool accountCurrent() const;
    // The same run and the same account.
    bool isCurrent() const { return runCurrent() && accountCurrent(); }

    // Succeeds while the current job is not cancelled and the account is still the signed-in
    // one; throws CancellationError or ClassroomFailure "IDENTITY_CHANGED" otherwise.
    Task<void> checkAccount() const;
    // checkAccount(), after the service's existence and before the run: a work that was
    // overtaken by another run ends with CancellationError.
    Task<void> check() const;

private:
    AsyncScope::Stamp m_alive;
    AsyncScope::Stamp m_run;
    const AccountController *m_account;
    quint64 m_accountGeneration;
};

} // namespace tarvex
