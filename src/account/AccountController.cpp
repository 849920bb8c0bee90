#include "account/AccountController.h"

#include "account/AccountCleanupQueue.h"
#include "account/AccountPhaseTransitions.h"
#include "account/AuthenticatedEndpoints.h"
#include "account/DesktopAuthAPI.h"
#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"
#include "account/DesktopLoginDevicesEnvelope.h"
#include "account/DesktopRefreshInput.h"
#include "account/SecretServiceTokenStore.h"
#include "support/HttpsTransport.h"
#include "support/Iso8601.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/SystemClock.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

#include <algorithm>

namespace tarvex {

namespace {

const QString uncertainNotice =
    QStringLiteral("自动恢复结果无法确认，已尝试撤销旧登录。请重新网页登录。");
const QString membershipUnavailableNotice = QStringLiteral("会员信息暂时不可用，请重试。");

bool isRevocationCode(const QString &code)
{
    return code == u"DEVICE_LIMIT_REPLACED" || code == u"DEVICE_REVOKED" ||
           code == u"CREDENTIAL_REPLACED" || code == u"REFRESH_REUSED";
}

// The failure code a reply names: its "error" member when that is a string, else its "code".
std::optional<QString> replyCode(const QByteArray &body)
{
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

QString AccountController::statusKey(Phase phase)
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

AccountController::AccountController(DesktopAuthConfiguration configuration,
                                     std::shared_ptr<DesktopAuthServing> api,
                                     std::shared_ptr<DesktopTokenStoring> store,
                                     std::optional<AccountSummary> simulatedSummary,
                                     std::function<bool(const QUrl &)> openBrowser,
                                     WallClock wallClock, QObject *parent)
    : AccountController(std::move(configuration), std::move(api), std::move(store),
                        std::move(simulatedSummary), std::move(openBrowser), std::move(wallClock),
                        static_cast<Clock *>(nullptr), parent)
{ }

AccountController::AccountController(DesktopAuthConfiguration configuration,
                                     std::shared_ptr<DesktopAuthServing> api,
                                     std::shared_ptr<DesktopTokenStoring> store,
                                     std::optional<AccountSummary> simulatedSummary,
                                     std::function<bool(const QUrl &)> openBrowser,
                                     WallClock wallClock, Clock &clock, QObject *parent)
    : AccountController(std::move(configuration), std::move(api), std::move(store),
                        std::move(simulatedSummary), std::move(openBrowser), std::move(wallClock),
                        &clock, parent)
{ }

AccountController::AccountController(DesktopAuthConfiguration configuration,
                                     std::shared_ptr<DesktopAuthServing> api,
                                     std::shared_ptr<DesktopTokenStoring> store,
                                     std::optional<AccountSummary> simulatedSummary,
                                     std::function<bool(const QUrl &)> openBrowser,
                                     WallClock wallClock, Clock *clock, QObject *parent)
    : QObject(parent), m_simulatedSummary(std::move(simulatedSummary)),
      m_configuration(std::move(configuration)),
      m_ownClock(api && clock ? nullptr : std::make_unique<SystemClock>()),
      m_ownTransport(api ? nullptr : std::make_unique<HttpsTransport>(*m_ownClock)),
      m_api(api ? std::move(api)
                : std::make_shared<DesktopAuthAPI>(m_configuration, *m_ownTransport)),
      m_store(store ? std::move(store)
                    : std::make_shared<SecretServiceTokenStore>(
                          m_configuration.secretService(),
                          SecretServiceTokenStore::currentDeviceRefreshAccount())),
      m_cleanup(m_api, m_store),
      m_openBrowser(openBrowser ? std::move(openBrowser)
                                : [](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      m_wallClock(std::move(wallClock)), m_clock(clock ? clock : m_ownClock.get()),
      m_recordReplyLimit(AuthenticatedEndpoints::unknownRecordReplyLimit), m_jobs(mainExecutor()),
      m_operation(mainExecutor()), m_account(mainExecutor())
{
    connect(&m_cleanup, &AccountCleanupQueue::changed, this, &AccountController::changed);
}

// The scopes end every job still running (the expiry sleep among them, which may sleep on the
// controller's own clock); a job that resumes later finds its stamps no longer current.
AccountController::~AccountController() = default;

bool AccountController::isWaiting() const
{
    return m_phase == Phase::openingBrowser || m_phase == Phase::waiting ||
           m_phase == Phase::exchanging || m_phase == Phase::activating;
}

bool AccountController::canLogin() const
{
    return !isSimulated() && !isWaiting() && m_phase != Phase::restoring &&
           m_phase != Phase::signedIn && !m_summaryBusy && !m_cleanup.localBlocked();
}

bool AccountController::canRetry() const
{
    return !isWaiting() && m_phase != Phase::restoring && !m_summaryBusy &&
           !m_cleanup.localBlocked();
}

bool AccountController::isQuiescentForUpdate() const
{
    return !isWaiting() && m_phase != Phase::restoring && !m_summaryBusy && !m_devicesBusy &&
           !m_cleanup.isBusy() && !m_refreshTask.isValid();
}

// Who is signed in, not how the last call went: a refresh that never reached the service, or
// that the service asked to slow down, leaves the sign-in (identity, tokens and generation) as
// it was with the phase `unavailable`, and a lesson must not end over it. Every way a sign-in
// really ends clears the identity.
bool AccountController::isSignedIn() const
{
    return !m_cleanup.localBlocked() &&
           (m_phase == Phase::signedIn || (m_phase == Phase::unavailable && m_identity));
}

void AccountController::resumeSignedIn()
{
    if (m_phase != Phase::unavailable || !m_identity || m_cleanup.localBlocked())
        return;
    setPhase(Phase::signedIn);
    assign(m_noticeKey, m_identity->membership.status == u"unavailable"
                            ? std::optional(membershipUnavailableNotice)
                            : std::nullopt);
}

void AccountController::setPhase(Phase phase)
{
    // A change the table does not list is a fault in this class, not a state to recover from.
    Q_ASSERT_X(
        phase == m_phase || isAllowedAccountPhaseTransition(m_phase, phase), "setPhase",
        qPrintable(QStringLiteral("%1 -> %2")
                       .arg(QLatin1String(QMetaEnum::fromType<Phase>().valueToKey(int(m_phase))),
                            QLatin1String(QMetaEnum::fromType<Phase>().valueToKey(int(phase))))));
    assign(m_phase, phase);
}

void AccountController::supersede()
{
    m_operation.advance();
    advanceAccount();
}

void AccountController::advanceAccount()
{
    m_account.advance();
    emit changed();
}

void AccountController::forgetRefresh()
{
    m_refreshTask = JobHandle<void>();
}

void AccountController::invalidateIdentity()
{
    if (onIdentityInvalidated)
        onIdentityInvalidated();
}

Date AccountController::now() const
{
    return Date::fromDateTime(m_wallClock.now()).value_or(Date());
}

void AccountController::setRecordSnapshotLimit(qint64 snapshotBytes)
{
    // The service's word lifts the cap on a reply held in memory; a huge announcement must not
    // lift it without bound, nor overflow the sum.
    m_recordReplyLimit =
        std::clamp<qint64>(snapshotBytes, 0, AuthenticatedEndpoints::maximumRecordSnapshotBytes) +
        AuthenticatedEndpoints::recordEnvelopeRoom;
}

bool AccountController::canReopenBrowser() const
{
    return m_attempt && m_attempt->url && m_phase == Phase::waiting;
}

// -- Browser sign-in -------------------------------------------------------------------------

void AccountController::cancelExpiry()
{
    m_expiryTask.cancel();
    m_expiryTask = JobHandle<void>();
}

Task<void> AccountController::cancelRequest(Attempt attempt)
{
    if (!attempt.requestID)
        co_return;
    Task<void> cancelling = m_cleanup.perform(
        DesktopCancelInput{*attempt.requestID, m_configuration.clientID(), attempt.verifier});
    co_await std::move(cancelling);
}

Task<void> AccountController::login(InterfaceLanguage language)
{
    if (!canStartOperation() || !canLogin())
        co_return;
    supersede();
    invalidateIdentity();
    forgetRefresh();
    const AsyncScope::Stamp operation = m_operation.stamp();
    assign(m_identity, std::nullopt);
    assign(m_access, std::nullopt);
    assign(m_noticeKey, std::nullopt);
    assign(m_callbackNoticeKey, std::nullopt);
    setPhase(Phase::openingBrowser);
    emit changed();

    Task<void> retiring = retireStoredSession(operation);
    co_await std::move(retiring);
    if (!operation.isCurrent())
        co_return;
    if (m_cleanup.localBlocked()) {
        setPhase(Phase::unavailable);
        co_return;
    }

    const AsyncScope::Stamp alive = m_jobs.stamp();
    Task<Outcome<void>> beginning = attempt(beginAttempt(operation, language));
    const Outcome<void> begun = co_await std::move(beginning);
    if (!begun.failed() || !alive.isCurrent())
        co_return;
    Task<void> failing = loginFailed(operation, begun.error());
    co_await std::move(failing);
}

Task<void> AccountController::beginAttempt(AsyncScope::Stamp operation, InterfaceLanguage language)
{
    Attempt pending;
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
    input.codeChallenge = DesktopAuthValue::challenge(pending.verifier);
    input.locale = pending.locale;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    Task<DesktopStartResult> starting = m_api->start(std::move(input));
    const DesktopStartResult reply = co_await std::move(starting);
    if (!alive.isCurrent())
        co_return;
    if (!DesktopAuthValue::isUUID(reply.requestId))
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    pending.requestID = reply.requestId;
    if (!operation.isCurrent()) {
        // The user moved on while the service registered the request; it is withdrawn and
        // nothing here changes.
        Task<void> cancelling = cancelRequest(pending);
        co_await std::move(cancelling);
        co_return;
    }
    assign(m_attempt, std::optional(pending));

    const Date current = now();
    const std::optional<Date> expiresAt = Iso8601::parse(reply.expiresAt);
    if (!expiresAt || !(*expiresAt > current) || expiresAt->secondsSince(current) > 610)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    const QUrl url = m_configuration.authorizationURL(reply, pending.locale);

    pending.expiresAt = *expiresAt;
    pending.url = url;
    assign(m_attempt, std::optional(pending));
    setPhase(Phase::waiting);
    startExpiry(pending);
    reopenBrowser();
}

Task<void> AccountController::loginFailed(AsyncScope::Stamp operation, std::exception_ptr error)
{
    if (!operation.isCurrent())
        co_return;
    if (m_attempt && m_attempt->requestID) {
        Task<void> cancelling = cancelRequest(*m_attempt);
        co_await std::move(cancelling);
        if (!operation.isCurrent())
            co_return;
    }
    assign(m_attempt, std::nullopt);
    cancelExpiry();
    setPhase(Phase::unavailable);
    show(error);
}

void AccountController::reopenBrowser()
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

void AccountController::cancelLogin(bool expired)
{
    if (!isWaiting())
        return;
    const std::optional<Attempt> copied = m_attempt;
    supersede();
    assign(m_attempt, std::nullopt);
    cancelExpiry();
    // Tokens already handed out but not yet admitted must not outlive the cancelled sign-in.
    if (m_pendingActivation)
        blockAndClear();
    setPhase(expired ? Phase::expired : Phase::cancelled);
    assign(m_noticeKey, expired ? QStringLiteral("登录请求已过期，请重新登录。")
                                : QStringLiteral("登录请求已取消。"));
    if (copied && copied->requestID) {
        const Attempt withdrawn = *copied;
        m_jobs.spawn([this, withdrawn]() -> Task<void> {
            Task<void> cancelling = cancelRequest(withdrawn);
            co_await std::move(cancelling);
        });
    }
}

void AccountController::startExpiry(const Attempt &attempt)
{
    cancelExpiry();
    if (!attempt.expiresAt)
        return;
    const double delay = std::max(0.0, attempt.expiresAt->secondsSince(now()));
    const AsyncScope::Stamp operation = m_operation.stamp();
    m_expiryTask = m_operation.spawn([this, operation, delay]() -> Task<void> {
        try {
            co_await m_clock->sleep(delay);
        } catch (const CancellationError &) {
            co_return; // the attempt ended first
        }
        if (!operation.isCurrent() || !m_attempt)
            co_return;
        cancelLogin(true);
    });
}

bool AccountController::handleCallback(const QString &url)
{
    if (!canStartOperation())
        return false;
    const std::optional<DesktopAuthCallback> callback =
        isSimulated() ? std::nullopt : m_configuration.callback(url);
    const bool matches = callback && m_attempt && m_phase == Phase::waiting &&
                         m_attempt->operation == m_operation.epoch() &&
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
    cancelExpiry();
    const Attempt accepted = *m_attempt;
    const QString code = callback->code;
    const AsyncScope::Stamp operation = m_operation.stamp();
    m_jobs.spawn([this, accepted, code, operation]() -> Task<void> {
        Task<void> exchanging = exchange(accepted, code, operation);
        co_await std::move(exchanging);
    });
    return true;
}

Task<void> AccountController::exchange(Attempt attempt, QString code, AsyncScope::Stamp operation)
{
    if (!attempt.requestID)
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    Task<Outcome<DesktopTokenResult>> exchanging =
        tarvex::attempt(requestTokens(attempt, std::move(code)));
    Outcome<DesktopTokenResult> exchanged = co_await std::move(exchanging);
    if (!alive.isCurrent())
        co_return;
    if (exchanged.failed()) {
        // Whether the service issued tokens is unknown: the request is withdrawn either way.
        Task<void> cancelling = cancelRequest(attempt);
        co_await std::move(cancelling);
        if (!operation.isCurrent())
            co_return;
        const std::optional<DesktopAuthFailure> failure = authFailure(exchanged.error());
        assign(m_attempt, std::nullopt);
        setPhase(Phase::unavailable);
        assign(m_noticeKey, failure && failure->requiresLogin()
                                ? failure->messageKey()
                                : QStringLiteral("登录结果无法确认，已尝试撤销。请重新登录。"));
        co_return;
    }
    if (!operation.isCurrent() || m_phase != Phase::exchanging) {
        Task<void> cancelling = cancelRequest(attempt);
        co_await std::move(cancelling);
        co_return;
    }
    DesktopTokenResult reply = std::move(exchanged.value());

    if (const std::exception_ptr error = storeExchanged(reply)) {
        blockAndClear();
        Task<void> cancelling = cancelRequest(attempt);
        co_await std::move(cancelling);
        if (!operation.isCurrent())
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
    assign(m_pendingActivation, std::optional(reply));
    setPhase(Phase::activating);
    Task<Outcome<void>> activating = tarvex::attempt(finishActivation(operation, false));
    const Outcome<void> admitted = co_await std::move(activating);
    if (!alive.isCurrent())
        co_return;
    if (admitted.failed()) {
        if (!operation.isCurrent())
            co_return;
        const std::optional<DesktopAuthFailure> failure = authFailure(admitted.error());
        if (failure && failure->requiresLogin()) {
            blockAndClear();
            setPhase(Phase::revoked);
        } else {
            // The pending admission stays stored, so a later retry resumes it.
            setPhase(Phase::unavailable);
        }
        show(admitted.error());
        co_return;
    }
    assign(m_attempt, std::nullopt);
    Task<void> loading = loadIdentity(operation);
    co_await std::move(loading);
}

Task<DesktopTokenResult> AccountController::requestTokens(Attempt attempt, QString code)
{
    DesktopExchangeInput input;
    input.installationSecret = m_store->installationSecret();
    input.requestId = *attempt.requestID;
    input.clientId = m_configuration.clientID();
    input.redirectUri = m_configuration.redirectURI();
    input.code = std::move(code);
    input.codeVerifier = attempt.verifier;
    Task<DesktopTokenResult> exchanging = m_api->exchange(std::move(input));
    co_return co_await std::move(exchanging);
}

std::exception_ptr AccountController::storeExchanged(const DesktopTokenResult &reply)
{
    try {
        reply.validate(m_wallClock);
        if (reply.activationRequired != true)
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        const Date current = now();
        const std::optional<Date> activationExpiresAt =
            reply.activationExpiresAt ? Iso8601::parse(*reply.activationExpiresAt) : std::nullopt;
        if (!activationExpiresAt || !(*activationExpiresAt > current) ||
            activationExpiresAt->secondsSince(current) > 610)
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        m_store->writePending(reply);
        m_store->write(reply.refreshToken);
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// -- Admission and identity ------------------------------------------------------------------

void AccountController::checkActivation(const AsyncScope::Stamp &operation,
                                        const QString &status) const
{
    if (!operation.isCurrent() || m_cleanup.localBlocked() || !m_pendingActivation)
        throw CancellationError();
    if (status != u"active")
        throw DesktopAuthFailure(DesktopAuthFailure::transport);
}

Task<void> AccountController::finishActivation(AsyncScope::Stamp operation, bool queryFirst)
{
    const std::optional<DesktopTokenResult> pending = m_pendingActivation;
    const std::optional<Date> activationExpiresAt =
        pending && pending->activationExpiresAt ? Iso8601::parse(*pending->activationExpiresAt)
                                                : std::nullopt;
    if (!activationExpiresAt || !(*activationExpiresAt > now())) {
        blockAndClear();
        throw DesktopAuthFailure(QStringLiteral("REQUEST_EXPIRED"), 410);
    }
    const AsyncScope::Stamp alive = m_jobs.stamp();
    setPhase(Phase::activating);
    const QString token = pending->accessToken;

    if (queryFirst) {
        Task<DesktopActivationResult> querying = m_api->activation(token, false);
        DesktopActivationResult result = co_await std::move(querying);
        if (!alive.isCurrent())
            throw CancellationError();
        if (result.status == u"pending") {
            Task<DesktopActivationResult> committing = m_api->activation(token, true);
            result = co_await std::move(committing);
            if (!alive.isCurrent())
                throw CancellationError();
        } else if (result.status != u"active") {
            throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
        }
        checkActivation(operation, result.status);
    } else {
        Task<Outcome<DesktopActivationResult>> committing = attempt(m_api->activation(token, true));
        Outcome<DesktopActivationResult> committed = co_await std::move(committing);
        if (!alive.isCurrent())
            throw CancellationError();
        if (committed.failed()) {
            // The commit may have landed even though its reply was lost: ask before giving up,
            // unless the service has already said that this sign-in is over.
            const std::optional<DesktopAuthFailure> failure = authFailure(committed.error());
            if (!failure ||
                (failure->value() == DesktopAuthFailure::server && failure->requiresLogin()))
                std::rethrow_exception(committed.error());
            Task<DesktopActivationResult> querying = m_api->activation(token, false);
            committed.setValue(co_await std::move(querying));
            if (!alive.isCurrent())
                throw CancellationError();
        }
        checkActivation(operation, committed.value().status);
    }

    // Only an item altered outside the application could hold an unreadable expiry.
    const std::optional<Date> accessExpiresAt = Iso8601::parse(pending->accessExpiresAt);
    if (!accessExpiresAt)
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);
    m_store->deletePending();
    assign(m_pendingActivation, std::nullopt);
    assign(m_attempt, std::nullopt);
    assign(m_access, std::optional(Access{token, *accessExpiresAt, pending->sessionId}));
    setPhase(Phase::restoring);
}

bool AccountController::acceptsIdentity(const DesktopMeResult &me) const
{
    const QString &membership = me.membership.status;
    return me.device.id == m_access->sessionID && me.device.status == u"active" &&
           ((membership == u"ready" && me.membership.data) || membership == u"unavailable");
}

Task<void> AccountController::loadIdentity(AsyncScope::Stamp operation)
{
    if (m_cleanup.localBlocked() || m_pendingActivation)
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    assign(m_summaryBusy, true);
    Task<Outcome<void>> fetching = attempt(fetchIdentity(operation));
    const Outcome<void> fetched = co_await std::move(fetching);
    if (!alive.isCurrent())
        co_return;
    if (fetched.failed()) {
        Task<void> failing = identityFailed(operation, fetched.error());
        co_await std::move(failing);
        if (!alive.isCurrent())
            co_return;
    }
    // An operation that moved on belongs to whoever moved it, and so does the flag.
    if (operation.isCurrent())
        assign(m_summaryBusy, false);
}

Task<void> AccountController::fetchIdentity(AsyncScope::Stamp operation)
{
    if (!m_access || m_access->expiresAt.secondsSince(now()) <= 30) {
        co_await refreshCredentials();
        if (!operation.isCurrent() || !m_access)
            co_return;
    }
    const AsyncScope::Stamp alive = m_jobs.stamp();
    DesktopMeResult me;
    for (bool first = true;; first = false) {
        Task<Outcome<DesktopMeResult>> asking = attempt(m_api->me(m_access->token));
        Outcome<DesktopMeResult> asked = co_await std::move(asking);
        if (!alive.isCurrent())
            co_return;
        if (!asked.failed()) {
            me = std::move(asked.value());
            break;
        }
        // An expired access token earns one refresh; a revoked device does not.
        const std::optional<DesktopAuthFailure> failure = authFailure(asked.error());
        if (!first || !failure || !failure->requiresLogin() || isRevocationCode(failure->code()))
            std::rethrow_exception(asked.error());
        co_await refreshCredentials();
        if (!operation.isCurrent() || !m_access)
            co_return;
    }
    if (!operation.isCurrent() || !m_access)
        co_return;
    if (!acceptsIdentity(me))
        throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse);

    const bool hadIdentity = m_identity.has_value();
    const bool sameUser = hadIdentity && m_identity->user.id == me.user.id;
    if (hadIdentity && !sameUser) {
        advanceAccount();
        invalidateIdentity();
    }
    const bool membershipUnavailable = me.membership.status == u"unavailable";
    assign(m_identity, std::optional(std::move(me)));
    setPhase(Phase::signedIn);
    assign(m_noticeKey, std::nullopt);
    if (!sameUser && onIdentityRestored)
        onIdentityRestored();
    if (membershipUnavailable)
        assign(m_noticeKey, membershipUnavailableNotice);
    co_await loadLoginDevices();
}

Task<void> AccountController::identityFailed(AsyncScope::Stamp operation, std::exception_ptr error)
{
    if (!operation.isCurrent())
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    if (failure && failure->requiresLogin()) {
        const std::optional<QString> stored = readableStoredToken();
        blockAndClear();
        assign(m_identity, std::nullopt);
        setPhase(Phase::revoked);
        if (stored) {
            Task<void> retiring = m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{*stored});
            co_await std::move(retiring);
            if (!alive.isCurrent())
                co_return;
        }
    } else {
        setPhase(Phase::unavailable);
    }
    if (operation.isCurrent())
        show(error);
}

std::optional<QString> AccountController::readableStoredToken() const
{
    try {
        return m_store->read();
    } catch (const DesktopAuthFailure &) {
        return std::nullopt; // an unreadable token is as good as none: its family cannot be named
    }
}

Task<void> AccountController::retry()
{
    if (!canStartOperation() || !canRetry() || isSimulated())
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp operation = m_operation.stamp();
    assign(m_noticeKey, std::nullopt);
    Task<Outcome<bool>> resuming = attempt(resumeStored(operation));
    const Outcome<bool> resumed = co_await std::move(resuming);
    if (!alive.isCurrent())
        co_return;
    if (resumed.failed()) {
        if (operation.isCurrent())
            show(resumed.error());
        co_return;
    }
    if (!resumed.value() || !operation.isCurrent())
        co_return;
    Task<void> loading = loadIdentity(operation);
    co_await std::move(loading);
}

Task<bool> AccountController::resumeStored(AsyncScope::Stamp operation)
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    if (m_pendingActivation) {
        Task<void> activating = finishActivation(operation, true);
        co_await std::move(activating);
        if (!alive.isCurrent())
            co_return false;
    }
    if (m_access)
        co_return true;
    if (std::optional<DesktopTokenResult> pending = m_store->readPending()) {
        assign(m_pendingActivation, std::move(pending));
        assign(m_hasStoredSession, true);
        setPhase(Phase::activating);
        Task<void> activating = finishActivation(operation, true);
        co_await std::move(activating);
    } else if (m_store->read()) {
        assign(m_hasStoredSession, true);
        setPhase(Phase::restoring);
        co_await refreshCredentials();
    } else {
        setPhase(Phase::signedOut);
        assign(m_hasStoredSession, false);
        co_return false;
    }
    co_return true;
}

Task<void> AccountController::restoreOnce()
{
    if (!canStartOperation() || m_didRestore || isSimulated())
        co_return;
    m_didRestore = true;
    co_await retry();
}

// -- Token refresh and session end ----------------------------------------------------------

Task<void> AccountController::refreshCredentials()
{
    if (m_refreshTask.isValid()) {
        const JobHandle<void> joined = m_refreshTask;
        co_await joined.value();
        co_return;
    }
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp operation = m_operation.stamp();
    // Its callers wait on the job's value, so a caller's cancellation never ends the refresh for
    // the others; only blockAndClear cancels the job itself.
    const JobHandle<void> refresh = m_jobs.spawn([this, operation]() -> Task<void> {
        Task<void> refreshing = performRefresh(operation);
        co_await std::move(refreshing);
    });
    m_refreshTask = refresh;
    emit changed();
    Task<Outcome<void>> joining = attempt(refresh.value());
    const Outcome<void> refreshed = co_await std::move(joining);
    if (alive.isCurrent() && m_refreshTask == refresh) {
        forgetRefresh();
        emit changed();
    }
    refreshed.get();
}

Task<void> AccountController::performRefresh(AsyncScope::Stamp operation)
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp account = m_account.stamp();
    if (m_pendingActivation)
        throw DesktopAuthFailure(QStringLiteral("LOGIN_ACTIVATION_REQUIRED"), 409);
    if (m_cleanup.localBlocked())
        throw authRequired();
    const std::optional<QString> stored = m_store->read();
    if (!stored)
        throw authRequired();

    Task<Outcome<void>> exchanging = attempt(exchangeRefreshToken(*stored, operation, account));
    const Outcome<void> refreshed = co_await std::move(exchanging);
    if (!refreshed.failed())
        co_return;
    if (!alive.isCurrent())
        std::rethrow_exception(refreshed.error());
    Task<void> policy = refreshFailed(operation, stored, refreshed.error());
    co_await std::move(policy);
}

Task<void> AccountController::exchangeRefreshToken(QString stored, AsyncScope::Stamp operation,
                                                   AsyncScope::Stamp account)
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    Task<Outcome<DesktopTokenResult>> refreshing =
        attempt(m_api->refresh(DesktopRefreshInput{std::move(stored)}));
    Outcome<DesktopTokenResult> refreshed = co_await std::move(refreshing);
    if (refreshed.failed()) {
        try {
            std::rethrow_exception(refreshed.error());
        } catch (const CancellationError &) {
            // Only blockAndClear cancels a refresh; the aborted exchange is a broken connection.
            throw DesktopAuthFailure(DesktopAuthFailure::transport);
        }
    }
    if (!alive.isCurrent())
        co_return;
    DesktopTokenResult &result = refreshed.value();
    if (!operation.isCurrent() || !account.isCurrent() || m_cleanup.localBlocked()) {
        Task<void> retiring =
            m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{result.refreshToken});
        co_await std::move(retiring);
        throw DesktopAuthFailure(QStringLiteral("REQUEST_CANCELLED"), 409);
    }
    result.validate(m_wallClock);
    if (const std::exception_ptr writeFailure = storeRefreshToken(result.refreshToken)) {
        blockAndClear();
        Task<void> retiring =
            m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{result.refreshToken});
        co_await std::move(retiring);
        std::rethrow_exception(writeFailure);
    }
    const std::optional<Date> expiresAt = Iso8601::parse(result.accessExpiresAt);
    assign(m_access, Access{result.accessToken, expiresAt.value_or(Date()), result.sessionId});
    assign(m_hasStoredSession, true);
    // The service answered again: a sign-in kept through a brief failure is whole once more.
    resumeSignedIn();
}

