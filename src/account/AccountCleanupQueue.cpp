#include "account/AccountCleanupQueue.h"

#include "account/DesktopAuthFailure.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"

namespace tarvex {

namespace {

const QString unconfirmedCleanupNotice =
    QStringLiteral("服务器撤销尚未确认。请重试，或在网站设备列表撤销此 Mac。");

} // namespace

AccountCleanupQueue::AccountCleanupQueue(std::shared_ptr<DesktopAuthServing> api,
                                         std::shared_ptr<DesktopTokenStoring> store,
                                         QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_store(std::move(store)), m_jobs(mainExecutor())
{ }

QString AccountCleanupQueue::blockedNotice()
{
    return QStringLiteral("无法删除钥匙串凭证。本机已停止使用，请在网站撤销此 Mac。");
}

Task<bool> AccountCleanupQueue::deleteStoredItems(Task<void> pendingDeleted)
{
    try {
        co_await std::move(pendingDeleted);
        co_await m_store->remove();
        co_return true;
    } catch (const DesktopAuthFailure &) {
        co_return false; // the caller blocks the account and says so
    }
}

JobHandle<void> AccountCleanupQueue::clearStored()
{
    Task<void> pendingDeleted = m_store->deletePending();
    return m_jobs.spawn([this, pendingDeleted = std::move(pendingDeleted)]() mutable -> Task<void> {
        Task<bool> deleting = deleteStoredItems(std::move(pendingDeleted));
        settleCleared(co_await std::move(deleting));
    });
}

void AccountCleanupQueue::settleCleared(bool cleared)
{
    if (cleared) {
        assign(m_localBlocked, false);
        return;
    }
    assign(m_localBlocked, true);
    assign(m_noticeKey, blockedNotice());
    assign(m_hasPending, true);
}

void AccountCleanupQueue::markUnknownFamily()
{
    m_unknownStoredFamily = true;
    assign(m_hasPending, true);
    assign(m_noticeKey,
           QStringLiteral("无法读取旧凭证，服务器撤销未确认。请在网站检查并撤销旧 Mac 登录。"));
}

Task<void> AccountCleanupQueue::call(Cleanup item)
{
    if (const auto *family = std::get_if<FamilyCleanup>(&item)) {
        Task<void> loggingOut = m_api->logout(family->refreshToken);
        co_await std::move(loggingOut);
    } else {
        Task<void> cancelling = m_api->cancel(std::get<DesktopCancelInput>(item));
        co_await std::move(cancelling);
    }
}

Task<void> AccountCleanupQueue::perform(Cleanup item)
{
    const JobHandle<void> performing = performLater(std::move(item));
    co_await performing.value();
}

JobHandle<void> AccountCleanupQueue::performLater(Cleanup item)
{
    // The call and the queuing of its failure are one job of the queue's own: a caller that
    // gives up stops neither, so no failed clean-up goes unqueued.
    return m_jobs.spawn([this, item]() -> Task<void> {
        Task<void> calling = call(item);
        const Outcome<void> called = co_await attempt(std::move(calling));
        // A remembered logout is owed until the service has answered it for good: it confirmed
        // it, or said anything else that asking again would only hear again (the family expired
        // or was ended elsewhere, it knows no such family, it refuses). Then it is over, with no
        // notice and nothing to retry. Only a logout that got no answer, or was told to come back
        // later, stays owed and queued. Should the store fail to forget it, it is sent once more
        // at the next launch.
        const auto *family = std::get_if<FamilyCleanup>(&item);
        const std::optional<DesktopAuthFailure> refused =
            called.failed() ? errorAs<DesktopAuthFailure>(called.error()) : std::nullopt;
        const bool answered =
            !called.failed() || (refused && (refused->isFinalAnswer() || refused->requiresLogin()));
        if (family && family->remembered && answered) {
            Task<void> forgetting = m_store->forgetLogout(family->refreshToken);
            static_cast<void>(co_await attempt(std::move(forgetting)));
            co_return;
        }
        if (!called.failed())
            co_return;
        m_pending.append(item);
        assign(m_hasPending, true);
        if (!m_localBlocked)
            assign(m_noticeKey, unconfirmedCleanupNotice);
    });
}

Task<void> AccountCleanupQueue::retry()
{
    if (m_busy)
        co_return;
    assign(m_busy, true);
    // However the retry ends, its caller giving up included, it no longer runs.
    const AsyncScope::Guard busy = m_jobs.lowerOnExit([this] { assign(m_busy, false); });
    if (m_localBlocked) {
        Task<bool> deleting = deleteStoredItems(m_store->deletePending());
        if (!co_await std::move(deleting)) {
            assign(m_noticeKey, blockedNotice());
            co_return;
        }
        assign(m_localBlocked, false);
    }
    // The items queued now are replayed in their order, each taken from the queue only as its
    // call begins: what a caller that gives up leaves stays queued. A failure is queued again
    // at the end.
    for (qsizetype left = m_pending.size(); left > 0 && !m_pending.isEmpty(); --left) {
        Task<void> retrying = perform(m_pending.takeFirst());
        co_await std::move(retrying);
    }
    assign(m_hasPending, m_localBlocked || m_unknownStoredFamily || !m_pending.isEmpty());
    if (!m_hasPending)
        assign(m_noticeKey, std::nullopt);
}

} // namespace tarvex
