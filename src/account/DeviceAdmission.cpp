/*
 * Turns tokens that were handed out but not yet admitted into an access token in use. admit()
 * turns away lapsed ones, then finish() asks or commits through the service, deletes the stored
 * reply, clears m_pending and returns the access that admitted() announces. The operation may end
 * or m_pending may change during a wait, so finish() works on a copy and tests whether it may go
 * on after each await.
 */
#include "account/DeviceAdmission.h"

#include "account/AccountCleanupQueue.h"
#include "account/DesktopAuthFailure.h"
#include "support/Iso8601.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"

namespace tarvex {

// m_cleanup and m_jobs are kept as references, so both must outlive this object; the service and
// the store are shared.
DeviceAdmission::DeviceAdmission(std::shared_ptr<DesktopAuthServing> api,
                                 std::shared_ptr<DesktopTokenStoring> store,
                                 const AccountCleanupQueue &cleanup, WallClock wallClock,
                                 const AsyncScope &jobs, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_store(std::move(store)), m_cleanup(cleanup),
      m_wallClock(std::move(wallClock)), m_jobs(jobs)
{ }

void DeviceAdmission::setPending(std::optional<DesktopTokenResult> pending)
{
    assign(m_pending, std::move(pending));
}

bool DeviceAdmission::isOpen() const
{
    const Date now = Date::fromDateTime(m_wallClock.now()).value_or(Date());
    const std::optional<Date> activationExpiresAt =
        m_pending && m_pending->activationExpiresAt
            ? Iso8601::parse(*m_pending->activationExpiresAt)
            : std::nullopt;
    // No pending tokens, no expiry or an unreadable one all count as closed. The comparison is
    // strict: an expiry of 10:00:00 is already over at 10:00:00.
    return activationExpiresAt && *activationExpiresAt > now;
}

void DeviceAdmission::ensureApplies(const AsyncScope::Stamp &operation) const
{
    if (!operation.isCurrent() || m_cleanup.localBlocked() || !m_pending)
        throw CancellationError();
}

void DeviceAdmission::check(const AsyncScope::Stamp &operation, const QString &status) const
{
    // Comes first so that an ended operation reports a cancellation, whatever the status says, and
    // not a transport failure.
    ensureApplies(operation);
    if (status != u"active")
        throw DesktopAuthFailure(DesktopAuthFailure::transport);
}

Task<void> DeviceAdmission::admit(AsyncScope::Stamp operation, bool queryFirst)
{
    // This method leaves m_pending as it is when the time is over; clearing it is up to whoever
    // handles lapsed().
    if (!isOpen()) {
        emit lapsed();
        throw DesktopAuthFailure(QStringLiteral("REQUEST_EXPIRED"), 410);
    }
    emit admitting();
    Task<AccountAccess> calls = finish(operation, queryFirst);
    const AccountAccess access = co_await std::move(calls);
    // By now the stored reply is deleted and m_pending is empty, so a handler sees isPending() as
    // false.
    emit admitted(access);
}

Task<AccountAccess> DeviceAdmission::finish(AsyncScope::Stamp operation, bool queryFirst)
{
    // Needs m_pending to hold a value, which admit() has tested through isOpen(). The copy keeps
    // the token and expiry usable if m_pending is replaced during a wait.
    const DesktopTokenResult pending = *m_pending;
    // Tested right after each await, before any member is used again; operation is tested
    // separately by ensureApplies().
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const QString token = pending.accessToken;
    DesktopAuthServing &api = *m_api;

    if (queryFirst) {
        Task<DesktopActivationResult> querying = api.activation(token, false);
        DesktopActivationResult result = co_await std::move(querying);
        if (!alive.isCurrent())
            throw CancellationError();
        // "pending" means that no commit has landed, so it is sent now. "active" needs no commit,
        // and any other word is refused as malformed.
        if (result.status == u"pending") {
            Task<DesktopActivationResult> committing = api.activation(token, true);
            result = co_await std::move(committing);
            if (!alive.isCurrent())
                throw CancellationError();
        } else if (result.status != u"active") {
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        }
        check(operation, result.status);
    } else {
        Task<Outcome<DesktopActivationResult>> committing = attempt(api.activation(token, true));
        Outcome<DesktopActivationResult> committed = co_await std::move(committing);
        if (!alive.isCurrent())
            throw CancellationError();
        if (committed.failed()) {
            // The commit may have landed even though its reply was lost: ask before giving up,
            // unless the service has already said that this sign-in is over.
            const std::optional<DesktopAuthFailure> failure =
                errorAs<DesktopAuthFailure>(committed.error());
            if (!failure ||
                (failure->value() == DesktopAuthFailure::server && failure->requiresLogin()))
                std::rethrow_exception(committed.error());
            Task<DesktopActivationResult> querying = api.activation(token, false);
            committed.setValue(co_await std::move(querying));
            if (!alive.isCurrent())
                throw CancellationError();
        }
        // The status comes from the commit, or from the query that replaced its lost reply. A
        // query that still says "pending" ends as a transport failure, with m_pending and the
        // stored reply kept.
        check(operation, committed.value().status);
    }

    // Only an item altered outside the application could hold an unreadable expiry.
    const std::optional<Date> accessExpiresAt = Iso8601::parse(pending.accessExpiresAt);
    if (!accessExpiresAt)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    // The stored reply goes before m_pending: if the deletion throws, the tokens are still pending
    // in memory and the admission can be tried again.
    Task<void> deleting = m_store->deletePending();
    co_await std::move(deleting);
    if (!alive.isCurrent())
        throw CancellationError();
    // Cancelled or ended while the item was deleted: the admission is no longer this one's.
    ensureApplies(operation);
    assign(m_pending, std::nullopt);
    co_return AccountAccess{token, *accessExpiresAt, pending.sessionId};
}

} // namespace tarvex
