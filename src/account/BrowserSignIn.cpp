/*
 * Turns one sign-in in the user's browser into stored tokens and an admitted device. start()
 * publishes the attempt in stages as begin() learns the service's request, its expiry and its
 * page; accept() matches the returning callback against that attempt and runs exchange() and then
 * complete() in a background job. Two scopes govern this: `m_jobs` carries the work that must
 * outlast a cancelled sign-in, and a stamp of `m_operation` tells after a suspension whether the
 * sign-in is still the current one. When it is not, begin() and exchange() withdraw the request at
 * the service instead of finishing.
 */
#include "account/BrowserSignIn.h"

#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"
#include "account/DesktopCancelInput.h"
#include "account/DesktopExchangeInput.h"
#include "account/DesktopStartInput.h"
#include "account/DeviceAdmission.h"
#include "account/IdentityLoad.h"
#include "support/Iso8601.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"

#include <algorithm>

namespace tarvex {

BrowserSignIn::BrowserSignIn(std::shared_ptr<DesktopAuthServing> api,
                             std::shared_ptr<DesktopTokenStoring> store,
                             AccountCleanupQueue &cleanup,
                             const DesktopAuthConfiguration &configuration,
                             DeviceAdmission &admission, IdentityLoad &identity,
                             WallClock wallClock, Clock &clock, AsyncScope &jobs,
                             AsyncScope &operation, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_store(std::move(store)), m_cleanup(cleanup),
      m_configuration(configuration), m_admission(admission), m_identity(identity),
      m_wallClock(std::move(wallClock)), m_clock(clock), m_jobs(jobs), m_operation(operation)
{ }

Date BrowserSignIn::now() const
{
    return Date::fromDateTime(m_wallClock.now()).value_or(Date());
}

// A missing attempt and an unknown expiry count as expired, and so does the very moment of expiry:
// an attempt that ends at 12:00:00 is over when now() is 12:00:00.
bool BrowserSignIn::hasExpired() const
{
    return !m_attempt || !m_attempt->expiresAt || !(*m_attempt->expiresAt > now());
}

void BrowserSignIn::clearAttempt()
{
    assign(m_attempt, std::nullopt);
}

void BrowserSignIn::drop()
{
    clearAttempt();
    stopExpiry();
}

// The attempt is copied first, since drop() clears the member and the withdrawal still needs its
// request ID and verifier. An attempt whose start reply has not arrived has no ID, so nothing is
// queued here; once the operation has moved on, begin() withdraws it when the reply comes.
void BrowserSignIn::abandon()
{
    const std::optional<Attempt> copied = m_attempt;
    drop();
    if (copied && copied->requestID)
        m_cleanup.performLater(
            DesktopCancelInput{*copied->requestID, m_configuration.clientID(), copied->verifier});
}

void BrowserSignIn::stopExpiry()
{
    m_expiryTask.cancel();
    m_expiryTask = JobHandle<void>();
}

// Takes the attempt by value, so the coroutine keeps its own copy while suspended, even if
// `m_attempt` is cleared or replaced in the meantime.
Task<void> BrowserSignIn::withdraw(Attempt attempt)
{
    if (!attempt.requestID)
        co_return;
    Task<void> cancelling = m_cleanup.perform(
        DesktopCancelInput{*attempt.requestID, m_configuration.clientID(), attempt.verifier});
    co_await std::move(cancelling);
}

Task<bool> BrowserSignIn::start(AsyncScope::Stamp operation, InterfaceLanguage language)
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    Task<Outcome<bool>> beginning = tarvex::attempt(begin(operation, language));
    const Outcome<bool> begun = co_await std::move(beginning);
    // Asked before any member is touched: after the suspension this object may be gone, and the
    // local stamp is what tells.
    if (!alive.isCurrent())
        co_return false;
    if (!begun.failed()) {
        if (begun.value())
            startExpiry();
        co_return begun.value();
    }
    if (!operation.isCurrent())
        co_return false;
    // begin() publishes the request ID before it checks the rest of the reply, so a registered
    // request that then fails, for example over a bad expiry, is still withdrawn here. Without an
    // ID withdraw() returns at once.
    if (m_attempt) {
        Task<void> cancelling = withdraw(*m_attempt);
        co_await std::move(cancelling);
        if (!operation.isCurrent())
            co_return false;
    }
    drop();
    emit failed(begun.error());
    co_return false;
}

Task<bool> BrowserSignIn::begin(AsyncScope::Stamp operation, InterfaceLanguage language)
{
    Attempt pending;
    // The epoch is kept so that accept() can refuse a callback that answers this attempt after the
    // operation has moved on.
    pending.operation = m_operation.epoch();
    pending.state = DesktopAuthValue::random();
    pending.verifier = DesktopAuthValue::random();
    pending.locale = language == InterfaceLanguage::simplifiedChinese ? QStringLiteral("zh")
                                                                      : QStringLiteral("en");
    assign(m_attempt, std::optional(pending));

    DesktopStartInput input;
    input.clientId = m_configuration.clientID();
    input.redirectUri = m_configuration.redirectURI();
    input.state = pending.state;
    // The start call carries the challenge derived from the verifier; the verifier itself goes out
    // with the code in requestTokens(), so the code alone is not enough for the exchange.
    input.codeChallenge = DesktopAuthValue::challenge(pending.verifier);
    input.locale = pending.locale;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    Task<DesktopStartResult> starting = m_api->start(std::move(input));
    const DesktopStartResult reply = co_await std::move(starting);
    if (!alive.isCurrent())
        co_return false;
    if (!DesktopAuthValue::isUUID(reply.requestId))
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    pending.requestID = reply.requestId;
    if (!operation.isCurrent()) {
        // The user moved on while the service registered the request; it is withdrawn and
        // nothing here changes.
        Task<void> cancelling = withdraw(pending);
        co_await std::move(cancelling);
        co_return false;
    }
    assign(m_attempt, std::optional(pending));

    const Date current = now();
    const std::optional<Date> expiresAt = Iso8601::parse(reply.expiresAt);
    // The expiry must lie ahead and at most 610 seconds away: at 12:00:00 an expiry of 12:10:10
    // passes, while 12:00:00 and 12:10:11 are refused as malformed.
    if (!expiresAt || !(*expiresAt > current) || expiresAt->secondsSince(current) > 610)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    const QUrl url = m_configuration.authorizationURL(reply, pending.locale);

    pending.expiresAt = *expiresAt;
    pending.url = url;
    // Page and expiry are published together, so an attempt for which hasPage() is true also has
    // an expiry to check.
    assign(m_attempt, std::optional(pending));
    co_return true;
}

void BrowserSignIn::startExpiry()
{
    stopExpiry();
    if (!m_attempt || !m_attempt->expiresAt)
        return;
    // An expiry that has passed since begin() checked it gives a delay of 0 instead of a negative
    // sleep.
    const double delay = std::max(0.0, m_attempt->expiresAt->secondsSince(now()));
    m_expiryTask = m_operation.spawn([this, delay]() -> Task<void> {
        try {
            co_await m_clock.sleep(delay);
        } catch (const CancellationError &) {
            co_return; // the attempt ended first
        }
        // A later operation cancels the job; an attempt dropped without one ends it here.
        if (!m_attempt)
            co_return;
        emit expired();
    });
}

bool BrowserSignIn::accept(const QString &url, bool live)
{
    const std::optional<DesktopAuthCallback> callback =
        live ? m_configuration.callback(url) : std::nullopt;
    // A callback that is not live is not even parsed, so it cannot match. Epoch, request ID and
    // state must all agree; a mismatch stays silent while an attempt is open, which keeps waiting
    // for its own callback.
    const bool matches = callback && m_attempt && m_attempt->operation == m_operation.epoch() &&
                         m_attempt->requestID == callback->requestID &&
                         m_attempt->state == callback->state;
    if (!matches) {
        if (!m_attempt)
            emit strayCallback();
        return false;
    }
    if (hasExpired()) {
        emit expired();
        return false;
    }
    // The timer ends before the exchange begins, or it could emit expired() while the code is
    // being traded for tokens.
    stopExpiry();
    const Attempt accepted = *m_attempt;
    const AsyncScope::Stamp operation = m_operation.stamp();
    // Runs in `m_jobs`, not in `m_operation`: after a cancelled sign-in exchange() must still run
    // on to withdraw the request and have stored tokens removed. The job works on copies because
    // `m_attempt` may change meanwhile.
    m_jobs.spawn([this, accepted, code = callback->code, operation]() -> Task<void> {
        Task<bool> exchanging = exchange(accepted, code, operation);
        if (!co_await std::move(exchanging))
            co_return;
        Task<void> completing = complete(operation);
        co_await std::move(completing);
    });
    return true;
}

Task<bool> BrowserSignIn::exchange(Attempt attempt, QString code, AsyncScope::Stamp operation)
{
    if (!attempt.requestID)
        co_return false;
    Task<Outcome<DesktopTokenResult>> exchanging =
        tarvex::attempt(requestTokens(attempt, std::move(code)));
    Outcome<DesktopTokenResult> exchanged = co_await std::move(exchanging);
    if (exchanged.failed()) {
        // Whether the service issued tokens is unknown: the request is withdrawn either way.
        Task<void> cancelling = withdraw(attempt);
        co_await std::move(cancelling);
        if (!operation.isCurrent())
            co_return false;
        const std::optional<DesktopAuthFailure> failure =
            errorAs<DesktopAuthFailure>(exchanged.error());
        clearAttempt();
        emit exchangeUnconfirmed(
            failure && failure->requiresLogin()
                ? failure->messageKey()
                : QStringLiteral("登录结果无法确认，已尝试撤销。请重新登录。"));
        co_return false;
    }
    // The service has issued tokens by now, but for a sign-in that is over: they are dropped
    // before anything is stored.
    if (!operation.isCurrent()) {
        Task<void> cancelling = withdraw(attempt);
        co_await std::move(cancelling);
        co_return false;
    }
    const DesktopTokenResult reply = std::move(exchanged.value());

    Task<Outcome<void>> storing = tarvex::attempt(storeExchanged(reply));
    const Outcome<void> stored = co_await std::move(storing);
    // Tokens stored for a sign-in that was cancelled or superseded meanwhile go, as tokens that
    // could not all be stored do.
    if (stored.failed() || !operation.isCurrent()) {
        // Emitted before the withdrawal and whether or not the operation is current, so stored
        // tokens need not wait for the service to answer.
        emit tokensRejected();
        Task<void> cancelling = withdraw(attempt);
        co_await std::move(cancelling);
        if (!operation.isCurrent())
            co_return false;
        clearAttempt();
        // A superseded sign-in has returned above, so storing failed and `stored` holds the error.
        emit failed(stored.error());
        co_return false;
    }
    emit tokensIssued(reply);
    co_return true;
}

// A failed admission leaves the attempt in place for the owner to decide about; after a successful
// one it is cleared before the identity is read.
Task<void> BrowserSignIn::complete(AsyncScope::Stamp operation)
{
    Task<Outcome<void>> activating = tarvex::attempt(m_admission.admit(operation, false));
    const Outcome<void> admitted = co_await std::move(activating);
    if (admitted.failed()) {
        if (operation.isCurrent())
            emit admissionFailed(admitted.error());
        co_return;
    }
    clearAttempt();
    Task<void> loading = m_identity.load(operation);
    co_await std::move(loading);
}

Task<DesktopTokenResult> BrowserSignIn::requestTokens(Attempt attempt, QString code)
{
    DesktopExchangeInput input;
    input.installationSecret = co_await m_store->installationSecret();
    input.requestId = *attempt.requestID;
    input.clientId = m_configuration.clientID();
    input.redirectUri = m_configuration.redirectURI();
    input.code = std::move(code);
    input.codeVerifier = attempt.verifier;
    Task<DesktopTokenResult> exchanging = m_api->exchange(std::move(input));
    co_return co_await std::move(exchanging);
}

Task<void> BrowserSignIn::storeExchanged(DesktopTokenResult reply)
{
    reply.validate(m_wallClock);
    // A reply that leaves `activationRequired` out is refused like one that says false.
    if (reply.activationRequired != true)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    const Date current = now();
    const std::optional<Date> activationExpiresAt =
        reply.activationExpiresAt ? Iso8601::parse(*reply.activationExpiresAt) : std::nullopt;
    if (!activationExpiresAt || !(*activationExpiresAt > current) ||
        activationExpiresAt->secondsSince(current) > 610)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    // Both writes come after the checks, so a malformed reply leaves the store untouched. If the
    // second write throws, exchange() emits tokensRejected(), which covers the pending admission
    // already written.
    co_await m_store->writePending(reply);
    co_await m_store->write(reply.refreshToken);
}

} // namespace tarvex
