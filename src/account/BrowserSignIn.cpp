#include "account/BrowserSignIn.h"

#include "account/AccountController.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"
#include "account/DesktopCancelInput.h"
#include "account/DesktopExchangeInput.h"
#include "account/DesktopStartInput.h"
#include "support/Iso8601.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"

#include <algorithm>

namespace tarvex {

using Phase = AccountController::Phase;

BrowserSignIn::BrowserSignIn(AccountController &owner) : m_owner(owner) { }

bool BrowserSignIn::canReopenBrowser() const
{
    return m_attempt && m_attempt->url && m_owner.m_phase == Phase::waiting;
}

void BrowserSignIn::clearAttempt()
{
    m_owner.assign(m_attempt, std::nullopt);
}

void BrowserSignIn::drop()
{
    clearAttempt();
    cancelExpiry();
}

void BrowserSignIn::cancelExpiry()
{
    m_expiryTask.cancel();
    m_expiryTask = JobHandle<void>();
}

Task<void> BrowserSignIn::withdraw(Attempt attempt)
{
    if (!attempt.requestID)
        co_return;
    Task<void> cancelling = m_owner.m_cleanup.perform(DesktopCancelInput{
        *attempt.requestID, m_owner.m_configuration.clientID(), attempt.verifier});
    co_await std::move(cancelling);
}

Task<void> BrowserSignIn::login(InterfaceLanguage language)
{
    if (!m_owner.canStartOperation() || !m_owner.canLogin())
        co_return;
    m_owner.supersede();
    m_owner.invalidateIdentity();
    m_owner.m_refresh.forget();
    const AsyncScope::Stamp operation = m_owner.m_operation.stamp();
    m_owner.assign(m_owner.m_identity, std::nullopt);
    m_owner.assign(m_owner.m_access, std::nullopt);
    m_owner.assign(m_owner.m_noticeKey, std::nullopt);
    m_owner.assign(m_owner.m_callbackNoticeKey, std::nullopt);
    m_owner.setPhase(Phase::openingBrowser);
    emit m_owner.changed();

    Task<void> retiring = m_owner.retireStoredSession(operation);
    co_await std::move(retiring);
    if (!operation.isCurrent())
        co_return;
    if (m_owner.m_cleanup.localBlocked()) {
        m_owner.setPhase(Phase::unavailable);
        co_return;
    }

    const AsyncScope::Stamp alive = m_owner.m_jobs.stamp();
    Task<Outcome<void>> beginning = tarvex::attempt(begin(operation, language));
    const Outcome<void> begun = co_await std::move(beginning);
    if (!begun.failed() || !alive.isCurrent())
        co_return;
    Task<void> failing = beginFailed(operation, begun.error());
    co_await std::move(failing);
}

Task<void> BrowserSignIn::begin(AsyncScope::Stamp operation, InterfaceLanguage language)
{
    const DesktopAuthConfiguration &configuration = m_owner.m_configuration;
    Attempt pending;
    pending.operation = m_owner.m_operation.epoch();
    pending.state = DesktopAuthValue::random();
    pending.verifier = DesktopAuthValue::random();
    pending.locale = language == InterfaceLanguage::simplifiedChinese ? QStringLiteral("zh")
                                                                      : QStringLiteral("en");
    m_owner.assign(m_attempt, std::optional(pending));

    DesktopStartInput input;
    input.clientId = configuration.clientID();
    input.redirectUri = configuration.redirectURI();
    input.state = pending.state;
    input.codeChallenge = DesktopAuthValue::challenge(pending.verifier);
    input.locale = pending.locale;
    const AsyncScope::Stamp alive = m_owner.m_jobs.stamp();
    Task<DesktopStartResult> starting = m_owner.m_api->start(std::move(input));
    const DesktopStartResult reply = co_await std::move(starting);
    if (!alive.isCurrent())
        co_return;
    if (!DesktopAuthValue::isUUID(reply.requestId))
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    pending.requestID = reply.requestId;
    if (!operation.isCurrent()) {
        // The user moved on while the service registered the request; it is withdrawn and
        // nothing here changes.
        Task<void> cancelling = withdraw(pending);
        co_await std::move(cancelling);
        co_return;
    }
    m_owner.assign(m_attempt, std::optional(pending));

    const Date current = m_owner.now();
    const std::optional<Date> expiresAt = Iso8601::parse(reply.expiresAt);
    if (!expiresAt || !(*expiresAt > current) || expiresAt->secondsSince(current) > 610)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    const QUrl url = configuration.authorizationURL(reply, pending.locale);

    pending.expiresAt = *expiresAt;
    pending.url = url;
    m_owner.assign(m_attempt, std::optional(pending));
    m_owner.setPhase(Phase::waiting);
    startExpiry(pending);
    reopenBrowser();
}

Task<void> BrowserSignIn::beginFailed(AsyncScope::Stamp operation, std::exception_ptr error)
{
    if (!operation.isCurrent())
        co_return;
    if (m_attempt && m_attempt->requestID) {
        Task<void> cancelling = withdraw(*m_attempt);
        co_await std::move(cancelling);
        if (!operation.isCurrent())
            co_return;
    }
    drop();
    m_owner.setPhase(Phase::unavailable);
    m_owner.show(error);
}

void BrowserSignIn::reopenBrowser()
{
    if (!canReopenBrowser())
        return;
    if (!m_attempt->expiresAt || !(*m_attempt->expiresAt > m_owner.now())) {
        cancel(true);
        return;
    }
    const QUrl url = *m_attempt->url;
    const AsyncScope::Stamp operation = m_owner.m_operation.stamp();
    m_owner.m_operation.spawn([this, url, operation]() -> Task<void> {
        const bool opened = co_await m_owner.m_openBrowser(url);
        if (!operation.isCurrent() || !m_owner.isWaiting())
            co_return;
        m_owner.assign(
            m_owner.m_noticeKey,
            opened ? std::nullopt
                   : std::optional(QStringLiteral("无法打开默认浏览器。请重试打开，或取消登录。")));
    });
}

void BrowserSignIn::cancel(bool expired)
{
    if (!m_owner.isWaiting())
        return;
    const std::optional<Attempt> copied = m_attempt;
    m_owner.supersede();
    drop();
    // Tokens already handed out but not yet admitted must not outlive the cancelled sign-in.
    if (m_owner.m_admission.isPending())
        m_owner.blockAndClear();
    m_owner.setPhase(expired ? Phase::expired : Phase::cancelled);
    m_owner.assign(m_owner.m_noticeKey, expired ? QStringLiteral("登录请求已过期，请重新登录。")
                                                : QStringLiteral("登录请求已取消。"));
    if (copied && copied->requestID) {
        const Attempt withdrawn = *copied;
        m_owner.m_jobs.spawn([this, withdrawn]() -> Task<void> {
            Task<void> cancelling = withdraw(withdrawn);
            co_await std::move(cancelling);
        });
    }
}

void BrowserSignIn::startExpiry(const Attempt &attempt)
{
    cancelExpiry();
    if (!attempt.expiresAt)
        return;
    const double delay = std::max(0.0, attempt.expiresAt->secondsSince(m_owner.now()));
    const AsyncScope::Stamp operation = m_owner.m_operation.stamp();
    m_expiryTask = m_owner.m_operation.spawn([this, operation, delay]() -> Task<void> {
        try {
            co_await m_owner.m_clock->sleep(delay);
        } catch (const CancellationError &) {
            co_return; // the attempt ended first
        }
        if (!operation.isCurrent() || !m_attempt)
            co_return;
        cancel(true);
    });
}

bool BrowserSignIn::handleCallback(const QString &url)
{
    if (!m_owner.canStartOperation())
        return false;
    const std::optional<DesktopAuthCallback> callback =
        m_owner.isSimulated() ? std::nullopt : m_owner.m_configuration.callback(url);
    const bool matches = callback && m_attempt && m_owner.m_phase == Phase::waiting &&
                         m_attempt->operation == m_owner.m_operation.epoch() &&
                         m_attempt->requestID == callback->requestID &&
                         m_attempt->state == callback->state;
    if (!matches) {
        // Only where no sign-in could be meant does a stray callback earn a word; otherwise it
        // must not disturb what is running.
        if (!m_attempt && !m_owner.m_access &&
            (m_owner.m_phase == Phase::signedOut || m_owner.m_phase == Phase::unavailable))
            m_owner.assign(m_owner.m_callbackNoticeKey,
                           QStringLiteral("此登录回跳已失效。请从 App 重新发起登录。"));
        return false;
    }
    if (!m_attempt->expiresAt || !(*m_attempt->expiresAt > m_owner.now())) {
        cancel(true);
        return false;
    }
    m_owner.setPhase(Phase::exchanging);
    m_owner.assign(m_owner.m_noticeKey, std::nullopt);
    m_owner.assign(m_owner.m_callbackNoticeKey, std::nullopt);
    cancelExpiry();
    const Attempt accepted = *m_attempt;
    const QString code = callback->code;
    const AsyncScope::Stamp operation = m_owner.m_operation.stamp();
    m_owner.m_jobs.spawn([this, accepted, code, operation]() -> Task<void> {
        Task<void> exchanging = exchange(accepted, code, operation);
        co_await std::move(exchanging);
    });
    return true;
}

Task<void> BrowserSignIn::exchange(Attempt attempt, QString code, AsyncScope::Stamp operation)
{
    if (!attempt.requestID)
        co_return;
    const AsyncScope::Stamp alive = m_owner.m_jobs.stamp();
    Task<Outcome<DesktopTokenResult>> exchanging =
        tarvex::attempt(requestTokens(attempt, std::move(code)));
    Outcome<DesktopTokenResult> exchanged = co_await std::move(exchanging);
    if (!alive.isCurrent())
        co_return;
    if (exchanged.failed()) {
        // Whether the service issued tokens is unknown: the request is withdrawn either way.
        Task<void> cancelling = withdraw(attempt);
        co_await std::move(cancelling);
        if (!operation.isCurrent())
            co_return;
        const std::optional<DesktopAuthFailure> failure =
            errorAs<DesktopAuthFailure>(exchanged.error());
        clearAttempt();
        m_owner.setPhase(Phase::unavailable);
        m_owner.assign(m_owner.m_noticeKey,
                       failure && failure->requiresLogin()
                           ? failure->messageKey()
                           : QStringLiteral("登录结果无法确认，已尝试撤销。请重新登录。"));
        co_return;
    }
    if (!operation.isCurrent() || m_owner.m_phase != Phase::exchanging) {
        Task<void> cancelling = withdraw(attempt);
        co_await std::move(cancelling);
        co_return;
    }
    DesktopTokenResult reply = std::move(exchanged.value());

    const Outcome<void> stored = attemptNow([&] { storeExchanged(reply); });
    if (stored.failed()) {
        m_owner.blockAndClear();
        Task<void> cancelling = withdraw(attempt);
        co_await std::move(cancelling);
        if (!operation.isCurrent())
            co_return;
        clearAttempt();
        m_owner.setPhase(Phase::unavailable);
        m_owner.show(stored.error());
        co_return;
    }

    m_owner.assign(m_owner.m_access,
                   std::optional(AccountController::Access{
                       reply.accessToken, Iso8601::parse(reply.accessExpiresAt).value_or(Date()),
                       reply.sessionId}));
    m_owner.assign(m_owner.m_hasStoredSession, true);
    m_owner.m_admission.setPending(reply);
    m_owner.setPhase(Phase::activating);
    Task<Outcome<void>> activating = tarvex::attempt(m_owner.m_admission.finish(operation, false));
    const Outcome<void> admitted = co_await std::move(activating);
    if (!alive.isCurrent())
        co_return;
    if (admitted.failed()) {
        if (!operation.isCurrent())
            co_return;
        const std::optional<DesktopAuthFailure> failure =
            errorAs<DesktopAuthFailure>(admitted.error());
        if (failure && failure->requiresLogin()) {
            m_owner.blockAndClear();
            m_owner.setPhase(Phase::revoked);
        } else {
            // The pending admission stays stored, so a later retry resumes it.
            m_owner.setPhase(Phase::unavailable);
        }
        m_owner.show(admitted.error());
        co_return;
    }
    clearAttempt();
    Task<void> loading = m_owner.loadIdentity(operation);
    co_await std::move(loading);
}

Task<DesktopTokenResult> BrowserSignIn::requestTokens(Attempt attempt, QString code)
{
    const DesktopAuthConfiguration &configuration = m_owner.m_configuration;
    DesktopExchangeInput input;
    input.installationSecret = m_owner.m_store->installationSecret();
    input.requestId = *attempt.requestID;
    input.clientId = configuration.clientID();
    input.redirectUri = configuration.redirectURI();
    input.code = std::move(code);
    input.codeVerifier = attempt.verifier;
    Task<DesktopTokenResult> exchanging = m_owner.m_api->exchange(std::move(input));
    co_return co_await std::move(exchanging);
}

void BrowserSignIn::storeExchanged(const DesktopTokenResult &reply)
{
    reply.validate(m_owner.m_wallClock);
    if (reply.activationRequired != true)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    const Date current = m_owner.now();
    const std::optional<Date> activationExpiresAt =
        reply.activationExpiresAt ? Iso8601::parse(*reply.activationExpiresAt) : std::nullopt;
    if (!activationExpiresAt || !(*activationExpiresAt > current) ||
        activationExpiresAt->secondsSince(current) > 610)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    m_owner.m_store->writePending(reply);
    m_owner.m_store->write(reply.refreshToken);
}

} // namespace tarvex