std::exception_ptr AccountController::storeRefreshToken(const QString &token)
{
    try {
        m_store->write(token);
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

Task<void> AccountController::refreshFailed(AsyncScope::Stamp operation,
                                            std::optional<QString> storedToken,
                                            std::exception_ptr error)
{
    if (!operation.isCurrent())
        std::rethrow_exception(error);
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    const bool keepsSignIn =
        failure && (failure->value() == DesktopAuthFailure::transportBeforeSubmission ||
                    (failure->value() == DesktopAuthFailure::server &&
                     failure->code() == u"AUTH_RATE_LIMITED" && failure->status() == 429));
    if (keepsSignIn) {
        setPhase(Phase::unavailable);
        std::rethrow_exception(error);
    }
    if (failure && failure->requiresLogin()) {
        blockAndClear();
        setPhase(Phase::revoked);
        if (storedToken) {
            Task<void> retiring =
                m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{*storedToken});
            co_await std::move(retiring);
        }
        std::rethrow_exception(error);
    }
    blockAndClear();
    if (storedToken) {
        Task<void> retiring = m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{*storedToken});
        co_await std::move(retiring);
    }
    if (operation.isCurrent())
        assign(m_noticeKey, uncertainNotice);
    std::rethrow_exception(error);
}

void AccountController::blockAndClear()
{
    advanceAccount();
    const JobHandle<void> refresh = m_refreshTask;
    forgetRefresh();
    refresh.cancel();
    invalidateIdentity();
    assign(m_access, std::nullopt);
    assign(m_identity, std::nullopt);
    assign(m_pendingActivation, std::nullopt);
    assign(m_loginDevices, std::nullopt);
    assign(m_hasStoredSession, false);
    m_cleanup.clearStored();
}

