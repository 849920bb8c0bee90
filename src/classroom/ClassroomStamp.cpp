/*
 * Decides whether work resumed after a wait may carry on, by comparing the generation and scope
 * stamps captured at its start with what holds now.
 */
#include "classroom/ClassroomStamp.h"

#include "account/AccountController.h"
#include "classroom/ClassroomFailure.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"

#include <utility>

namespace tarvex {

ClassroomStamp::ClassroomStamp(AsyncScope::Stamp alive, AsyncScope::Stamp run,
                               const AccountController &account, quint64 accountGeneration)
    : m_alive(std::move(alive)), m_run(std::move(run)), m_account(&account),
      m_accountGeneration(accountGeneration)
{ }

bool ClassroomStamp::accountCurrent() const
{
    return m_account->accountGeneration() == m_accountGeneration;
}

Task<void> ClassroomStamp::checkAccount() const
{
    co_await checkCancellation();
    if (accountCurrent() && m_account->isSignedIn())
        co_return;
    throw ClassroomFailure(ClassroomFailure::identityChanged);
}

Task<void> ClassroomStamp::check() const
{
    // The account is read through a plain pointer, so the owner's existence is settled first.
    if (!ownerAlive())
        throw CancellationError();
    co_await checkAccount();
    // Asked after the account, so a changed account that also moved the run surfaces as
    // identityChanged.
    if (!m_run.isCurrent())
        throw CancellationError();
}

} // namespace tarvex
