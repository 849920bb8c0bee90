/*
 * Runs the account of this computer, from browser sign-in and device activation through identity,
 * token refresh and authenticated requests to logout. login() registers a request and opens its
 * page, handleCallback() starts exchange(), and finishActivation() and loadIdentity() complete the
 * sign-in; retry() enters the same path from what is stored. `m_generation` moves with login,
 * cancellation and logout, and `m_accountGeneration` also when the session is cleared or the user
 * changes, so a coroutine that resumes can tell that its result is stale. blockAndClear() is the
 * shared way to end a session, and cleanup() tells the service about it.
 */
#include "account/DesktopAccountController.h"

#include "account/AuthenticatedEndpoints.h"
#include "account/DesktopAuthAPI.h"
#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"
#include "account/DesktopKeychainTokenStore.h"
#include "account/DesktopLoginDevicesEnvelope.h"
#include "account/DesktopRefreshInput.h"
#include "support/DecimalText.h"
#include "support/HttpsTransport.h"
#include "support/Iso8601.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/SystemClock.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace tarvex {

namespace {

// Shown when the stored credentials could not be deleted: `m_localBlocked` is then set, and
// sign-in, retry and refresh are refused until a later deletion succeeds.
const QString blockedNotice =
    QStringLiteral("无法删除钥匙串凭证。本机已停止使用，请在网站撤销此 Mac。");
// Shown when a refresh ended without a clear answer. refreshFailed() has by then cleared the
// session and tried to log the old token's family out.
const QString uncertainNotice =
    QStringLiteral("自动恢复结果无法确认，已尝试撤销旧登录。请重新网页登录。");
// Shown when a logout or cancel call to the service failed and waits in the queue for
// retryCleanup().
const QString unconfirmedCleanupNotice =
    QStringLiteral("服务器撤销尚未确认。请重试，或在网站设备列表撤销此 Mac。");
const QString membershipUnavailableNotice = QStringLiteral("会员信息暂时不可用，请重试。");

// Codes that end the sign-in at once, with no refresh tried first. A 401 with DEVICE_REVOKED
// therefore fails immediately, while a 401 with another code earns one refresh and a second try.
bool isRevocationCode(const QString &code)
{
    return code == u"DEVICE_LIMIT_REPLACED" || code == u"DEVICE_REVOKED" ||
           code == u"CREDENTIAL_REPLACED" || code == u"REFRESH_REUSED";
}

// The failure code a reply names: its "error" member when that is a string, else its "code".
std::optional<QString> replyCode(const QByteArray &body)
{
    // A body that does not parse gives a null document, which is no object either, so broken JSON,
    // an empty body and an array all yield no code. With {"error": {}, "code": "X"} the non-string
    // "error" is passed over and X is returned.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("error")).isString())
        return object.value(QLatin1String("error")).toString();
    if (object.value(QLatin1String("code")).isString())
        return object.value(QLatin1String("code")).toString();
    return std::nullopt;
}

// An exception_ptr shows its type only when rethrown. The failure is returned as a copy, and any
// other exception gives nullopt; `error` must not be null, since rethrowing a null pointer is
// undefined.
std::optional<DesktopAuthFailure> authFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DesktopAuthFailure &failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

DesktopAuthFailure authRequired()
{
    return DesktopAuthFailure(QStringLiteral("AUTH_REQUIRED"), 401);
}

} // namespace

// The texts are keys that summary() passes to localized(). The switch has no default, so a
// compiler can warn about a phase that is added without a text; the empty string covers values
// outside the enumeration.
QString DesktopAccountController::statusKey(Phase phase)
{
    switch (phase) {
    case Phase::signedOut:
        return QStringLiteral("尚未登录");
    case Phase::openingBrowser:
        return QStringLiteral("正在打开浏览器…");
    case Phase::waiting:
        return QStringLiteral("等待浏览器确认");
    case Phase::exchanging:
        return QStringLiteral("正在完成登录…");
    case Phase::activating:
        return QStringLiteral("正在激活此 Mac…");
    case Phase::restoring:
        return QStringLiteral("正在恢复登录…");
    case Phase::signedIn:
        return QStringLiteral("已登录");
    case Phase::unavailable:
        return QStringLiteral("账户服务暂时不可用");
    case Phase::cancelled:
        return QStringLiteral("登录已取消");
    case Phase::expired:
        return QStringLiteral("登录请求已过期");
    case Phase::revoked:
        return QStringLiteral("设备登录已被撤销");
    }
    return QString();
}

// Passes a null clock on, which makes the shared constructor use a SystemClock of its own.
DesktopAccountController::DesktopAccountController(DesktopAuthConfiguration configuration,
                                                   std::shared_ptr<DesktopAuthServing> api,
                                                   std::shared_ptr<DesktopTokenStoring> store,
                                                   std::optional<AccountSummary> simulatedSummary,
                                                   std::function<bool(const QUrl &)> openBrowser,
                                                   WallClock wallClock, QObject *parent)
    : DesktopAccountController(std::move(configuration), std::move(api), std::move(store),
                               std::move(simulatedSummary), std::move(openBrowser),
                               std::move(wallClock), static_cast<Clock *>(nullptr), parent)
{ }

DesktopAccountController::DesktopAccountController(DesktopAuthConfiguration configuration,
                                                   std::shared_ptr<DesktopAuthServing> api,
                                                   std::shared_ptr<DesktopTokenStoring> store,
                                                   std::optional<AccountSummary> simulatedSummary,
                                                   std::function<bool(const QUrl &)> openBrowser,
                                                   WallClock wallClock, Clock &clock,
                                                   QObject *parent)
    : DesktopAccountController(std::move(configuration), std::move(api), std::move(store),
                               std::move(simulatedSummary), std::move(openBrowser),
                               std::move(wallClock), &clock, parent)
{ }