void AccountController::show(std::exception_ptr error)
{
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    if (failure && failure->value() == DesktopAuthFailure::server &&
        isRevocationCode(failure->code()))
        assign(m_noticeKey, failure->messageKey());
    if (!m_noticeKey)
        assign(m_noticeKey, failure ? failure->messageKey()
                                    : QStringLiteral("账户服务暂时不可用，请稍后重试。"));
    if (m_phase != Phase::unavailable && m_phase != Phase::revoked)
        setPhase(Phase::unavailable);
}

Task<void> AccountController::logout()
{
    if (isSimulated())
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const std::optional<Attempt> open = m_attempt;
    supersede();
    invalidateIdentity();
    // A refresh in flight runs on, finds its operation superseded and logs its fresh family out.
    forgetRefresh();
    assign(m_attempt, std::nullopt);
    cancelExpiry();
    assign(m_access, std::nullopt);
    assign(m_identity, std::nullopt);
    assign(m_summaryBusy, false);
    setPhase(Phase::signedOut);
    assign(m_noticeKey, std::nullopt);
    assign(m_callbackNoticeKey, std::nullopt);
    emit changed();
    Task<void> retiring = retireStoredSession(m_operation.stamp());
    co_await std::move(retiring);
    // An open browser sign-in is withdrawn at the service too, so its page cannot finish it.
    if (!alive.isCurrent() || !open || !open->requestID)
        co_return;
    Task<void> cancelling = cancelRequest(*open);
    co_await std::move(cancelling);
}

