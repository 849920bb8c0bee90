#include "account/DeviceAdmission.h"

#include "account/AccountController.h"
#include "account/DesktopAuthFailure.h"
#include "support/Iso8601.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"

namespace tarvex {

DeviceAdmission::DeviceAdmission(AccountController &owner) : m_owner(owner) { }

void DeviceAdmission::setPending(std::optional<DesktopTokenResult> pending)
{
    m_owner.assign(m_pending, std::move(pending));
}

void DeviceAdmission::check(const AsyncScope::Stamp &operation, const QString &status) const
{
    if (!operation.isCurrent() || m_owner.m_cleanup.localBlocked() || !m_pending)
        throw CancellationError();
    if (status != u"active")
        throw DesktopAuthFailure(DesktopAuthFailure::transport);
}

Task<void> DeviceAdmission::finish(AsyncScope::Stamp operation, bool queryFirst)
{
    const std::optional<DesktopTokenResult> pending = m_pending;
    const std::optional<Date> activationExpiresAt =
        pending && pending->activationExpiresAt ? Iso8601::parse(*pending->activationExpiresAt)
                                                : std::nullopt;
    if (!activationExpiresAt || !(*activationExpiresAt > m_owner.now())) {
        m_owner.blockAndClear();
        throw DesktopAuthFailure(QStringLiteral("REQUEST_EXPIRED"), 410);
    }
    const AsyncScope::Stamp alive = m_owner.m_jobs.stamp();
    m_owner.setPhase(AccountController::Phase::activating);
    const QString token = pending->accessToken;
    DesktopAuthServing &api = *m_owner.m_api;

    if (queryFirst) {
        Task<DesktopActivationResult> querying = api.activation(token, false);
        DesktopActivationResult result = co_await std::move(querying);
        if (!alive.isCurrent())
            throw CancellationError();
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
        check(operation, committed.value().status);
    }

    // Only an item altered outside the application could hold an unreadable expiry.
    const std::optional<Date> accessExpiresAt = Iso8601::parse(pending->accessExpiresAt);
    if (!accessExpiresAt)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    m_owner.m_store->deletePending();
    m_owner.assign(m_pending, std::nullopt);
    m_owner.m_signIn.clearAttempt();
    m_owner.assign(m_owner.m_access, std::optional(AccountController::Access{
                                         token, *accessExpiresAt, pending->sessionId}));
    m_owner.setPhase(AccountController::Phase::restoring);
}

} // namespace tarvex