// The initialisers lean on one another: `m_api` uses `m_configuration` and `m_ownTransport`, which
// runs on `m_ownClock`, and the tests of `api` must come before it is moved from. Members are
// initialised in the order of their declaration, so that order must be kept in the class. With a
// clock but no `api`, an own clock is still made for the transport, while `m_clock` points to the
// one passed in.
DesktopAccountController::DesktopAccountController(DesktopAuthConfiguration configuration,
                                                   std::shared_ptr<DesktopAuthServing> api,
                                                   std::shared_ptr<DesktopTokenStoring> store,
                                                   std::optional<AccountSummary> simulatedSummary,
                                                   std::function<bool(const QUrl &)> openBrowser,
                                                   WallClock wallClock, Clock *clock,
                                                   QObject *parent)
    : QObject(parent), m_simulatedSummary(std::move(simulatedSummary)),
      m_configuration(std::move(configuration)),
      m_ownClock(api && clock ? nullptr : std::make_unique<SystemClock>()),
      m_ownTransport(api ? nullptr : std::make_unique<HttpsTransport>(*m_ownClock)),
      m_api(api ? std::move(api)
                : std::make_shared<DesktopAuthAPI>(m_configuration, *m_ownTransport)),
      m_store(store ? std::move(store)
                    : std::make_shared<DesktopKeychainTokenStore>(
                          m_configuration.keychainService(),
                          DesktopKeychainTokenStore::currentDeviceRefreshAccount())),
      m_openBrowser(openBrowser ? std::move(openBrowser)
                                : [](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      m_wallClock(std::move(wallClock)), m_clock(clock ? clock : m_ownClock.get()),
      m_recordReplyLimit(AuthenticatedEndpoints::unknownRecordReplyLimit)
{ }

// Teardown only releases the fields; a refresh still running finds the controller gone. The
// expiry sleep is ended, since it may sleep on the controller's own clock.
DesktopAccountController::~DesktopAccountController()
{
    m_expiryTask.cancel();
}

// The phases cancelLogin() may interrupt. `activating` is also reached from retry(), so a resumed
// activation can be cancelled like a fresh one; `restoring` cannot.
bool DesktopAccountController::isWaiting() const
{
    return m_phase == Phase::openingBrowser || m_phase == Phase::waiting ||
           m_phase == Phase::exchanging || m_phase == Phase::activating;
}

// `unavailable` is allowed even while an identity is kept, so the user may start over instead of
// retrying.
bool DesktopAccountController::canLogin() const
{
    return !isSimulated() && !isWaiting() && m_phase != Phase::restoring &&
           m_phase != Phase::signedIn && !m_summaryBusy && !m_localBlocked;
}

// Unlike canLogin() this allows `signedIn`, where retry() just reads the identity again.
bool DesktopAccountController::canRetry() const
{
    return !isWaiting() && m_phase != Phase::restoring && !m_summaryBusy && !m_localBlocked;
}

// A refresh held in `m_refreshTask` counts as busy, since stopping in the middle could lose the
// new refresh token between the service's reply and the write to the store.
bool DesktopAccountController::isQuiescentForUpdate() const
{
    return !isWaiting() && m_phase != Phase::restoring && !m_summaryBusy && !m_devicesBusy &&
           !m_cleanupBusy && !m_refreshTask.isValid();
}

// Who is signed in, not how the last call went: a refresh that never reached the service, or
// that the service asked to slow down, leaves the sign-in (identity, tokens and generation) as
// it was with the phase `unavailable`, and a lesson must not end over it. Every way a sign-in
// really ends clears the identity.
bool DesktopAccountController::isSignedIn() const
{
    return !m_localBlocked &&
           (m_phase == Phase::signedIn || (m_phase == Phase::unavailable && m_identity));
}

// performRefresh() calls this after each success. During a first restore there is no identity yet,
// so the phase is left to fetchIdentity(). When the phase does go back to `signedIn`, the notice
// of the failure is replaced by the membership notice or removed.
void DesktopAccountController::resumeSignedIn()
{
    if (m_phase != Phase::unavailable || !m_identity || m_localBlocked)
        return;
    setPhase(Phase::signedIn);
    assign(m_noticeKey, m_identity->membership.status == u"unavailable"
                            ? std::optional(membershipUnavailableNotice)
                            : std::nullopt);
}

// Moves both counters, so work started earlier fails whichever of them it compares.
void DesktopAccountController::setGeneration(quint64 generation)
{
    m_generation = generation;
    bumpAccountGeneration();
}

// Moving this counter alone drops the requests of the old account but lets the operation in
// progress finish: after blockAndClear(), refreshFailed() still finds `m_generation` unchanged and
// may set its notice.
void DesktopAccountController::bumpAccountGeneration()
{
    ++m_accountGeneration;
    emit changed();
}

void DesktopAccountController::invalidateIdentity()
{
    if (onIdentityInvalidated)
        onIdentityInvalidated();
}

// Both counters are needed. If the service names another user during an identity load,
// `m_generation` may stay at 5 while `m_accountGeneration` goes from 8 to 9, and a reply requested
// for the former user is dropped.
bool DesktopAccountController::stillCurrent(quint64 generation, quint64 accountGeneration) const
{
    return m_generation == generation && m_accountGeneration == accountGeneration;
}

Date DesktopAccountController::now() const
{
    return Date::fromDateTime(m_wallClock.now()).value_or(Date());
}

// A negative size counts as 0, which leaves just the envelope room. The new cap holds for requests
// made from now on, since authenticatedRequest() fixes its limit before it sends.
void DesktopAccountController::setRecordSnapshotLimit(qint64 snapshotBytes)
{
    // The service's word lifts the cap on a reply held in memory; a huge announcement must not
    // lift it without bound, nor overflow the sum.
    m_recordReplyLimit =
        std::clamp<qint64>(snapshotBytes, 0, AuthenticatedEndpoints::maximumRecordSnapshotBytes) +
        AuthenticatedEndpoints::recordEnvelopeRoom;
}

// Once a callback has been accepted the phase is `exchanging`, so the page of a request already
// answered is not opened again.
bool DesktopAccountController::canReopenBrowser() const
{
    return m_attempt && m_attempt->url && m_phase == Phase::waiting;
}

// -- Browser sign-in -------------------------------------------------------------------------

void DesktopAccountController::cancelExpiry()
{
    m_expiryTask.cancel();
    m_expiryTask = JobHandle<void>();
}

// Takes the attempt by value because callers clear `m_attempt` while this is suspended. Without a
// request ID the service has nothing to cancel. A failed call does not throw; cleanup() queues it.
Task<void> DesktopAccountController::cancelRequest(Attempt attempt)
{
    if (!attempt.requestID)
        co_return;
    Task<void> cancelling = cleanup(
        DesktopCancelInput{*attempt.requestID, m_configuration.clientID(), attempt.verifier});
    co_await std::move(cancelling);
}

Task<void> DesktopAccountController::login(InterfaceLanguage language)
{
    if (!canStartOperation() || !canLogin())
        co_return;
    QPointer<DesktopAccountController> self(this);
    // The generation moves before anything else, so a coroutine still running for the former
    // sign-in finds itself stale when it resumes.
    setGeneration(m_generation + 1);
    invalidateIdentity();
    // A refresh in flight is forgotten, not cancelled: it finds the generation moved and its
    // outcome is dropped.
    m_refreshTask = JobHandle<void>();
    m_refreshLatch.reset();
    m_refreshTaskID.reset();
    const quint64 expected = m_generation;
    assign(m_identity, std::nullopt);
    assign(m_access, std::nullopt);
    assign(m_noticeKey, std::nullopt);
    assign(m_callbackNoticeKey, std::nullopt);
    setPhase(Phase::openingBrowser);
    emit changed();

    // The former session is deleted here and logged out at the service before a new one is
    // requested. Its blockAndClear() moves the account generation but not `m_generation`, so
    // `expected` still holds afterwards.
    Task<void> retiring = retireStoredSession(expected);
    co_await std::move(retiring);
    if (!self || m_generation != expected)
        co_return;
    // canLogin() has ruled out a block at the start, so one found here comes from the deletion
    // just tried. The sign-in stops before a request is registered.
    if (m_localBlocked) {
        setPhase(Phase::unavailable);
        co_return;
    }

    // C++ allows no co_await inside a catch handler, so the error is kept here and handled after
    // the try block. The other coroutines of this class that clean up after a failure do the same.
    std::exception_ptr error;
    try {
        Attempt attempt;
        attempt.generation = expected;
        attempt.state = DesktopAuthValue::random();
        attempt.verifier = DesktopAuthValue::random();
        attempt.locale = language == InterfaceLanguage::simplifiedChinese ? QStringLiteral("zh")
                                                                          : QStringLiteral("en");
        // Published without a request ID, so a cancellation during the start call finds nothing to
        // withdraw; the generation check after the reply does it instead.
        assign(m_attempt, std::optional(attempt));

        DesktopStartInput input;
        input.clientId = m_configuration.clientID();
        input.redirectUri = m_configuration.redirectURI();
        input.state = attempt.state;
        input.codeChallenge = DesktopAuthValue::challenge(attempt.verifier);
        input.locale = attempt.locale;
        Task<DesktopStartResult> starting = m_api->start(std::move(input));
        const DesktopStartResult reply = co_await std::move(starting);
        if (!self)
            co_return;
        if (!DesktopAuthValue::isUUID(reply.requestId))
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        attempt.requestID = reply.requestId;
        if (m_generation != expected) {
            // The user moved on while the service registered the request; it is withdrawn and
            // nothing here changes.
            Task<void> cancelling = cancelRequest(attempt);
            co_await std::move(cancelling);
            co_return;
        }
        // The request ID is published before the rest of the reply is checked, so loginFailed()
        // can withdraw a request whose expiry or page turns out to be unusable.
        assign(m_attempt, std::optional(attempt));

        const Date current = now();
        const std::optional<Date> expiresAt = Iso8601::parse(reply.expiresAt);
        // At 12:00:00 an expiry of 12:10:10, 610 seconds ahead, is accepted; 12:10:11 is refused,
        // and so is 12:00:00 itself.
        if (!expiresAt || !(*expiresAt > current) || expiresAt->secondsSince(current) > 610)
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        const QUrl url = m_configuration.authorizationURL(reply, attempt.locale);

        attempt.expiresAt = *expiresAt;
        attempt.url = url;
        assign(m_attempt, std::optional(attempt));
        // The page and the phase must both be set before reopenBrowser(), which does nothing
        // unless canReopenBrowser() finds an address and the phase `waiting`.
        setPhase(Phase::waiting);
        startExpiry(attempt);
        reopenBrowser();
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    Task<void> failing = loginFailed(expected, error);
    co_await std::move(failing);
}

// The request is withdrawn while the attempt still names it. That call suspends, so the generation
// is checked again before the attempt and the phase are changed: a sign-in begun meanwhile must
// not be marked unavailable by this one's failure.
Task<void> DesktopAccountController::loginFailed(quint64 expected, std::exception_ptr error)
{
    if (m_generation != expected)
        co_return;
    QPointer<DesktopAccountController> self(this);
    if (m_attempt && m_attempt->requestID) {
        Task<void> cancelling = cancelRequest(*m_attempt);
        co_await std::move(cancelling);
        if (!self || m_generation != expected)
            co_return;
    }
    assign(m_attempt, std::nullopt);
    cancelExpiry();
    setPhase(Phase::unavailable);
    show(error);
}

// Opens the page the first time as well, called from login(). If the browser cannot be opened the
// attempt stays alive, so the user can try again until it expires. An expired attempt is ended
// here without waiting for the timer.
void DesktopAccountController::reopenBrowser()
{
    if (!canReopenBrowser())
        return;
    if (!m_attempt->expiresAt || !(*m_attempt->expiresAt > now())) {
        cancelLogin(true);
        return;
    }
    if (m_openBrowser(*m_attempt->url))
        assign(m_noticeKey, std::nullopt);
    else
        assign(m_noticeKey, QStringLiteral("无法打开默认浏览器。请重试打开，或取消登录。"));
}

void DesktopAccountController::cancelLogin(bool expired)
{
    if (!isWaiting())
        return;
    // Copied before the member is cleared, because the withdrawal below still needs the request ID
    // and the verifier.
    const std::optional<Attempt> copied = m_attempt;
    // An exchange in flight sees the new generation when it resumes and withdraws its request
    // instead of storing the tokens.
    setGeneration(m_generation + 1);
    assign(m_attempt, std::nullopt);
    cancelExpiry();
    // Tokens already handed out but not yet admitted must not outlive the cancelled sign-in.
    if (m_pendingActivation)
        blockAndClear();
    setPhase(expired ? Phase::expired : Phase::cancelled);
    assign(m_noticeKey, expired ? QStringLiteral("登录请求已过期，请重新登录。")
                                : QStringLiteral("登录请求已取消。"));
    if (copied && copied->requestID) {
        QPointer<DesktopAccountController> self(this);
        const Attempt attempt = *copied;
        // This function is no coroutine, so the withdrawal runs as a job of its own and the user
        // does not wait for the service. The job holds a QPointer and a copy of the attempt, as
        // the controller may be gone before it starts.
        spawn(mainExecutor(), [self, attempt]() -> Task<void> {
            if (!self)
                co_return;
            Task<void> cancelling = self->cancelRequest(attempt);
            co_await std::move(cancelling);
        });
    }
}

// The delay is measured once: an expiry 600 seconds ahead sleeps 600, and one already past sleeps
// 0 and ends the attempt at the next chance.
void DesktopAccountController::startExpiry(const Attempt &attempt)
{
    cancelExpiry();
    if (!attempt.expiresAt)
        return;
    const double delay = std::max(0.0, attempt.expiresAt->secondsSince(now()));
    QPointer<DesktopAccountController> self(this);
    Clock *clock = m_clock;
    m_expiryTask = spawn(mainExecutor(), [self, attempt, clock, delay]() -> Task<void> {
        try {
            co_await clock->sleep(delay);
        } catch (const CancellationError &) {
            co_return; // the attempt ended first
        }
        // Cancelling the timer normally prevents this point, but a sleep that had already ended
        // may still arrive here, so the generation guards a newer attempt.
        if (!self || self->m_generation != attempt.generation || !self->m_attempt)
            co_return;
        self->cancelLogin(true);
    });
}

// True means that the callback was taken and its exchange started, not that the sign-in succeeded.
bool DesktopAccountController::handleCallback(const QString &url)
{
    if (!canStartOperation())
        return false;
    const std::optional<DesktopAuthCallback> callback =
        isSimulated() ? std::nullopt : m_configuration.callback(url);
    // The phase `waiting` makes a callback count once: the first delivery moves it to
    // `exchanging`, so a repeated one no longer matches. The request ID and the state tie the
    // callback to this attempt.
    const bool matches = callback && m_attempt && m_phase == Phase::waiting &&
                         m_attempt->generation == m_generation &&
                         m_attempt->requestID == callback->requestID &&
                         m_attempt->state == callback->state;
    if (!matches) {
        // Only where no sign-in could be meant does a stray callback earn a word; otherwise it
        // must not disturb what is running.
        if (!m_attempt && !m_access &&
            (m_phase == Phase::signedOut || m_phase == Phase::unavailable))
            assign(m_callbackNoticeKey,
                   QStringLiteral("此登录回跳已失效。请从 App 重新发起登录。"));
        return false;
    }
    if (!m_attempt->expiresAt || !(*m_attempt->expiresAt > now())) {
        cancelLogin(true);
        return false;
    }
    setPhase(Phase::exchanging);
    assign(m_noticeKey, std::nullopt);
    assign(m_callbackNoticeKey, std::nullopt);
    // Without this the timer could cancel the sign-in while its code is being exchanged.
    cancelExpiry();
    QPointer<DesktopAccountController> self(this);
    const Attempt attempt = *m_attempt;
    const QString code = callback->code;
    spawn(mainExecutor(), [self, attempt, code]() -> Task<void> {
        if (!self)
            co_return;
        Task<void> exchanging = self->exchange(attempt, code);
        co_await std::move(exchanging);
    });
    return true;
}

// Works on the copy of the attempt taken when the callback was accepted, so it can withdraw the
// right request after the member is gone. Before the tokens are stored, a stale sign-in leads to a
// withdrawal and no change of state.
Task<void> DesktopAccountController::exchange(Attempt attempt, QString code)
{
    const quint64 expected = attempt.generation;
    if (!attempt.requestID)
        co_return;
    QPointer<DesktopAccountController> self(this);

    DesktopTokenResult reply;
    std::exception_ptr error;
    try {
        DesktopExchangeInput input;
        // Read inside the try block, so a secret that cannot be read ends like a failed exchange,
        // with the request withdrawn.
        input.installationSecret = m_store->installationSecret();
        input.requestId = *attempt.requestID;
        input.clientId = m_configuration.clientID();
        input.redirectUri = m_configuration.redirectURI();
        input.code = std::move(code);
        input.codeVerifier = attempt.verifier;
        Task<DesktopTokenResult> exchanging = m_api->exchange(std::move(input));
        reply = co_await std::move(exchanging);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        // Whether the service issued tokens is unknown: the request is withdrawn either way.
        Task<void> cancelling = cancelRequest(attempt);
        co_await std::move(cancelling);
        if (!self || m_generation != expected)
            co_return;
        const std::optional<DesktopAuthFailure> failure = authFailure(error);
        assign(m_attempt, std::nullopt);
        setPhase(Phase::unavailable);
        assign(m_noticeKey, failure && failure->requiresLogin()
                                ? failure->messageKey()
                                : QStringLiteral("登录结果无法确认，已尝试撤销。请重新登录。"));
        co_return;
    }
    // The sign-in was cancelled or replaced while the service issued the tokens. They are dropped
    // before they reach the store.
    if (m_generation != expected || m_phase != Phase::exchanging) {
        Task<void> cancelling = cancelRequest(attempt);
        co_await std::move(cancelling);
        co_return;
    }

    try {
        reply.validate(m_wallClock);
        // An absent value is refused like false: a new session has to pass through activation.
        if (reply.activationRequired != true)
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        const Date current = now();
        const std::optional<Date> activationExpiresAt =
            reply.activationExpiresAt ? Iso8601::parse(*reply.activationExpiresAt) : std::nullopt;
        if (!activationExpiresAt || !(*activationExpiresAt > current) ||
            activationExpiresAt->secondsSince(current) > 610)
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        // The pending admission is written before the refresh token. If the application ends
        // between the two, retry() finds the pending one, which it looks for first, and resumes
        // the activation.
        m_store->writePending(reply);
        m_store->write(reply.refreshToken);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Either write may have succeeded, so both stored items are deleted before the service is
        // asked to withdraw the request.
        blockAndClear();
        Task<void> cancelling = cancelRequest(attempt);
        co_await std::move(cancelling);
        if (!self || m_generation != expected)
            co_return;
        assign(m_attempt, std::nullopt);
        setPhase(Phase::unavailable);
        show(error);
        co_return;
    }

    assign(m_access, std::optional(Access{reply.accessToken,
                                          Iso8601::parse(reply.accessExpiresAt).value_or(Date()),
                                          reply.sessionId}));
    assign(m_hasStoredSession, true);
    // While this is set performRefresh() refuses to run and loadIdentity() returns at once, so a
    // session that is not yet admitted is neither refreshed nor used to read the identity.
    assign(m_pendingActivation, std::optional(reply));
    setPhase(Phase::activating);
    try {
        Task<void> activating = finishActivation(expected, false);
        co_await std::move(activating);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        if (m_generation != expected)
            co_return;
        const std::optional<DesktopAuthFailure> failure = authFailure(error);
        // The service has ended this sign-in, so the pending admission is worthless and goes too.
        if (failure && failure->requiresLogin()) {
            blockAndClear();
            setPhase(Phase::revoked);
        } else {
            // The pending admission stays stored, so a later retry resumes it.
            setPhase(Phase::unavailable);
        }
        show(error);
        co_return;
    }
    assign(m_attempt, std::nullopt);
    Task<void> loading = loadIdentity(expected);
    co_await std::move(loading);
}

// -- Admission and identity ------------------------------------------------------------------

void DesktopAccountController::checkActivation(quint64 expected, const QString &status) const
{
    // Cancellation is tested first, so a sign-in the user has ended is not reported as a service
    // failure. Any status but "active", such as "pending" after a commit, counts as a transport
    // failure.
    if (m_generation != expected || m_localBlocked || !m_pendingActivation)
        throw CancellationError();
    if (status != u"active")
        throw DesktopAuthFailure(DesktopAuthFailure::transport);
}

// `activation(token, true)` commits the admission and `activation(token, false)` asks for its
// status. Right after an exchange the commit goes first and a query follows if it fails. A resumed
// activation queries first, because an earlier commit may have worked: "active" finishes at once,
// "pending" leads to a commit. Returns normally only when the service says "active"; otherwise it
// throws and the caller decides the phase.
Task<void> DesktopAccountController::finishActivation(quint64 expected, bool queryFirst)
{
    // A copy, since cancelLogin() or logout() may clear the member while this is suspended.
    const std::optional<DesktopTokenResult> pending = m_pendingActivation;
    const std::optional<Date> activationExpiresAt =
        pending && pending->activationExpiresAt ? Iso8601::parse(*pending->activationExpiresAt)
                                                : std::nullopt;
    // An admission that is missing, unreadable or past its time cannot be completed, so the stored
    // items go before the failure is thrown.
    if (!activationExpiresAt || !(*activationExpiresAt > now())) {
        blockAndClear();
        throw DesktopAuthFailure(QStringLiteral("REQUEST_EXPIRED"), 410);
    }
    QPointer<DesktopAccountController> self(this);
    setPhase(Phase::activating);
    const QString token = pending->accessToken;

    if (queryFirst) {
        Task<DesktopActivationResult> querying = m_api->activation(token, false);
        DesktopActivationResult result = co_await std::move(querying);
        if (!self)
            throw CancellationError();
        if (result.status == u"pending") {
            Task<DesktopActivationResult> committing = m_api->activation(token, true);
            result = co_await std::move(committing);
            if (!self)
                throw CancellationError();
        } else if (result.status != u"active") {
            // Neither "pending" nor "active" is an answer this exchange can go on from, so no
            // commit is sent.
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        }
        checkActivation(expected, result.status);
    } else {
        DesktopActivationResult result;
        std::exception_ptr commitError;
        try {
            Task<DesktopActivationResult> committing = m_api->activation(token, true);
            result = co_await std::move(committing);
        } catch (...) {
            commitError = std::current_exception();
        }
        if (!self)
            throw CancellationError();
        if (commitError) {
            // The commit may have landed even though its reply was lost: ask before giving up,
            // unless the service has already said that this sign-in is over.
            const std::optional<DesktopAuthFailure> failure = authFailure(commitError);
            if (!failure ||
                (failure->value() == DesktopAuthFailure::server && failure->requiresLogin()))
                std::rethrow_exception(commitError);
            Task<DesktopActivationResult> querying = m_api->activation(token, false);
            result = co_await std::move(querying);
            if (!self)
                throw CancellationError();
        }
        checkActivation(expected, result.status);
    }

    // Only an item altered outside the application could hold an unreadable expiry.
    const std::optional<Date> accessExpiresAt = Iso8601::parse(pending->accessExpiresAt);
    if (!accessExpiresAt)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    // Deleted only after the service has confirmed the activation. If this throws, the pending
    // admission is still held in memory too, and a retry asks the service again and finds it
    // active.
    m_store->deletePending();
    assign(m_pendingActivation, std::nullopt);
    assign(m_attempt, std::nullopt);
    assign(m_access, std::optional(Access{token, *accessExpiresAt, pending->sessionId}));
    // The device is admitted but the user is still unknown; fetchIdentity() sets `signedIn` once
    // the identity is accepted.
    setPhase(Phase::restoring);
}

// Needs `m_access`, which fetchIdentity() has checked. The device in the reply must be the session
// of the token. A membership of "ready" without data is refused, while "unavailable" is accepted
// without it, so a membership outage does not block the sign-in.
bool DesktopAccountController::acceptsIdentity(const DesktopMeResult &me) const
{
    const QString &membership = me.membership.status;
    return me.device.id == m_access->sessionID && me.device.status == u"active" &&
           ((membership == u"ready" && me.membership.data) || membership == u"unavailable");
}

Task<void> DesktopAccountController::loadIdentity(quint64 expected)
{
    // Neither a blocked account nor one awaiting activation has a session that could be asked.
    if (m_localBlocked || m_pendingActivation)
        co_return;
    QPointer<DesktopAccountController> self(this);
    assign(m_summaryBusy, true);
    std::exception_ptr error;
    try {
        Task<void> fetching = fetchIdentity(expected);
        co_await std::move(fetching);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        Task<void> failing = identityFailed(expected, error);
        co_await std::move(failing);
        if (!self)
            co_return;
    }
    // A generation that moved on belongs to whoever moved it, and so does the flag.
    if (m_generation == expected)
        assign(m_summaryBusy, false);
}

Task<void> DesktopAccountController::fetchIdentity(quint64 expected)
{
    QPointer<DesktopAccountController> self(this);
    // A token with 30 seconds or less to live is replaced first: 30 seconds left refreshes, 31
    // does not.
    if (!m_access || m_access->expiresAt.secondsSince(now()) <= 30) {
        Task<void> refreshing = refreshCredentials();
        co_await std::move(refreshing);
        if (!self || m_generation != expected || !m_access)
            co_return;
    }
    DesktopMeResult me;
    // At most two rounds. A first failure that requires a login refreshes the token, and the
    // second round reads the new one from `m_access`. A failure in that round, or of another kind,
    // is thrown on to loadIdentity().
    for (bool first = true;; first = false) {
        std::exception_ptr meError;
        try {
            Task<DesktopMeResult> asking = m_api->me(m_access->token);
            me = co_await std::move(asking);
        } catch (...) {
            meError = std::current_exception();
        }
        if (!self)
            co_return;
        if (!meError)
            break;
        // An expired access token earns one refresh; a revoked device does not.
        const std::optional<DesktopAuthFailure> failure = authFailure(meError);
        if (!first || !failure || !failure->requiresLogin() || isRevocationCode(failure->code()))
            std::rethrow_exception(meError);
        Task<void> refreshing = refreshCredentials();
        co_await std::move(refreshing);
        if (!self || m_generation != expected || !m_access)
            co_return;
    }
    if (m_generation != expected || !m_access)
        co_return;
    if (!acceptsIdentity(me))
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);

    const bool hadIdentity = m_identity.has_value();
    const bool sameUser = hadIdentity && m_identity->user.id == me.user.id;
    // The same session now answers for another user. The account generation moves so that replies
    // requested for the former user are dropped, while this load goes on under the same
    // `m_generation`.
    if (hadIdentity && !sameUser) {
        bumpAccountGeneration();
        invalidateIdentity();
    }
    // Read before `me` is moved into the member on the next line.
    const bool membershipUnavailable = me.membership.status == u"unavailable";
    assign(m_identity, std::optional(std::move(me)));
    setPhase(Phase::signedIn);
    assign(m_noticeKey, std::nullopt);
    // Called for a first identity and for a changed user, not when the same user is loaded again,
    // and after the phase is `signedIn`.
    if (!sameUser && onIdentityRestored)
        onIdentityRestored();
    if (membershipUnavailable)
        assign(m_noticeKey, membershipUnavailableNotice);
    // The identity stands whatever becomes of this list, as loadLoginDevices() turns its failures
    // into a notice. loadIdentity() keeps `m_summaryBusy` set until it returns.
    Task<void> devices = loadLoginDevices();
    co_await std::move(devices);
}

Task<void> DesktopAccountController::identityFailed(quint64 expected, std::exception_ptr error)
{
    if (m_generation != expected)
        co_return;
    QPointer<DesktopAccountController> self(this);
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    if (failure && failure->requiresLogin()) {
        // Read before blockAndClear() deletes it, because the logout call needs the token to name
        // its family. If a failed refresh has already cleared the store, nothing is read and no
        // second logout is sent.
        std::optional<QString> stored;
        try {
            stored = m_store->read();
        } catch (const DesktopAuthFailure &) {
            // An unreadable token is as good as none: its family cannot be named.
        }
        blockAndClear();
        assign(m_identity, std::nullopt);
        setPhase(Phase::revoked);
        if (stored) {
            Task<void> retiring = cleanup(FamilyCleanup{*stored});
            co_await std::move(retiring);
            if (!self)
                co_return;
        }
    } else {
        // The identity is kept where there is one, so isSignedIn() stays true through a service
        // that is briefly out of reach.
        setPhase(Phase::unavailable);
    }
    if (m_generation == expected)
        show(error);
}

// Picks up wherever the sign-in stopped: an activation held in memory, one in the store, a stored
// refresh token, or nothing. With an access token already held, all that remains is to read the
// identity again.
Task<void> DesktopAccountController::retry()
{
    if (!canStartOperation() || !canRetry() || isSimulated())
        co_return;
    QPointer<DesktopAccountController> self(this);
    const quint64 expected = m_generation;
    assign(m_noticeKey, std::nullopt);
    std::exception_ptr error;
    try {
        if (m_pendingActivation) {
            Task<void> activating = finishActivation(expected, true);
            co_await std::move(activating);
            if (!self)
                co_return;
        }
        if (!m_access) {
            // Asked before the refresh token, because both are stored between exchange and
            // activation, and such a session has to be activated before it may be refreshed.
            if (std::optional<DesktopTokenResult> pending = m_store->readPending()) {
                assign(m_pendingActivation, std::move(pending));
                assign(m_hasStoredSession, true);
                setPhase(Phase::activating);
                Task<void> activating = finishActivation(expected, true);
                co_await std::move(activating);
                if (!self)
                    co_return;
            } else if (m_store->read()) {
                assign(m_hasStoredSession, true);
                setPhase(Phase::restoring);
                Task<void> refreshing = refreshCredentials();
                co_await std::move(refreshing);
                if (!self)
                    co_return;
            } else {
                // An empty store is the normal state of a computer that never signed in, so it
                // ends without an error or a notice.
                setPhase(Phase::signedOut);
                assign(m_hasStoredSession, false);
                co_return;
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        // show() also takes the phase out of `activating` or `restoring`; without it the
        // controller would stay there and canRetry() would refuse another try.
        if (m_generation == expected)
            show(error);
        co_return;
    }
    if (m_generation != expected)
        co_return;
    Task<void> loading = loadIdentity(expected);
    co_await std::move(loading);
}

Task<void> DesktopAccountController::restoreOnce()
{
    if (!canStartOperation() || m_didRestore || isSimulated())
        co_return;
    // Set before the first suspension, so a second call during the restore does nothing. It stays
    // set after a failure too; from then on the user's own retry applies.
    m_didRestore = true;
    Task<void> retrying = retry();
    co_await std::move(retrying);
}

// -- Token refresh and session end ----------------------------------------------------------

Task<void> DesktopAccountController::refreshCredentials()
{
    // Callers that need a token at the same time share one refresh, since each successful one
    // stores a new refresh token in place of the old. They wait on a copy of the latch, because
    // the member may be reset before the outcome arrives, and receive the same success or failure.
    if (m_refreshLatch) {
        const Latch<void> joined = *m_refreshLatch;
        co_await joined.value();
        co_return;
    }
    const quint64 expected = m_generation;
    // Identifies this refresh when its starter resumes. login(), logout() or blockAndClear() may
    // have reset the fields and a newer refresh may have filled them.
    const QUuid id = QUuid::createUuid();
    const Latch<void> latch;
    QPointer<DesktopAccountController> self(this);
    // Set before the job is spawned, so a caller that comes in while it runs joins instead of
    // starting another.
    m_refreshLatch = latch;
    m_refreshTaskID = id;
    m_refreshTask = spawn(mainExecutor(), [self, expected, latch]() -> Task<void> {
        if (!self) {
            latch.fail(std::make_exception_ptr(CancellationError()));
            co_return;
        }
        // Each way out settles the latch; a path that did not would leave the callers waiting for
        // good.
        try {
            Task<void> running = self->performRefresh(expected);
            co_await std::move(running);
            latch.resolve();
        } catch (...) {
            latch.fail(std::current_exception());
        }
    });
    emit changed();
    std::exception_ptr error;
    try {
        co_await latch.value();
    } catch (...) {
        error = std::current_exception();
    }
    // The fields are cleared only while they still belong to this refresh, or a newer one would
    // lose its handle and could no longer be joined.
    if (self && self->m_refreshTaskID == id) {
        self->m_refreshTask = JobHandle<void>();
        self->m_refreshLatch.reset();
        self->m_refreshTaskID.reset();
        emit self->changed();
    }
    if (error)
        std::rethrow_exception(error);
}

Task<void> DesktopAccountController::performRefresh(quint64 expected)
{
    QPointer<DesktopAccountController> self(this);
    // Remembered next to `expected` because blockAndClear() moves just this counter, and a session
    // cleared that way must not come back with the new token.
    const quint64 account = m_accountGeneration;
    // Thrown before the try block, like the other checks up to the missing token. These refusals
    // go straight to the caller and do not reach refreshFailed(), so nothing is cleared because of
    // them.
    if (m_pendingActivation)
        throw DesktopAuthFailure(QStringLiteral("LOGIN_ACTIVATION_REQUIRED"), 409);
    if (m_localBlocked)
        throw authRequired();
    const std::optional<QString> stored = m_store->read();
    if (!stored)
        throw authRequired();

    std::exception_ptr error;
    try {
        DesktopTokenResult result;
        Task<DesktopTokenResult> refreshing = m_api->refresh(DesktopRefreshInput{*stored});
        try {
            result = co_await std::move(refreshing);
        } catch (const CancellationError &) {
            // Only blockAndClear cancels a refresh; the aborted exchange is a broken connection.
            throw DesktopAuthFailure(DesktopAuthFailure::transport);
        }
        if (!self)
            co_return;
        // The service has issued a new token for a session that is over here. It will not be
        // stored, so its family is logged out instead of staying open at the service.
        if (m_generation != expected || m_accountGeneration != account || m_localBlocked) {
            Task<void> retiring = cleanup(FamilyCleanup{result.refreshToken});
            co_await std::move(retiring);
            throw DesktopAuthFailure(QStringLiteral("REQUEST_CANCELLED"), 409);
        }
        result.validate(m_wallClock);
        std::exception_ptr writeFailure;
        try {
            // The new refresh token is stored before the access token is put to use. If the order
            // were turned round, a failed write would leave the application working on a session
            // it could not restore.
            m_store->write(result.refreshToken);
        } catch (...) {
            writeFailure = std::current_exception();
        }
        if (writeFailure) {
            // The store may still hold the token this refresh has just replaced, so the session is
            // ended here and the new family logged out.
            blockAndClear();
            Task<void> retiring = cleanup(FamilyCleanup{result.refreshToken});
            co_await std::move(retiring);
            std::rethrow_exception(writeFailure);
        }
        const std::optional<Date> expiresAt = Iso8601::parse(result.accessExpiresAt);
        assign(m_access, Access{result.accessToken, expiresAt.value_or(Date()), result.sessionId});
        assign(m_hasStoredSession, true);
        // The service answered again: a sign-in kept through a brief failure is whole once more.
        resumeSignedIn();
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    // With the controller gone no state is left to update, but the job's latch must still fail.
    if (!self)
        std::rethrow_exception(error);
    Task<void> policy = refreshFailed(expected, stored, error);
    co_await std::move(policy);
}

// Decides what a failed refresh does to the sign-in and then rethrows on each path, so
// performRefresh() cannot end as a success after a failure. A stale generation changes nothing; a
// refresh that surely used up no token keeps the session; a required login ends it as `revoked`;
// an unclear outcome clears it as well.
Task<void> DesktopAccountController::refreshFailed(quint64 expected,
                                                   std::optional<QString> storedToken,
                                                   std::exception_ptr error)
{
    if (m_generation != expected)
        std::rethrow_exception(error);
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    // In both cases the stored token still counts as unused: the request never left, or the
    // service turned it away with AUTH_RATE_LIMITED and status 429. After other transport failures
    // the service may already have replaced the token, and sending the old one again could be
    // taken for reuse.
    const bool keepsSignIn =
        failure && (failure->value() == DesktopAuthFailure::transportBeforeSubmission ||
                    (failure->value() == DesktopAuthFailure::server &&
                     failure->code() == u"AUTH_RATE_LIMITED" && failure->status() == 429));
    if (keepsSignIn) {
        setPhase(Phase::unavailable);
        std::rethrow_exception(error);
    }
    QPointer<DesktopAccountController> self(this);
    if (failure && failure->requiresLogin()) {
        blockAndClear();
        setPhase(Phase::revoked);
        if (storedToken) {
            Task<void> retiring = cleanup(FamilyCleanup{*storedToken});
            co_await std::move(retiring);
        }
        std::rethrow_exception(error);
    }
    blockAndClear();
    if (storedToken) {
        Task<void> retiring = cleanup(FamilyCleanup{*storedToken});
        co_await std::move(retiring);
    }
    // cleanup() has suspended, so the generation is asked again. show() does not overwrite this
    // notice unless the error carries a revocation code.
    if (self && m_generation == expected)
        assign(m_noticeKey, uncertainNotice);
    std::rethrow_exception(error);
}

// False when either deletion fails. The second is then not tried; blockAndClear() and
// retryCleanup() each start again with both.
bool DesktopAccountController::deleteStoredItems()
{
    try {
        m_store->deletePending();
        m_store->remove();
        return true;
    } catch (const DesktopAuthFailure &) {
        return false; // the caller blocks the account and says so
    }
}

// Ends the session on this computer: tokens, identity and device list go from memory, and the
// stored items are deleted. It changes neither the phase nor `m_generation` nor the browser
// attempt, so callers set the phase afterwards. It makes no call to the service, and whoever wants
// the token's family logged out must read the token first.
void DesktopAccountController::blockAndClear()
{
    bumpAccountGeneration();
    // The handle is moved aside and the fields are reset before the cancellation, so whatever it
    // wakes finds no refresh to join. performRefresh() may be the caller, in which case it cancels
    // its own job.
    const JobHandle<void> refresh = m_refreshTask;
    m_refreshTask = JobHandle<void>();
    m_refreshLatch.reset();
    m_refreshTaskID.reset();
    refresh.cancel();
    invalidateIdentity();
    assign(m_access, std::nullopt);
    assign(m_identity, std::nullopt);
    assign(m_pendingActivation, std::nullopt);
    assign(m_loginDevices, std::nullopt);
    assign(m_hasStoredSession, false);
    if (deleteStoredItems()) {
        assign(m_localBlocked, false);
        return;
    }
    // The session is gone from memory but its credentials are still stored. The block keeps
    // login(), retry() and a refresh from going on beside them.
    assign(m_localBlocked, true);
    assign(m_cleanupNoticeKey, blockedNotice);
    assign(m_hasPendingCleanup, true);
}

void DesktopAccountController::show(std::exception_ptr error)
{
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    // A revocation replaces a notice already shown, since it explains the end of the sign-in.
    // Other errors fill an empty notice only, so the more exact text set by refreshFailed()
    // survives.
    if (failure && failure->value() == DesktopAuthFailure::server &&
        isRevocationCode(failure->code()))
        assign(m_noticeKey, failure->messageKey());
    if (!m_noticeKey)
        assign(m_noticeKey, failure ? failure->messageKey()
                                    : QStringLiteral("账户服务暂时不可用，请稍后重试。"));
    // Turns a phase in progress into `unavailable`, for example `activating` after a failed retry,
    // and leaves `revoked` as it is.
    if (m_phase != Phase::unavailable && m_phase != Phase::revoked)
        setPhase(Phase::unavailable);
}

// The user is signed out here first and the service is told afterwards, so an unreachable service
// cannot hold up a logout. There is no test of the phase: a sign-in still under way is ended as
// well.
Task<void> DesktopAccountController::logout()
{
    if (isSimulated())
        co_return;
    QPointer<DesktopAccountController> self(this);
    const std::optional<Attempt> attempt = m_attempt;
    setGeneration(m_generation + 1);
    invalidateIdentity();
    // A refresh in flight runs on, finds the generation moved and logs its fresh family out.
    m_refreshTask = JobHandle<void>();
    m_refreshLatch.reset();
    m_refreshTaskID.reset();
    assign(m_attempt, std::nullopt);
    cancelExpiry();
    assign(m_access, std::nullopt);
    assign(m_identity, std::nullopt);
    // An identity load still running belongs to the former generation and will not reset the flag,
    // so it is done here.
    assign(m_summaryBusy, false);
    setPhase(Phase::signedOut);
    assign(m_noticeKey, std::nullopt);
    assign(m_callbackNoticeKey, std::nullopt);
    emit changed();
    Task<void> retiring = retireStoredSession(m_generation);
    co_await std::move(retiring);
    // An open browser sign-in is withdrawn at the service too, so its page cannot finish it.
    if (!self || !attempt || !attempt->requestID)
        co_return;
    Task<void> cancelling = cancelRequest(*attempt);
    co_await std::move(cancelling);
}

// Ends the session left in the store, for login() and logout(). The token is read before it is
// deleted, because it names the family to log out, and deleted before the service is called, so it
// is gone even if that call fails.
Task<void> DesktopAccountController::retireStoredSession(quint64 expected)
{
    QPointer<DesktopAccountController> self(this);
    std::optional<QString> stored;
    bool readable = true;
    try {
        stored = m_store->read();
    } catch (const DesktopAuthFailure &) {
        readable = false; // its family stays unknown; the notices below say so
    }
    if (!readable) {
        assign(m_noticeKey, QStringLiteral("无法读取钥匙串。请解锁钥匙串后重试。"));
        // There is no token to send, so this revocation cannot be queued. The flag keeps
        // retryCleanup() from reporting that nothing is left to clean up.
        m_unknownStoredFamily = true;
        assign(m_hasPendingCleanup, true);
        assign(m_cleanupNoticeKey,
               QStringLiteral("无法读取旧凭证，服务器撤销未确认。请在网站检查并撤销旧 Mac 登录。"));
        // Called after the notices are set: if the deletion fails too, its own notice replaces the
        // one about the unreadable credentials.
        blockAndClear();
    } else {
        blockAndClear();
        if (stored) {
            Task<void> retiring = cleanup(FamilyCleanup{*stored});
            co_await std::move(retiring);
            if (!self)
                co_return;
        }
    }
    if (m_generation == expected && m_localBlocked)
        assign(m_noticeKey, blockedNotice);
}

// A clean-up is either a logout by refresh token or the cancellation of a browser request. A
// failure is thrown to the job in cleanup(), which turns it into `false`.
Task<void> DesktopAccountController::performCleanup(Cleanup item)
{
    if (const auto *family = std::get_if<FamilyCleanup>(&item)) {
        Task<void> loggingOut = m_api->logout(family->refreshToken);
        co_await std::move(loggingOut);
    } else {
        Task<void> cancelling = m_api->cancel(std::get<DesktopCancelInput>(item));
        co_await std::move(cancelling);
    }
}

Task<void> DesktopAccountController::cleanup(Cleanup item)
{
    QPointer<DesktopAccountController> self(this);
    // The server call runs as a job of its own: a clean-up is never its caller's to stop. The
    // refresh that asks for one has usually just been cancelled by its own blockAndClear(), and
    // the family it names must still be logged out.
    const Latch<bool> performed;
    spawn(mainExecutor(), [self, item, performed]() -> Task<void> {
        if (!self) {
            // The latch is settled even when the controller is gone, or the waiting coroutine
            // would never resume.
            performed.resolve(false);
            co_return;
        }
        try {
            Task<void> performing = self->performCleanup(item);
            co_await std::move(performing);
            performed.resolve(true);
        } catch (...) {
            performed.resolve(false); // queued for the user's retry by the caller
        }
    });
    // The job turns each failure into `false`, so a call the service refuses does not throw into
    // the caller, which is often already handling another error.
    const bool succeeded = co_await performed.value();
    if (succeeded || !self)
        co_return;
    m_pendingCleanup.append(std::move(item));
    assign(m_hasPendingCleanup, true);
    // While the account is blocked, the notice about credentials that could not be deleted matters
    // more and is kept.
    if (!m_localBlocked)
        assign(m_cleanupNoticeKey, unconfirmedCleanupNotice);
}

Task<void> DesktopAccountController::retryCleanup()
{
    if (!canStartOperation() || m_cleanupBusy)
        co_return;
    QPointer<DesktopAccountController> self(this);
    assign(m_cleanupBusy, true);
    // The local deletion comes first. While it fails the queued calls stay untouched, and the
    // notice about the block is shown again.
    if (m_localBlocked) {
        if (!deleteStoredItems()) {
            assign(m_cleanupNoticeKey, blockedNotice);
            assign(m_cleanupBusy, false);
            co_return;
        }
        assign(m_localBlocked, false);
    }
    // The queue is emptied before the loop because cleanup() appends what fails again. With three
    // items of which one fails, the queue holds that one afterwards and the loop still ends.
    const QList<Cleanup> items = std::exchange(m_pendingCleanup, {});
    for (const Cleanup &item : items) {
        Task<void> retrying = cleanup(item);
        co_await std::move(retrying);
        if (!self)
            co_return;
    }
    assign(m_hasPendingCleanup,
           m_localBlocked || m_unknownStoredFamily || !m_pendingCleanup.isEmpty());
    if (!m_hasPendingCleanup)
        assign(m_cleanupNoticeKey, std::nullopt);
    assign(m_cleanupBusy, false);
}

// -- Authenticated request broker ------------------------------------------------------------

void DesktopAccountController::brokerFailed(quint64 generation, std::exception_ptr error)
{
    // Only a failure that requires a login ends the session, and only in the generation the
    // request began in: one that arrives after a new login() leaves the new sign-in alone.
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    if (m_generation != generation || !failure || !failure->requiresLogin())
        return;
    blockAndClear();
    setPhase(Phase::revoked);
    show(error);
}

// Sends a request with the account's token and returns the reply with any status but 401, a 500
// included, for the caller to judge. It throws when the endpoint is not allowed, when no identity
// is held, when the account changes on the way, or when the sign-in turns out to be over. A
// failure that requires a login also ends the session, through brokerFailed().
Task<HttpsReply> DesktopAccountController::authenticatedRequest(HttpsRequest request)
{
    // Filled in before the lookup, which judges the address together with the method.
    if (request.method.isEmpty())
        request.method = "GET";
    // No limit means that this address and method are not allowed, and the request is refused
    // before a token is attached.
    const std::optional<qint64> limit = AuthenticatedEndpoints::replyLimit(
        request.url, request.method, m_configuration.origin(), m_recordReplyLimit);
    if (!limit || isSimulated() || m_localBlocked || !m_identity)
        throw authRequired();
    request.replyLimit = *limit;

    QPointer<DesktopAccountController> self(this);
    const quint64 generation = m_generation;
    const quint64 accountGeneration = m_accountGeneration;
    std::exception_ptr error;
    try {
        if (!m_access || m_access->expiresAt.secondsSince2001 - now().secondsSince2001 <= 30) {
            Task<void> refreshing = refreshCredentials();
            co_await std::move(refreshing);
        }
        bool mayRetry = true;
        // At most two rounds: a 401 refreshes the token and sends again, and a second 401 is
        // thrown as a required login. The account is checked at the top of each round, since the
        // refresh before it may have taken long enough for the user to sign out.
        while (true) {
            if (!self || !stillCurrent(generation, accountGeneration) || !m_identity || !m_access ||
                m_localBlocked)
                throw CancellationError();
            // Each round starts from the caller's request, so the resend carries the new token and
            // not the old one beside it.
            HttpsRequest outgoing = request;
            // Header names are compared in lower case, so "AUTHORIZATION" set by a caller goes as
            // well and cannot stand beside the one added below.
            outgoing.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
                const QByteArray name = header.first.toLower();
                return name == "authorization" || name == "cookie" || name == "origin" ||
                       name == "accept";
            });
            outgoing.headers.emplaceBack("Authorization", "Bearer " + m_access->token.toUtf8());
            outgoing.headers.emplaceBack("Accept", "application/json");
            Task<HttpsReply> sending = m_api->authenticated(std::move(outgoing));
            HttpsReply reply = co_await std::move(sending);
            // The reply belongs to the account that asked. After a logout or a change of user it
            // is dropped, even if the service answered with success.
            if (!self || !stillCurrent(generation, accountGeneration) || !m_identity ||
                m_localBlocked)
                throw CancellationError();
            // The code is looked at before the status, so a revocation is noticed under any status
            // and no refresh is wasted on it.
            const std::optional<QString> code = replyCode(reply.body);
            if (code && isRevocationCode(*code))
                throw DesktopAuthFailure(*code, reply.status);
            if (reply.status != 401)
                co_return reply;
            if (!mayRetry)
                throw authRequired();
            Task<void> refreshing = refreshCredentials();
            co_await std::move(refreshing);
            mayRetry = false;
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The session is ended before the error is passed on, so a caller that catches it already sees
    // the new phase.
    if (self)
        brokerFailed(generation, error);
    std::rethrow_exception(error);
}

// -- Login clients and membership texts ------------------------------------------------------

QUrl DesktopAccountController::serviceUrl(const QString &path) const
{
    QUrl url = m_configuration.origin();
    url.setPath(path);
    return url;
}

Task<void> DesktopAccountController::loadLoginDevices()
{
    if (!m_identity || m_devicesBusy)
        co_return;
    QPointer<DesktopAccountController> self(this);
    const quint64 generation = m_generation;
    const quint64 accountGeneration = m_accountGeneration;
    // Also keeps revokeLoginDevice() from starting while the list is being read.
    assign(m_devicesBusy, true);
    HttpsRequest request;
    request.url = serviceUrl(QStringLiteral("/api/v1/login-devices"));
    request.timeout = 60;
    bool failed = false;
    try {
        Task<HttpsReply> sending = authenticatedRequest(std::move(request));
        const HttpsReply reply = co_await std::move(sending);
        if (!self)
            co_return;
        if (reply.status != 200)
            throw DesktopAuthFailure(QStringLiteral("AUTH_UNAVAILABLE"), reply.status);
        const auto envelope = DesktopAuthDocument::read<DesktopLoginDevicesEnvelope>(reply.body);
        // The list belongs to an account that is no longer the current one: it is dropped without
        // a notice, and the flag is released for the next load.
        if (!stillCurrent(generation, accountGeneration) || !m_identity) {
            assign(m_devicesBusy, false);
            co_return;
        }
        const DesktopLoginDevices &list = envelope.data;
        // A list outside these bounds is refused whole: an active count of 3, a maximum other than
        // 2 or a list of 101 clients counts as malformed, and the former list stays.
        if (list.maxActiveClients != 2 || list.activeCount < 0 || list.activeCount > 2 ||
            list.clients.size() > 100)
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        assign(m_loginDevices, std::optional(list));
    } catch (...) {
        failed = true; // every failure, the broker's included, becomes the notice below
    }
    if (!self)
        co_return;
    // After a revocation the notice already explains more than this one would, so it is left
    // alone.
    if (failed && m_generation == generation && m_phase != Phase::revoked)
        assign(m_noticeKey, QStringLiteral("暂时无法获取登录客户端，请重试。"));
    assign(m_devicesBusy, false);
}

Task<void> DesktopAccountController::revokeLoginDevice(DesktopLoginDevices::Client client)
{
    if (!client.canRevoke || m_devicesBusy)
        co_return;
    // Signing this computer out goes through logout(), which also clears the local session; a
    // plain revocation would leave its tokens stored here.
    if (client.isCurrent) {
        Task<void> signingOut = logout();
        co_await std::move(signingOut);
        co_return;
    }
    QPointer<DesktopAccountController> self(this);
    const quint64 generation = m_generation;
    const quint64 accountGeneration = m_accountGeneration;
    HttpsRequest request;
    request.method = "POST";
    request.url = serviceUrl(QStringLiteral("/api/v1/login-devices/revoke"));
    request.timeout = 60;
    request.headers.emplaceBack("Content-Type", "application/json");
    // Built as a JSON object, so characters in the ID that need escaping cannot break the body.
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("clientId"), client.id}})
                       .toJson(QJsonDocument::Compact);
    bool failed = false;
    try {
        Task<HttpsReply> sending = authenticatedRequest(std::move(request));
        const HttpsReply reply = co_await std::move(sending);
        if (!self || !stillCurrent(generation, accountGeneration))
            co_return;
        // Any status from 200 to 299 counts, such as a 204 without a body, since the reply's
        // content is not used.
        if (reply.status < 200 || reply.status > 299)
            throw DesktopAuthFailure(QStringLiteral("AUTH_UNAVAILABLE"), reply.status);
    } catch (...) {
        failed = true; // every failure, the broker's included, becomes the notice below
    }
    if (!self)
        co_return;
    if (failed) {
        if (m_generation == generation && m_phase != Phase::revoked)
            assign(m_noticeKey, QStringLiteral("退出客户端失败，请重试。"));
        co_return;
    }
    // The list is read again from the service instead of being edited here, so the counts and the
    // remaining clients agree with it.
    Task<void> reloading = loadLoginDevices();
    co_await std::move(reloading);
}

// Builds the address from language and page: Chinese with "/membership" gives "/zh/membership".
// False when the browser could not be opened.
bool DesktopAccountController::openPage(InterfaceLanguage language, const QString &page)
{
    const QString locale = language == InterfaceLanguage::simplifiedChinese ? QStringLiteral("zh")
                                                                            : QStringLiteral("en");
    return m_openBrowser(serviceUrl(u'/' + locale + page));
}

void DesktopAccountController::openMembership(InterfaceLanguage language)
{
    if (!openPage(language, QStringLiteral("/membership")))
        assign(m_noticeKey, QStringLiteral("无法打开默认浏览器，请重试。"));
}

void DesktopAccountController::openDevices(InterfaceLanguage language)
{
    // The failure is shown in the clean-up notice, not in the general one that openMembership()
    // uses.
    if (!openPage(language, QStringLiteral("/account")))
        assign(m_cleanupNoticeKey, QStringLiteral("无法打开默认浏览器，请重试。"));
}

// Returns a text key, not the shown text; membershipTitle() localizes it. A word not listed here
// gets a neutral "to be confirmed" text, so a new status of the service does not read as active or
// ended.
QString DesktopAccountController::subscriptionStatus(const QString &word)
{
    if (word == u"active")
        return QStringLiteral("有效");
    if (word == u"trialing")
        return QStringLiteral("试用中");
    if (word == u"past_due" || word == u"unpaid")
        return QStringLiteral("待处理付款");
    if (word == u"canceled" || word == u"incomplete_expired")
        return QStringLiteral("已结束");
    if (word == u"paused")
        return QStringLiteral("已暂停");
    if (word == u"incomplete")
        return QStringLiteral("付款待确认");
    return QStringLiteral("状态待确认");
}

// The membership if it may be shown now, else null: not while the summary is loading and not in
// `unavailable`, even though an identity may still be held. The pointer leads into `m_identity`
// and is good only until that is replaced, so it must not be kept across a co_await.
const DesktopMembership *DesktopAccountController::shownMembership() const
{
    if (m_phase != Phase::signedIn || m_summaryBusy || !m_identity ||
        m_identity->membership.status != u"ready" || !m_identity->membership.data)
        return nullptr;
    return &*m_identity->membership.data;
}

// The first kind that applies wins: development, experience, subscription, then the online test.
// An experience is thus shown as such even when a subscription is present too. A subscription to
// "pro" with the word "active" reads "Pro · " and the localized status, and an unknown plan gets
// the general word for a member.
QString DesktopAccountController::membershipTitle(InterfaceLanguage language) const
{
    const DesktopMembership *membership = shownMembership();
    if (!membership)
        return localized(language, QStringLiteral("暂时无法获取会员信息"));
    if (membership->developmentMembership)
        return localized(language, QStringLiteral("开发权益"));
    if (membership->experience || (membership->plan && membership->plan->kind == u"experience"))
        return localized(language, QStringLiteral("体验权益"));
    if (membership->subscription) {
        const std::optional<QString> planId =
            membership->plan ? membership->plan->planId : std::nullopt;
        QString plan;
        if (planId == u"basic")
            plan = QStringLiteral("Basic");
        else if (planId == u"pro")
            plan = QStringLiteral("Pro");
        else if (planId == u"max")
            plan = QStringLiteral("Max");
        else
            plan = localized(language, QStringLiteral("会员"));
        return plan + QStringLiteral(" · ") +
               localized(language, subscriptionStatus(membership->subscription->status));
    }
    if (membership->onlineTestMembership && membership->onlineTestMembership->planId == u"pro") {
        const std::optional<Date> endsAt = Iso8601::parse(membership->onlineTestMembership->endsAt);
        // A test membership whose end has passed or cannot be read is treated as none.
        if (endsAt && *endsAt > now())
            return localized(language, QStringLiteral("Pro 测试权益"));
    }
    return localized(language, QStringLiteral("未开通会员"));
}

QString DesktopAccountController::allowance(InterfaceLanguage language) const
{
    const QString unavailable = localized(language, QStringLiteral("暂时无法获取额度"));
    const DesktopMembership *membership = shownMembership();
    if (!membership)
        return unavailable;
    // A membership without a quota is a known answer and gets its own text, apart from a quota
    // that could not be read.
    if (!membership->quota)
        return localized(language, QStringLiteral("暂无可用权益"));
    // Exact decimal arithmetic: the service's millisecond counts are decimal text and a
    // binary double would round a half hour the wrong way now and then.
    const std::optional<QString> hours =
        DecimalText::nonNegativeQuotient(membership->quota->availableMs, 3600000, 1);
    // A count that gives no quotient is shown as unavailable instead of as zero hours. A valid
    // 5400000 ms divided by 3600000 gives 1.5 hours.
    if (!hours)
        return unavailable;
    const QLocale locale(language == InterfaceLanguage::simplifiedChinese
                             ? QStringLiteral("zh_CN")
                             : QStringLiteral("en_US"));
    return text(language, QStringLiteral("剩余 %@ 小时"), {DecimalText::grouped(*hours, locale)});
}

AccountSummary DesktopAccountController::summary(InterfaceLanguage language) const
{
    if (m_simulatedSummary)
        return AccountSummary{localized(language, m_simulatedSummary->name),
                              localized(language, m_simulatedSummary->label),
                              localized(language, m_simulatedSummary->allowance), true};
    const QString product = localized(language, QStringLiteral("Tarvex 账户"));
    AccountSummary summary;
    // An empty name falls through to the e-mail address, and without one the account is shown
    // under the product name.
    if (m_identity && m_identity->user.name && !m_identity->user.name->isEmpty())
        summary.name = *m_identity->user.name;
    else if (m_identity && m_identity->user.email)
        summary.name = *m_identity->user.email;
    else
        summary.name = product;
    summary.label = m_identity ? product : localized(language, statusKey());
    // Outside a settled sign-in the text depends on whether there is anything to wait for: a
    // stored session or an identity says that the allowance is unavailable for now, and without
    // either the user is asked to sign in.
    if (m_phase != Phase::signedIn || m_summaryBusy) {
        summary.allowance = localized(language, m_hasStoredSession || m_identity
                                                    ? QStringLiteral("暂时无法获取额度")
                                                    : QStringLiteral("登录后查看额度"));
    } else {
        summary.allowance = allowance(language);
    }
    summary.isSimulated = false;
    return summary;
}

} // namespace tarvex