Task<void> AccountController::retireStoredSession(AsyncScope::Stamp operation)
{
    std::optional<QString> stored;
    bool readable = true;
    try {
        stored = m_store->read();
    } catch (const DesktopAuthFailure &) {
        readable = false; // its family stays unknown; the notices below say so
    }
    if (!readable) {
        assign(m_noticeKey, QStringLiteral("无法读取钥匙串。请解锁钥匙串后重试。"));
        m_cleanup.markUnknownFamily();
        blockAndClear();
    } else {
        blockAndClear();
        if (stored) {
            const AsyncScope::Stamp alive = m_jobs.stamp();
            Task<void> retiring = m_cleanup.perform(AccountCleanupQueue::FamilyCleanup{*stored});
            co_await std::move(retiring);
            if (!alive.isCurrent())
                co_return;
        }
    }
    if (operation.isCurrent() && m_cleanup.localBlocked())
        assign(m_noticeKey, AccountCleanupQueue::blockedNotice());
}

Task<void> AccountController::retryCleanup()
{
    if (!canStartOperation())
        co_return;
    co_await m_cleanup.retry();
}

// -- Authenticated request broker ------------------------------------------------------------

void AccountController::brokerFailed(const AsyncScope::Stamp &operation, std::exception_ptr error)
{
    const std::optional<DesktopAuthFailure> failure = authFailure(error);
    if (!operation.isCurrent() || !failure || !failure->requiresLogin())
        return;
    blockAndClear();
    setPhase(Phase::revoked);
    show(error);
}

