#include "account/AccountController.h"

#include "account/AccountPhaseTransitions.h"
#include "account/DesktopAuthAPI.h"
#include "account/DesktopAuthFailure.h"
#include "account/SecretServiceTokenStore.h"
#include "support/HttpsTransport.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"
#include "support/async/SystemClock.h"

#include <QDBusConnection>
#include <QMetaEnum>

namespace tarvex {

namespace {

const QString membershipUnavailableNotice = QStringLiteral("会员信息暂时不可用，请重试。");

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
                                     OpenLink openBrowser, WallClock wallClock, QObject *parent)
    : AccountController(std::move(configuration), std::move(api), std::move(store),
                        std::move(simulatedSummary), std::move(openBrowser), std::move(wallClock),
                        static_cast<Clock *>(nullptr), parent)
{ }

AccountController::AccountController(DesktopAuthConfiguration configuration,
                                     std::shared_ptr<DesktopAuthServing> api,
                                     std::shared_ptr<DesktopTokenStoring> store,
                                     std::optional<AccountSummary> simulatedSummary,
                                     OpenLink openBrowser, WallClock wallClock, Clock &clock,
                                     QObject *parent)
    : AccountController(std::move(configuration), std::move(api), std::move(store),
                        std::move(simulatedSummary), std::move(openBrowser), std::move(wallClock),
                        &clock, parent)
{ }

AccountController::AccountController(DesktopAuthConfiguration configuration,
                                     std::shared_ptr<DesktopAuthServing> api,
                                     std::shared_ptr<DesktopTokenStoring> store,
                                     std::optional<AccountSummary> simulatedSummary,
                                     OpenLink openBrowser, WallClock wallClock, Clock *clock,
                                     QObject *parent)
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
      m_openBrowser(openBrowser
                        ? std::move(openBrowser)
                        : [opener = std::make_shared<LinkOpener>(QDBusConnection::sessionBus())](
                              QUrl url) { return opener->open(std::move(url)); }),
      m_wallClock(std::move(wallClock)), m_clock(clock ? clock : m_ownClock.get()), m_signIn(*this),
      m_admission(*this), m_refresh(*this), m_broker(*this), m_devices(*this),
      m_jobs(mainExecutor()), m_operation(mainExecutor()), m_account(mainExecutor())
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
    return !isWaiting() && m_phase != Phase::restoring && !m_summaryBusy && !m_devices.isBusy() &&
           !m_cleanup.isBusy() && !m_refresh.isRunning();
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

void AccountController::invalidateIdentity()
{
    if (onIdentityInvalidated)
        onIdentityInvalidated();
}

Date AccountController::now() const
{
    return Date::fromDateTime(m_wallClock.now()).value_or(Date());
}

// -- Identity ------------------------------------------------------------------------------

bool AccountController::acceptsIdentity(const DesktopMeResult &me) const
{
    const QString &membership = me.membership.status;
    return me.device.id == m_access->sessionID && me.device.status == u"active" &&
           ((membership == u"ready" && me.membership.data) || membership == u"unavailable");
}

Task<void> AccountController::loadIdentity(AsyncScope::Stamp operation)
{
    if (m_cleanup.localBlocked() || m_admission.isPending())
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
        co_await m_refresh.refresh();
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
        const std::optional<DesktopAuthFailure> failure =
            errorAs<DesktopAuthFailure>(asked.error());
        if (!first || !failure || !failure->requiresLogin() ||
            DesktopAuthFailure::isRevocationCode(failure->code()))
            std::rethrow_exception(asked.error());
        co_await m_refresh.refresh();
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
    co_await m_devices.load();
}

Task<void> AccountController::identityFailed(AsyncScope::Stamp operation, std::exception_ptr error)
{
    if (!operation.isCurrent())
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const std::optional<DesktopAuthFailure> failure = errorAs<DesktopAuthFailure>(error);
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
    if (m_admission.isPending()) {
        Task<void> activating = m_admission.finish(operation, true);
        co_await std::move(activating);
        if (!alive.isCurrent())
            co_return false;
    }
    if (m_access)
        co_return true;
    if (std::optional<DesktopTokenResult> pending = m_store->readPending()) {
        m_admission.setPending(std::move(pending));
        assign(m_hasStoredSession, true);
        setPhase(Phase::activating);
        Task<void> activating = m_admission.finish(operation, true);
        co_await std::move(activating);
    } else if (m_store->read()) {
        assign(m_hasStoredSession, true);
        setPhase(Phase::restoring);
        co_await m_refresh.refresh();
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

// -- Session end -----------------------------------------------------------------------------

void AccountController::blockAndClear()
{
    advanceAccount();
    m_refresh.cancel();
    invalidateIdentity();
    assign(m_access, std::nullopt);
    assign(m_identity, std::nullopt);
    m_admission.setPending(std::nullopt);
    m_devices.clear();
    assign(m_hasStoredSession, false);
    m_cleanup.clearStored();
}

void AccountController::show(std::exception_ptr error)
{
    const std::optional<DesktopAuthFailure> failure = errorAs<DesktopAuthFailure>(error);
    if (failure && failure->value() == DesktopAuthFailure::server &&
        DesktopAuthFailure::isRevocationCode(failure->code()))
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
    const std::optional<BrowserSignIn::Attempt> open = m_signIn.attempt();
    supersede();
    invalidateIdentity();
    // A refresh in flight runs on, finds its operation superseded and logs its fresh family out.
    m_refresh.forget();
    m_signIn.drop();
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
    Task<void> cancelling = m_signIn.withdraw(*open);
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

// -- Service pages ---------------------------------------------------------------------------

QUrl AccountController::serviceUrl(const QString &path) const
{
    QUrl url = m_configuration.origin();
    url.setPath(path);
    return url;
}

void AccountController::openPage(InterfaceLanguage language, const QString &page,
                                 std::function<void()> failed)
{
    const QString locale = language == InterfaceLanguage::simplifiedChinese ? QStringLiteral("zh")
                                                                            : QStringLiteral("en");
    const QUrl url = serviceUrl(u'/' + locale + page);
    const AsyncScope::Stamp operation = m_operation.stamp();
    m_operation.spawn([this, url, operation, failed = std::move(failed)]() -> Task<void> {
        const bool opened = co_await m_openBrowser(url);
        if (!opened && operation.isCurrent())
            failed();
    });
}

void AccountController::openMembership(InterfaceLanguage language)
{
    openPage(language, QStringLiteral("/membership"),
             [this] { assign(m_noticeKey, QStringLiteral("无法打开默认浏览器，请重试。")); });
}

void AccountController::openDevices(InterfaceLanguage language)
{
    openPage(language, QStringLiteral("/account"),
             [this] { m_cleanup.setNoticeKey(QStringLiteral("无法打开默认浏览器，请重试。")); });
}

} // namespace tarvex
