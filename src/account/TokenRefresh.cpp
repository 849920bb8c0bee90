/*
 * Runs each refresh as one shared job. refresh() spawns perform(), which checks that a refresh may
 * run and reads the stored token; exchange() sends it, stores the rotated token and only then puts
 * the new access token in use; failed() turns an error into signals and, where the token may be
 * spent, a logout of its family. Stamps steer the path: the one of m_jobs tells whether the job
 * may still act, those of m_operation and m_account whether its result is still wanted. They are
 * compared again after the waits on the store and the service, because the account can change
 * meanwhile.
 */
#include "account/TokenRefresh.h"

#include "account/AccountCleanupQueue.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopRefreshInput.h"
#include "account/DeviceAdmission.h"
#include "support/Iso8601.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"
#include "support/async/RunPastCancellation.h"

namespace tarvex {

namespace {

// Tells the user that revoking the old sign-in was already attempted, so it is emitted only after
// retire() has ended.
const QString uncertainNotice =
    QStringLiteral("自动恢复结果无法确认，已尝试撤销旧登录。请重新网页登录。");

} // namespace

// The cleanup queue, the admission and the three scopes are kept by reference and must outlive
// this object and its jobs.
TokenRefresh::TokenRefresh(std::shared_ptr<DesktopAuthServing> api,
                           std::shared_ptr<DesktopTokenStoring> store, AccountCleanupQueue &cleanup,
                           const DeviceAdmission &admission, WallClock wallClock, AsyncScope &jobs,
                           const AsyncScope &operation, const AsyncScope &account, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_store(std::move(store)), m_cleanup(cleanup),
      m_admission(admission), m_wallClock(std::move(wallClock)), m_jobs(jobs),
      m_operation(operation), m_account(account)
{ }

void TokenRefresh::setAccess(std::optional<AccountAccess> access)
{
    assign(m_access, std::move(access));
}

Date TokenRefresh::now() const
{
    return Date::fromDateTime(m_wallClock.now()).value_or(Date());
}

bool TokenRefresh::isFresh() const
{
    // With 31 seconds left the token is fresh; with exactly 30 it is not. Without a token there is
    // nothing to use, so the answer is false.
    return m_access && m_access->expiresAt.secondsSince(now()) > 30;
}

void TokenRefresh::forget()
{
    m_task = JobHandle<void>();
}

void TokenRefresh::cancel()
{
    // The handle is copied because forget() empties m_task. Forgetting first means that whatever
    // the cancellation wakes already finds no refresh in flight.
    const JobHandle<void> refresh = m_task;
    forget();
    refresh.cancel();
}

Task<void> TokenRefresh::refresh()
{
    if (m_task.isValid()) {
        const JobHandle<void> joined = m_task;
        co_await joined.value();
        co_return;
    }
    // Taken at the call rather than inside the job, so a sign-in or sign-out that comes before the
    // job's first step already supersedes it.
    const AsyncScope::Stamp operation = m_operation.stamp();
    // Its callers wait on the job's value, so a caller's cancellation never ends the refresh for
    // the others; only cancel() ends the job itself.
    const JobHandle<void> running = m_jobs.spawn([this, operation]() -> Task<void> {
        Task<void> refreshing = perform(operation);
        co_await std::move(refreshing);
    });
    // Set before this caller first waits, so a second call finds the handle and joins instead of
    // sending the same refresh token twice.
    m_task = running;
    emit changed();
    // The refresh is let go however this caller's wait ends, its own cancellation included.
    AsyncScope::Guard letGo = m_jobs.lowerOnExit([this, running] {
        // After forget() or cancel() the member may be empty or hold a newer refresh, which this
        // older one must not clear.
        if (m_task != running)
            return;
        forget();
        emit changed();
    });
    // A caller that gives up still learns how the refresh it began ended.
    Task<Outcome<void>> joining = attemptEvenIfCancelled(running.value());
    const Outcome<void> refreshed = co_await std::move(joining);
    // Lowered before the outcome is read, so isRunning() is already false when a failure reaches
    // the caller.
    letGo.lower();
    refreshed.get();
}

Task<void> TokenRefresh::perform(AsyncScope::Stamp operation)
{
    // A refusal signs out, which cancels this refresh; the refusal still reaches the callers
    // and the stored token is still retired.
    co_await runPastCancellation();
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp account = m_account.stamp();
    // The refusals from here to the exchange, a failing read included, bypass failed(): they emit
    // no signal and retire nothing.
    if (m_admission.isPending())
        throw DesktopAuthFailure(QStringLiteral("LOGIN_ACTIVATION_REQUIRED"), 409);
    if (m_cleanup.localBlocked())
        throw DesktopAuthFailure::authRequired();
    Task<std::optional<QString>> reading = m_store->read();
    const std::optional<QString> stored = co_await std::move(reading);
    if (!alive.isCurrent())
        throw CancellationError();
    if (!stored)
        throw DesktopAuthFailure::authRequired();

    // The error is kept as a value because a coroutine cannot wait inside a catch block, and the
    // failure policy has to wait for a logout.
    Task<Outcome<void>> exchanging = attempt(exchange(*stored, operation, account));
    const Outcome<void> refreshed = co_await std::move(exchanging);
    if (!refreshed.failed())
        co_return;
    if (!alive.isCurrent())
        std::rethrow_exception(refreshed.error());
    Task<void> policy = failed(operation, stored, refreshed.error());
    co_await std::move(policy);
}

Task<void> TokenRefresh::exchange(QString stored, AsyncScope::Stamp operation,
                                  AsyncScope::Stamp account)
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    Task<Outcome<DesktopTokenResult>> refreshing =
        attempt(m_api->refresh(DesktopRefreshInput{std::move(stored)}));
    Outcome<DesktopTokenResult> refreshed = co_await std::move(refreshing);
    // Only cancel() cancels a refresh; the aborted exchange is a broken connection.
    if (errorAs<CancellationError>(refreshed.error()))
        throw DesktopAuthFailure(DesktopAuthFailure::transport);
    if (refreshed.failed())
        std::rethrow_exception(refreshed.error());
    if (!alive.isCurrent())
        co_return;
    DesktopTokenResult &result = refreshed.value();
    // The service has already issued a new refresh token, but nobody here wants it any more. It is
    // logged out instead of stored, so it does not stay valid without an owner.
    if (!operation.isCurrent() || !account.isCurrent() || m_cleanup.localBlocked()) {
        Task<void> retiring = retire(result.refreshToken);
        co_await std::move(retiring);
        throw DesktopAuthFailure(QStringLiteral("REQUEST_CANCELLED"), 409);
    }
    // Comes before the write, so a reply whose validation throws reaches neither the store nor
    // m_access.
    result.validate(m_wallClock);
    Task<Outcome<void>> writing = attempt(m_store->write(result.refreshToken));
    const Outcome<void> written = co_await std::move(writing);
    if (!alive.isCurrent())
        co_return;
    if (written.failed()) {
        emit signInEnded(false);
        Task<void> retiring = retire(result.refreshToken);
        co_await std::move(retiring);
        written.get();
    }
    // The account may have moved on while the token was stored. A new sign-in or a sign-out
    // reads the store after this write and logs the family out itself; where the sign-in ended
    // here instead, this refresh does, as for a reply that came too late.
    if (!operation.isCurrent() || !account.isCurrent() || m_cleanup.localBlocked()) {
        if (operation.isCurrent()) {
            Task<void> retiring = retire(result.refreshToken);
            co_await std::move(retiring);
        }
        throw DesktopAuthFailure(QStringLiteral("REQUEST_CANCELLED"), 409);
    }
    const std::optional<Date> expiresAt = Iso8601::parse(result.accessExpiresAt);
    // Assigned before renewed() is emitted, so its listeners already read the new access token.
    assign(m_access, std::optional(AccountAccess{result.accessToken, expiresAt.value_or(Date()),
                                                 result.sessionId}));
    emit renewed();
}

Task<void> TokenRefresh::failed(AsyncScope::Stamp operation, std::optional<QString> storedToken,
                                std::exception_ptr error)
{
    if (!operation.isCurrent())
        std::rethrow_exception(error);
    const std::optional<DesktopAuthFailure> failure = errorAs<DesktopAuthFailure>(error);
    // These are the failures that leave the stored token unspent: nothing was sent, or the service
    // turned the request down for its rate. Code and status must both match, so a 429 with another
    // code does not count. Neither does a connection broken after submission, since the token may
    // already have been traded.
    const bool keepsSignIn =
        failure && (failure->value() == DesktopAuthFailure::transportBeforeSubmission ||
                    (failure->value() == DesktopAuthFailure::server &&
                     failure->code() == u"AUTH_RATE_LIMITED" && failure->status() == 429));
    if (keepsSignIn) {
        emit unreachable();
        std::rethrow_exception(error);
    }
    if (failure && failure->requiresLogin()) {
        emit signInEnded(true);
        if (storedToken) {
            Task<void> retiring = retire(*storedToken);
            co_await std::move(retiring);
        }
        std::rethrow_exception(error);
    }
    emit signInEnded(false);
    if (storedToken) {
        Task<void> retiring = retire(*storedToken);
        co_await std::move(retiring);
    }
    // The handlers of signInEnded or a new sign-in during the logout may have superseded this
    // operation; its notice would then appear over a newer state.
    if (operation.isCurrent())
        emit notice(uncertainNotice);
    std::rethrow_exception(error);
}

Task<void> TokenRefresh::retire(const QString &refreshToken)
{
    return m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{refreshToken});
}

} // namespace tarvex