Task<HttpsReply> AccountController::authenticatedRequest(HttpsRequest request)
{
    if (request.method.isEmpty())
        request.method = "GET";
    const std::optional<qint64> limit = AuthenticatedEndpoints::replyLimit(
        request.url, request.method, m_configuration.origin(), m_recordReplyLimit);
    if (!limit || isSimulated() || m_cleanup.localBlocked() || !m_identity)
        throw authRequired();
    request.replyLimit = *limit;

    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp operation = m_operation.stamp();
    Task<Outcome<HttpsReply>> sending =
        attempt(sendAuthenticated(std::move(request), m_account.stamp()));
    Outcome<HttpsReply> sent = co_await std::move(sending);
    if (sent.failed() && alive.isCurrent())
        brokerFailed(operation, sent.error());
    co_return sent.take();
}

Task<HttpsReply> AccountController::sendAuthenticated(HttpsRequest request,
                                                      AsyncScope::Stamp account)
{
    if (!m_access || m_access->expiresAt.secondsSince2001 - now().secondsSince2001 <= 30)
        co_await refreshCredentials();
    // The account a request was made for, still signed in: otherwise its reply is dropped.
    const auto stillWanted = [&] {
        return account.isCurrent() && m_identity && !m_cleanup.localBlocked();
    };
    for (bool mayRetry = true;; mayRetry = false) {
        if (!stillWanted() || !m_access)
            throw CancellationError();
        HttpsRequest outgoing = request;
        outgoing.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
            const QByteArray name = header.first.toLower();
            return name == "authorization" || name == "cookie" || name == "origin" ||
                   name == "accept";
        });
        outgoing.headers.emplaceBack("Authorization", "Bearer " + m_access->token.toUtf8());
        outgoing.headers.emplaceBack("Accept", "application/json");
        Task<HttpsReply> sending = m_api->authenticated(std::move(outgoing));
        HttpsReply reply = co_await std::move(sending);
        if (!stillWanted())
            throw CancellationError();
        const std::optional<QString> code = replyCode(reply.body);
        if (code && isRevocationCode(*code))
            throw DesktopAuthFailure(*code, reply.status);
        if (reply.status != 401)
            co_return reply;
        if (!mayRetry)
            throw authRequired();
        co_await refreshCredentials();
    }
}

