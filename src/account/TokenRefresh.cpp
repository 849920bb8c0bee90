#include "account/TokenRefresh.h"

#include "account/AccountCleanupQueue.h"
#include "account/AccountController.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopRefreshInput.h"
#include "support/Iso8601.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"
#include "support/async/RunPastCancellation.h"

namespace tarvex {

namespace {

const QString uncertainNotice =
    QStringLiteral("自动恢复结果无法确认，已尝试撤销旧登录。请重新网页登录。");

} // namespace

TokenRefresh::TokenRefresh(AccountController &owner) : m_owner(owner) { }

void TokenRefresh::forget()
{
    m_task = JobHandle<void>();
}

void TokenRefresh::cancel()
{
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
    const AsyncScope::Stamp alive = m_owner.m_jobs.stamp();
    const AsyncScope::Stamp operation = m_owner.m_operation.stamp();
    // Its callers wait on the job's value, so a caller's cancellation never ends the refresh for
    // the others; only cancel() ends the job itself.
    const JobHandle<void> running = m_owner.m_jobs.spawn([this, operation]() -> Task<void> {
        Task<void> refreshing = perform(operation);
        co_await std::move(refreshing);
    });
    m_task = running;
    emit m_owner.changed();
    // The refresh is let go however this caller's wait ended, its own cancellation included.
    Task<Outcome<void>> joining = attemptEvenIfCancelled(running.value());
    const Outcome<void> refreshed = co_await std::move(joining);
    if (alive.isCurrent() && m_task == running) {
        forget();
        emit m_owner.changed();
    }
    refreshed.get();
}

Task<void> TokenRefresh::perform(AsyncScope::Stamp operation)
{
    // A refusal signs out, which cancels this refresh; the refusal still reaches the callers
    // and the stored token is still retired.
    co_await runPastCancellation();
    const AsyncScope::Stamp alive = m_owner.m_jobs.stamp();
    const AsyncScope::Stamp account = m_owner.m_account.stamp();
    if (m_owner.m_admission.isPending())
        throw DesktopAuthFailure(QStringLiteral("LOGIN_ACTIVATION_REQUIRED"), 409);
    if (m_owner.m_cleanup.localBlocked())
        throw DesktopAuthFailure::authRequired();
    const std::optional<QString> stored = m_owner.m_store->read();
    if (!stored)
        throw DesktopAuthFailure::authRequired();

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
    const AsyncScope::Stamp alive = m_owner.m_jobs.stamp();
    Task<Outcome<DesktopTokenResult>> refreshing =
        attempt(m_owner.m_api->refresh(DesktopRefreshInput{std::move(stored)}));
    Outcome<DesktopTokenResult> refreshed = co_await std::move(refreshing);
    // Only cancel() cancels a refresh; the aborted exchange is a broken connection.
    if (errorAs<CancellationError>(refreshed.error()))
        throw DesktopAuthFailure(DesktopAuthFailure::transport);
    if (refreshed.failed())
        std::rethrow_exception(refreshed.error());
    if (!alive.isCurrent())
        co_return;
    DesktopTokenResult &result = refreshed.value();
    if (!operation.isCurrent() || !account.isCurrent() || m_owner.m_cleanup.localBlocked()) {
        Task<void> retiring = retire(result.refreshToken);
        co_await std::move(retiring);
        throw DesktopAuthFailure(QStringLiteral("REQUEST_CANCELLED"), 409);
    }
    result.validate(m_owner.m_wallClock);
    const Outcome<void> written = attemptNow([&] { m_owner.m_store->write(result.refreshToken); });
    if (written.failed()) {
        m_owner.blockAndClear();
        Task<void> retiring = retire(result.refreshToken);
        co_await std::move(retiring);
        written.get();
    }
    const std::optional<Date> expiresAt = Iso8601::parse(result.accessExpiresAt);
    m_owner.assign(m_owner.m_access,
                   AccountController::Access{result.accessToken, expiresAt.value_or(Date()),
                                             result.sessionId});
    m_owner.assign(m_owner.m_hasStoredSession, true);
    // The service answered again: a sign-in kept through a brief failure is whole once more.
    m_owner.resumeSignedIn();
}

Task<void> TokenRefresh::failed(AsyncScope::Stamp operation, std::optional<QString> storedToken,
                                std::exception_ptr error)
{
    if (!operation.isCurrent())
        std::rethrow_exception(error);
    const std::optional<DesktopAuthFailure> failure = errorAs<DesktopAuthFailure>(error);
    const bool keepsSignIn =
        failure && (failure->value() == DesktopAuthFailure::transportBeforeSubmission ||
                    (failure->value() == DesktopAuthFailure::server &&
                     failure->code() == u"AUTH_RATE_LIMITED" && failure->status() == 429));
    if (keepsSignIn) {
        m_owner.setPhase(AccountController::Phase::unavailable);
        std::rethrow_exception(error);
    }
    if (failure && failure->requiresLogin()) {
        m_owner.blockAndClear();
        m_owner.setPhase(AccountController::Phase::revoked);
        if (storedToken) {
            Task<void> retiring = retire(*storedToken);
            co_await std::move(retiring);
        }
        std::rethrow_exception(error);
    }
    m_owner.blockAndClear();
    if (storedToken) {
        Task<void> retiring = retire(*storedToken);
        co_await std::move(retiring);
    }
    if (operation.isCurrent())
        m_owner.assign(m_owner.m_noticeKey, uncertainNotice);
    std::rethrow_exception(error);
}

Task<void> TokenRefresh::retire(const QString &refreshToken)
{
    return m_owner.m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{refreshToken});
}

} // namespace tarvex
