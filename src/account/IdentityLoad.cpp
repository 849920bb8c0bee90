/*
 * Loads the signed-in identity in a chain of coroutines: load() guards the entry and the busy
 * flag, fetch() makes the requests and throws on failure, and fetchFailed() turns what was thrown
 * into signals. Stamps are compared after waits, since the operation may have been superseded
 * meanwhile; a superseded load ends without a failure signal. The access token is shared with
 * TokenRefresh, so it is looked up again after a wait rather than kept.
 */
#include "account/IdentityLoad.h"

#include "account/AccountCleanupQueue.h"
#include "account/DesktopAuthFailure.h"
#include "account/DeviceAdmission.h"
#include "account/LoginDevicesList.h"
#include "account/TokenRefresh.h"
#include "support/async/Attempt.h"

namespace tarvex {

IdentityLoad::IdentityLoad(std::shared_ptr<DesktopAuthServing> api,
                           std::shared_ptr<DesktopTokenStoring> store, TokenRefresh &refresh,
                           const DeviceAdmission &admission, AccountCleanupQueue &cleanup,
                           LoginDevicesList &devices, const AsyncScope &jobs, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_store(std::move(store)), m_refresh(refresh),
      m_admission(admission), m_cleanup(cleanup), m_devices(devices), m_jobs(jobs)
{ }

bool IdentityLoad::accepts(const DesktopMeResult &me) const
{
    const QString &membership = me.membership.status;
    // Dereferences the access token, so the caller must have checked that there is one. A "ready"
    // membership without data is rejected, "unavailable" passes without data, and any other status
    // fails.
    return me.device.id == m_refresh.access()->sessionID && me.device.status == u"active" &&
           ((membership == u"ready" && me.membership.data) || membership == u"unavailable");
}

Task<void> IdentityLoad::load(AsyncScope::Stamp operation)
{
    // Returns before the busy flag is raised, and without a signal.
    if (m_cleanup.localBlocked() || m_admission.isPending())
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    assign(m_busy, true);
    // However the load ends, its caller giving up included, it no longer runs; but an operation
    // that moved on belongs to whoever moved it, and so does the flag.
    const AsyncScope::Guard busy = m_jobs.lowerOnExit([this, operation] {
        if (operation.isCurrent())
            assign(m_busy, false);
    });
    // co_await is not allowed inside a catch handler, so the exception is taken as an Outcome and
    // fetchFailed() can be awaited afterwards.
    Task<Outcome<void>> fetching = attempt(fetch(operation));
    const Outcome<void> fetched = co_await std::move(fetching);
    if (!alive.isCurrent() || !fetched.failed())
        co_return;
    Task<void> failing = fetchFailed(operation, fetched.error());
    co_await std::move(failing);
}

Task<void> IdentityLoad::fetch(AsyncScope::Stamp operation)
{
    if (!m_refresh.isFresh()) {
        co_await m_refresh.refresh();
        // A refresh may end without leaving an access token; there is nothing to ask with then.
        if (!operation.isCurrent() || !m_refresh.access())
            co_return;
    }
    const AsyncScope::Stamp alive = m_jobs.stamp();
    DesktopMeResult me;
    // At most two requests: if the first fails for want of a login, the token is refreshed and
    // `first` becomes false, so a second failure of any kind is rethrown.
    for (bool first = true;; first = false) {
        Task<Outcome<DesktopMeResult>> asking = attempt(m_api->me(m_refresh.access()->token));
        Outcome<DesktopMeResult> asked = co_await std::move(asking);
        if (!alive.isCurrent())
            co_return;
        if (!asked.failed()) {
            me = std::move(asked.value());
            break;
        }
        // An expired access token earns one refresh; a revoked device does not.
        const std::optional<DesktopAuthFailure> failure =
            errorAs<DesktopAuthFailure>(asked.error());
        if (!first || !failure || !failure->requiresLogin() ||
            DesktopAuthFailure::isRevocationCode(failure->code()))
            std::rethrow_exception(asked.error());
        co_await m_refresh.refresh();
        if (!operation.isCurrent() || !m_refresh.access())
            co_return;
    }
    // The successful exit from the loop checked only `alive`; accepts() also needs the token to be
    // there.
    if (!operation.isCurrent() || !m_refresh.access())
        co_return;
    if (!accepts(me))
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    // Handlers must hold the identity before this returns, because the device list loads only
    // while its `hasIdentity` answers true.
    emit loaded(me);
    Task<void> listing = m_devices.load();
    co_await std::move(listing);
}

Task<void> IdentityLoad::fetchFailed(AsyncScope::Stamp operation, std::exception_ptr error)
{
    // A superseded operation neither ends the sign-in nor shows a failure.
    if (!operation.isCurrent())
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const std::optional<DesktopAuthFailure> failure = errorAs<DesktopAuthFailure>(error);
    if (failure && failure->requiresLogin()) {
        // Asked for before the sign-in ends here, so the store reads it before it deletes it.
        Task<std::optional<QString>> reading = readableToken(m_store->read());
        emit signInRequired();
        const std::optional<QString> stored = co_await std::move(reading);
        // `operation` is left out on purpose: handlers of signInRequired() may have moved it on,
        // and the stored family still has to be logged out.
        if (!alive.isCurrent())
            co_return;
        if (stored) {
            Task<void> retiring = m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{*stored});
            co_await std::move(retiring);
            if (!alive.isCurrent())
                co_return;
        }
    } else {
        emit unavailable();
    }
    // Checked again because the signals and waits above may have let another operation begin.
    if (operation.isCurrent())
        emit failed(error);
}

Task<std::optional<QString>> IdentityLoad::readableToken(Task<std::optional<QString>> reading)
{
    try {
        co_return co_await std::move(reading);
    } catch (const DesktopAuthFailure &) {
        co_return std::nullopt; // an unreadable token is as good as none: its family cannot be
                                // named
    }
}

} // namespace tarvex