// -- Login clients ---------------------------------------------------------------------------

QUrl AccountController::serviceUrl(const QString &path) const
{
    QUrl url = m_configuration.origin();
    url.setPath(path);
    return url;
}

Task<void> AccountController::loadLoginDevices()
{
    if (!m_identity || m_devicesBusy)
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp operation = m_operation.stamp();
    const AsyncScope::Stamp account = m_account.stamp();
    assign(m_devicesBusy, true);
    HttpsRequest request;
    request.url = serviceUrl(QStringLiteral("/api/v1/login-devices"));
    request.timeout = 60;
    Task<Outcome<HttpsReply>> sending = attempt(authenticatedRequest(std::move(request)));
    const Outcome<HttpsReply> sent = co_await std::move(sending);
    if (!alive.isCurrent())
        co_return;
    // Every failure, the broker's included, becomes the notice below.
    bool failed = sent.failed();
    std::optional<DesktopLoginDevicesEnvelope> envelope;
    if (!failed) {
        try {
            if (sent.value().status != 200)
                throw DesktopAuthFailure(QStringLiteral("AUTH_UNAVAILABLE"), sent.value().status);
            envelope = DesktopAuthDocument::read<DesktopLoginDevicesEnvelope>(sent.value().body);
        } catch (...) {
            failed = true;
        }
    }
    if (!failed) {
        if (!account.isCurrent() || !m_identity) {
            assign(m_devicesBusy, false);
            co_return;
        }
        const DesktopLoginDevices &list = envelope->data;
        failed = list.maxActiveClients != 2 || list.activeCount < 0 || list.activeCount > 2 ||
                 list.clients.size() > 100;
        if (!failed)
            assign(m_loginDevices, std::optional(list));
    }
    if (failed && operation.isCurrent() && m_phase != Phase::revoked)
        assign(m_noticeKey, QStringLiteral("暂时无法获取登录客户端，请重试。"));
    assign(m_devicesBusy, false);
}

