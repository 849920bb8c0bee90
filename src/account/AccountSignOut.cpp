/*
 * Ends a stored sign-in through three collaborators: the token store gives up the session, the
 * clean-up queue takes what remains and sends logouts, and the browser sign-in is withdrawn last.
 * signOut() waits for retireStored(), which starts the job in retire() and turns its result into
 * notices. settleEarlier() works separately through the logouts the store remembered, and
 * m_retiredHere keeps it off families that retire() has already taken.
 */
#include "account/AccountSignOut.h"

#include "support/async/Attempt.h"

namespace tarvex {

AccountSignOut::AccountSignOut(std::shared_ptr<DesktopTokenStoring> store,
                               AccountCleanupQueue &cleanup, BrowserSignIn &signIn,
                               AsyncScope &jobs, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_cleanup(cleanup), m_signIn(signIn), m_jobs(jobs)
{ }

Task<void> AccountSignOut::signOut(AsyncScope::Stamp operation,
                                   std::optional<BrowserSignIn::Attempt> open)
{
    // Taken before the first wait and checked after it, before any member is touched again.
    const AsyncScope::Stamp alive = m_jobs.stamp();
    Task<void> retiring = retireStored(operation);
    co_await std::move(retiring);
    if (!alive.isCurrent() || !open || !open->requestID)
        co_return;
    Task<void> cancelling = m_signIn.withdraw(*open);
    co_await std::move(cancelling);
}

JobHandle<RetiredSession> AccountSignOut::retire()
{
    // Handed over before the first wait: whatever happens to this launch after it, the store
    // carries out the whole operation.
    Task<RetiredSession> retiring = m_store->retire();
    return m_jobs.spawn([this, retiring = std::move(retiring)]() mutable -> Task<RetiredSession> {
        const RetiredSession retired = co_await std::move(retiring);
        if (retired.unreadable)
            m_cleanup.markUnknownFamily();
        m_cleanup.settleCleared(retired.cleared);
        if (retired.refreshToken) {
            // Recorded before the logout is awaited, so a settleEarlier() loop that resumes
            // meanwhile skips this token.
            m_retiredHere.append(*retired.refreshToken);
            Task<void> loggingOut = m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{
                *retired.refreshToken, retired.logoutRemembered});
            co_await std::move(loggingOut);
        }
        co_return retired;
    });
}

Task<void> AccountSignOut::retireStored(AsyncScope::Stamp operation)
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const JobHandle<RetiredSession> retiring = retire();
    const RetiredSession retired = co_await retiring.value();
    if (!alive.isCurrent())
        co_return;
    if (retired.unreadable)
        emit notice(QStringLiteral("无法读取钥匙串。请解锁钥匙串后重试。"));
    // Unlike the notice above, this one is dropped once a newer operation has replaced the
    // caller's.
    if (operation.isCurrent() && m_cleanup.localBlocked())
        emit notice(AccountCleanupQueue::blockedNotice());
}

Task<void> AccountSignOut::settleEarlier()
{
    // A running job is shared, and so is a finished one whose read succeeded. Only a finished job
    // that left m_earlierKnown false is replaced.
    if (!m_earlier.isValid() || (m_earlier.isFinished() && !m_earlierKnown)) {
        Task<QStringList> reading = m_store->rememberedLogouts();
        m_earlier = m_jobs.spawn([this, reading = std::move(reading)]() mutable -> Task<void> {
            const Outcome<QStringList> owed = co_await attempt(std::move(reading));
            if (owed.failed())
                co_return;
            m_earlierKnown = true;
            for (const QString &token : owed.value()) {
                // Checked per token, because the list can grow while an earlier logout is awaited.
                if (m_retiredHere.contains(token))
                    continue;
                Task<void> loggingOut =
                    m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{token, true});
                co_await std::move(loggingOut);
            }
        });
    }
    const JobHandle<void> earlier = m_earlier;
    co_await earlier.value();
}

} // namespace tarvex