Task<void> AccountController::revokeLoginDevice(DesktopLoginDevices::Client client)
{
    if (!client.canRevoke || m_devicesBusy)
        co_return;
    if (client.isCurrent) {
        co_await logout();
        co_return;
    }
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp operation = m_operation.stamp();
    const AsyncScope::Stamp account = m_account.stamp();
    HttpsRequest request;
    request.method = "POST";
    request.url = serviceUrl(QStringLiteral("/api/v1/login-devices/revoke"));
    request.timeout = 60;
    request.headers.emplaceBack("Content-Type", "application/json");
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("clientId"), client.id}})
                       .toJson(QJsonDocument::Compact);
    Task<Outcome<HttpsReply>> sending = attempt(authenticatedRequest(std::move(request)));
    const Outcome<HttpsReply> sent = co_await std::move(sending);
    if (!alive.isCurrent())
        co_return;
    if (!sent.failed() && !account.isCurrent())
        co_return;
    // Every failure, the broker's included, becomes the notice.
    if (sent.failed() || sent.value().status < 200 || sent.value().status > 299) {
        if (operation.isCurrent() && m_phase != Phase::revoked)
            assign(m_noticeKey, QStringLiteral("退出客户端失败，请重试。"));
        co_return;
    }
    co_await loadLoginDevices();
}

bool AccountController::openPage(InterfaceLanguage language, const QString &page)
{
    const QString locale = language == InterfaceLanguage::simplifiedChinese ? QStringLiteral("zh")
                                                                            : QStringLiteral("en");
    return m_openBrowser(serviceUrl(u'/' + locale + page));
}

void AccountController::openMembership(InterfaceLanguage language)
{
    if (!openPage(language, QStringLiteral("/membership")))
        assign(m_noticeKey, QStringLiteral("无法打开默认浏览器，请重试。"));
}

void AccountController::openDevices(InterfaceLanguage language)
{
    if (!openPage(language, QStringLiteral("/account")))
        m_cleanup.setNoticeKey(QStringLiteral("无法打开默认浏览器，请重试。"));
}

} // namespace tarvex
