/*
 * Turns what the account's parts report into one phase, one identity and one notice. The
 * constructor binds the parts' signals to the handlers below, while retry() and login() drive the
 * same parts as coroutines that check their stamps after a wait, so that overtaken work stops
 * changing the state. A stored session goes through resumeStored() to the identity load and ends
 * in identityLoaded(). A browser sign-in passes openingBrowser, waiting, exchanging, activating
 * and restoring before signedIn. When a sign-in ends, endHere() clears what is in memory, and the
 * stored items are left to the clean-up queue or to AccountSignOut.
 */
#include "account/AccountController.h"

#include "account/AccountPhaseTransitions.h"
#include "account/DesktopAuthAPI.h"
#include "account/DesktopAuthFailure.h"
#include "account/SecretServiceTokenStore.h"
#include "support/HttpsTransport.h"
#include "support/Iso8601.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"
#include "support/async/SystemClock.h"

#include <QDBusConnection>
#include <QMetaEnum>

namespace tarvex {

namespace {

// Used by identityLoaded() and resumeSignedIn(), so a sign-in that recovers from a failure says
// the same as one freshly loaded.
const QString membershipUnavailableNotice = QStringLiteral("会员信息暂时不可用，请重试。");

} // namespace

// Members are built in the order the header declares them, not as listed here: the own clock and
// transport test `api` before m_api moves it away, and the parts may only bind their references to
// the three scopes, which are built last. The own clock is left out only when both `api` and
// `clock` are given. With a clock but no `api`, the transport runs on the controller's own clock
// while m_clock is the given one.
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
      m_openBrowser(openBrowser
                        ? std::move(openBrowser)
                        : [opener = std::make_shared<LinkOpener>(QDBusConnection::sessionBus())](
                              QUrl url) { return opener->open(std::move(url)); }),
      m_wallClock(std::move(wallClock)), m_clock(clock ? clock : m_ownClock.get()),
      m_cleanup(m_api, m_store), m_admission(m_api, m_store, m_cleanup, m_wallClock, m_jobs),
      m_refresh(m_api, m_store, m_cleanup, m_admission, m_wallClock, m_jobs, m_operation,
                m_account),
      m_broker(
          m_api, m_configuration.origin(), m_refresh, [this] { return mayAct(); }, m_jobs,
          m_operation, m_account),
      m_devices(
          m_broker, m_configuration.origin(), [this] { return m_identity.has_value(); }, m_jobs,
          m_operation, m_account),
      m_identityLoad(m_api, m_store, m_refresh, m_admission, m_cleanup, m_devices, m_jobs),
      m_signIn(m_api, m_store, m_cleanup, m_configuration, m_admission, m_identityLoad, m_wallClock,
               *m_clock, m_jobs, m_operation),
      m_signOut(m_store, m_cleanup, m_signIn, m_jobs), m_jobs(mainExecutor()),
      m_operation(mainExecutor()), m_account(mainExecutor())
{
    // The properties that read from a part, such as cleanupBusy or canLogin, notify through the
    // controller's own signal, so each part's change has to be passed on.
    connect(&m_cleanup, &AccountCleanupQueue::changed, this, &AccountController::changed);
    connect(&m_admission, &DeviceAdmission::changed, this, &AccountController::changed);
    connect(&m_refresh, &TokenRefresh::changed, this, &AccountController::changed);
    connect(&m_devices, &LoginDevicesList::changed, this, &AccountController::changed);
    connect(&m_identityLoad, &IdentityLoad::changed, this, &AccountController::changed);
    connect(&m_signIn, &BrowserSignIn::changed, this, &AccountController::changed);
    connect(&m_signOut, &AccountSignOut::notice, this, &AccountController::setNotice);

    // A renewal while the phase is `restoring` moves no phase here: resumeSignedIn() acts only
    // from `unavailable`, and the identity load finishes the restoration.
    connect(&m_refresh, &TokenRefresh::renewed, this, [this] {
        assign(m_hasStoredSession, true);
        // The service answered again: a sign-in kept through a brief failure is whole once more.
        resumeSignedIn();
    });
    connect(&m_refresh, &TokenRefresh::unreachable, this, &AccountController::becomeUnavailable);
    // Both endings clear the account; only a revocation also sets the phase. Otherwise the phase
    // stays as it was until another handler moves it.
    connect(&m_refresh, &TokenRefresh::signInEnded, this, [this](bool revoked) {
        if (revoked)
            endRevoked();
        else
            blockAndClear();
    });
    connect(&m_refresh, &TokenRefresh::notice, this, &AccountController::setNotice);
    connect(&m_broker, &AuthenticatedRequestBroker::signInWithdrawn, this,
            [this](std::exception_ptr failure) {
                // The order matters: show() leaves `revoked` alone, whereas called first it would
                // move the phase to `unavailable` and the ending would follow from there.
                endRevoked();
                show(failure);
            });
    connect(&m_devices, &LoginDevicesList::failed, this, [this](const QString &key) {
        // A revocation has said what there is to say.
        if (m_phase != Phase::revoked)
            setNotice(key);
    });
    connect(&m_identityLoad, &IdentityLoad::loaded, this, &AccountController::identityLoaded);
    connect(&m_identityLoad, &IdentityLoad::signInRequired, this, &AccountController::endRevoked);
    connect(&m_identityLoad, &IdentityLoad::unavailable, this,
            &AccountController::becomeUnavailable);
    connect(&m_identityLoad, &IdentityLoad::failed, this, &AccountController::show);
    connect(&m_signIn, &BrowserSignIn::expired, this, [this] { cancelLogin(true); });
    connect(&m_signIn, &BrowserSignIn::strayCallback, this, [this] {
        // Only where no sign-in could be meant does a stray callback earn a word; otherwise it
        // must not disturb what is running.
        if (!m_refresh.access() && (m_phase == Phase::signedOut || m_phase == Phase::unavailable))
            assign(m_callbackNoticeKey,
                   QStringLiteral("此登录回跳已失效。请从 App 重新发起登录。"));
    });
    connect(&m_signIn, &BrowserSignIn::tokensIssued, this, [this](const DesktopTokenResult &reply) {
        // An expiry that cannot be parsed becomes a default Date instead of failing the sign-in.
        m_refresh.setAccess(AccountAccess{reply.accessToken,
                                          Iso8601::parse(reply.accessExpiresAt).value_or(Date()),
                                          reply.sessionId});
        assign(m_hasStoredSession, true);
        // Held as pending before the phase changes, so a cancellation during `activating` finds
        // the tokens and clears them.
        m_admission.setPending(reply);
        setPhase(Phase::activating);
    });
    connect(&m_signIn, &BrowserSignIn::admissionFailed, this, [this](std::exception_ptr failure) {
        // Otherwise the pending admission stays stored, so a later retry resumes it.
        if (const auto known = errorAs<DesktopAuthFailure>(failure);
            known && known->requiresLogin())
            endRevoked();
        // After endRevoked() this only adds the notice; for other failures it also makes the phase
        // `unavailable`, from which retry() is possible again.
        show(failure);
    });
    connect(&m_admission, &DeviceAdmission::lapsed, this, [this] { blockAndClear(); });
    connect(&m_admission, &DeviceAdmission::admitting, this,
            [this] { setPhase(Phase::activating); });
    connect(&m_admission, &DeviceAdmission::admitted, this, [this](const AccountAccess &access) {
        // The browser attempt has served its purpose once the device is admitted. `restoring` lies
        // outside isWaiting(), so from here cancelLogin() does nothing.
        m_signIn.clearAttempt();
        m_refresh.setAccess(access);
        setPhase(Phase::restoring);
    });
    connect(&m_signIn, &BrowserSignIn::tokensRejected, this, [this] { blockAndClear(); });
    connect(&m_signIn, &BrowserSignIn::failed, this, &AccountController::show);
    connect(&m_signIn, &BrowserSignIn::exchangeUnconfirmed, this, [this](const QString &key) {
        becomeUnavailable();
        setNotice(key);
    });
}

// The scopes end every job still running (the expiry sleep among them, which may sleep on the
// controller's own clock); a job that resumes later finds its stamps no longer current.
AccountController::~AccountController() = default;

// The phases that cancelLogin() can end. `restoring` is not among them, which is why the checks
// below name it separately.
bool AccountController::isWaiting() const
{
    return m_phase == Phase::openingBrowser || m_phase == Phase::waiting ||
           m_phase == Phase::exchanging || m_phase == Phase::activating;
}

// A sign-in may start from `unavailable` even while an identity is still held; login() then
// replaces it.
bool AccountController::canLogin() const
{
    return !isSimulated() && !isWaiting() && m_phase != Phase::restoring &&
           m_phase != Phase::signedIn && !m_identityLoad.isBusy() && !m_cleanup.localBlocked();
}

// `signedIn` is allowed: a retry there finds the access token in memory and just loads the
// identity again. A simulated controller is turned away by retry() itself.
bool AccountController::canRetry() const
{
    return !isWaiting() && m_phase != Phase::restoring && !m_identityLoad.isBusy() &&
           !m_cleanup.localBlocked() && !m_retrying;
}

// Asks whether work is running, not whether someone is signed in, so an idle signed-in account
// counts as quiescent.
bool AccountController::isQuiescentForUpdate() const
{
    return !isWaiting() && m_phase != Phase::restoring && !m_identityLoad.isBusy() &&
           !m_devices.isBusy() && !m_cleanup.isBusy() && !m_refresh.isRunning() && !m_retrying;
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
    // A renewal in any other phase returns here, so it cannot cut a sign-in or a restoration
    // short.
    if (m_phase != Phase::unavailable || !m_identity || m_cleanup.localBlocked())
        return;
    setPhase(Phase::signedIn);
    // The failure's notice goes, but the kept identity may itself carry an unavailable membership,
    // and then that notice returns.
    assign(m_noticeKey, m_identity->membership.status == u"unavailable"
                            ? std::optional(membershipUnavailableNotice)
                            : std::nullopt);
}

// The check is a debug assertion: builds with Qt's assertions disabled take the new phase whatever
// the table says.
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

// Stamps taken before this call are stale after it, so an operation takes its own stamp only once
// it has superseded the others, as login() does.
void AccountController::supersede()
{
    m_operation.advance();
    advanceAccount();
}

void AccountController::advanceAccount()
{
    m_account.advance();
    // accountGeneration reads the scope's epoch, which no assign() covers, so the change is
    // announced by hand.
    emit changed();
}

// Tokens and identity stay, so a sign-in that was whole still counts in isSignedIn().
void AccountController::becomeUnavailable()
{
    setPhase(Phase::unavailable);
}

void AccountController::endRevoked()
{
    // The deletion's job is not waited for: the phase becomes `revoked` at once, and a failed
    // deletion shows later as a blocked account.
    blockAndClear();
    setPhase(Phase::revoked);
}

void AccountController::setNotice(const QString &key)
{
    assign(m_noticeKey, std::optional(key));
}

// Looks at the identity rather than the phase, so requests may still go out while the phase is
// `unavailable`, and one that renews the token can bring `signedIn` back.
bool AccountController::mayAct() const
{
    return !isSimulated() && !m_cleanup.localBlocked() && m_identity.has_value();
}

Date AccountController::now() const
{
    return Date::fromDateTime(m_wallClock.now()).value_or(Date());
}

// -- Identity ------------------------------------------------------------------------------

void AccountController::identityLoaded(const DesktopMeResult &me)
{
    // Compared before the identity is overwritten. With user "a" held, a reply for "a" emits
    // neither identity signal; one for "b" advances the account and emits identityInvalidated,
    // then identityRestored; with nobody held, only identityRestored follows.
    const bool hadIdentity = m_identity.has_value();
    const bool sameUser = hadIdentity && m_identity->user.id == me.user.id;
    if (hadIdentity && !sameUser) {
        // Advanced before the signal, so listeners already see the new generation, though
        // identity() still returns the old user until the assignment below.
        advanceAccount();
        emit identityInvalidated();
    }
    assign(m_identity, std::optional(me));
    setPhase(Phase::signedIn);
    assign(m_noticeKey, std::nullopt);
    if (!sameUser)
        emit identityRestored();
    // Missing membership data does not stop the sign-in; it only leaves a notice.
    if (me.membership.status == u"unavailable")
        assign(m_noticeKey, membershipUnavailableNotice);
}

Task<void> AccountController::retry()
{
    if (!canStartOperation() || !canRetry() || isSimulated())
        co_return;
    // A retry does not supersede anything: it works under the current operation, so a sign-in or
    // sign-out begun meanwhile makes `operation` stale while `alive` still holds.
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp operation = m_operation.stamp();
    assign(m_retrying, true);
    const AsyncScope::Guard done = m_jobs.lowerOnExit([this] { assign(m_retrying, false); });
    // show() keeps a notice that is already there, so an old one left standing would hide the
    // reason this retry fails.
    assign(m_noticeKey, std::nullopt);
    // The logouts earlier launches still owe go first: nothing uses the account before them.
    Task<void> settling = m_signOut.settleEarlier();
    co_await std::move(settling);
    if (!alive.isCurrent() || !operation.isCurrent())
        co_return;
    // The failure is caught as an outcome so that it can be dropped when a newer operation has
    // taken over.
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
    Task<void> loading = m_identityLoad.load(operation);
    co_await std::move(loading);
}

// Tries what is in memory before the store, and a pending admission before the refresh token,
// since tokens not yet admitted must finish their admission first.
Task<bool> AccountController::resumeStored(AsyncScope::Stamp operation)
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    if (m_admission.isPending()) {
        Task<void> activating = m_admission.admit(operation, true);
        co_await std::move(activating);
        if (!alive.isCurrent())
            co_return false;
    }
    // Also the way out after the admission above: its `admitted` signal has set the access token
    // by then.
    if (m_refresh.access())
        co_return true;
    // A sign-in or a sign-out that begins while the store is read takes the stored session over.
    std::optional<DesktopTokenResult> pending = co_await m_store->readPending();
    if (!alive.isCurrent() || !operation.isCurrent())
        co_return false;
    if (pending) {
        m_admission.setPending(std::move(pending));
        assign(m_hasStoredSession, true);
        setPhase(Phase::activating);
        Task<void> activating = m_admission.admit(operation, true);
        co_await std::move(activating);
        // No stamp is checked here because retry() checks the operation again before it loads the
        // identity.
        co_return true;
    }
    const std::optional<QString> stored = co_await m_store->read();
    if (!alive.isCurrent() || !operation.isCurrent())
        co_return false;
    // Nothing is stored, which is no failure: the phase is `signedOut`, and false keeps retry()
    // from loading an identity.
    if (!stored) {
        setPhase(Phase::signedOut);
        assign(m_hasStoredSession, false);
        co_return false;
    }
    assign(m_hasStoredSession, true);
    setPhase(Phase::restoring);
    // A failed refresh throws through to retry(), which shows it.
    co_await m_refresh.refresh();
    co_return true;
}

Task<void> AccountController::restoreOnce()
{
    if (!canStartOperation() || m_didRestore || isSimulated())
        co_return;
    // Set before the wait, so a second call returns even while the first is running. A call
    // refused by canStartOperation does not use up the launch's one restore.
    m_didRestore = true;
    co_await retry();
}

// -- Session end -----------------------------------------------------------------------------

JobHandle<void> AccountController::blockAndClear()
{
    endHere();
    // The job belongs to the clean-up queue, so callers here may ignore the handle.
    return m_cleanup.clearStored();
}

void AccountController::endHere()
{
    // Advancing first makes results still on their way for the old account stale before anything
    // is cleared. login() and logout() have already advanced the account and emitted
    // identityInvalidated when they get here, so listeners must accept the signal twice.
    advanceAccount();
    m_refresh.cancel();
    emit identityInvalidated();
    m_refresh.setAccess(std::nullopt);
    assign(m_identity, std::nullopt);
    m_admission.setPending(std::nullopt);
    m_devices.clear();
    assign(m_hasStoredSession, false);
}

void AccountController::show(std::exception_ptr error)
{
    const std::optional<DesktopAuthFailure> failure = errorAs<DesktopAuthFailure>(error);
    // A revocation code replaces whatever notice stands, since it explains why the sign-in ended.
    // Any other failure speaks only when there is no notice yet, so a more specific one set
    // earlier survives.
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
    // Copied before drop() discards it, because signOut() still needs the open attempt at the end.
    const std::optional<BrowserSignIn::Attempt> open = m_signIn.attempt();
    supersede();
    emit identityInvalidated();
    // A refresh in flight runs on, finds its operation superseded and logs its fresh family out.
    m_refresh.forget();
    m_signIn.drop();
    m_refresh.setAccess(std::nullopt);
    assign(m_identity, std::nullopt);
    m_identityLoad.release();
    // Set before any wait, so the user is signed out here whatever the service answers.
    setPhase(Phase::signedOut);
    assign(m_noticeKey, std::nullopt);
    assign(m_callbackNoticeKey, std::nullopt);
    emit changed();
    // The stored session's end is handed to the store before the first wait: a quit right after
    // the sign-out cannot bring the session back.
    endHere();
    Task<void> ending = m_signOut.signOut(m_operation.stamp(), open);
    co_await std::move(ending);
}

// -- Sign-in road ----------------------------------------------------------------------------

Task<void> AccountController::login(InterfaceLanguage language)
{
    if (!canStartOperation() || !canLogin())
        co_return;
    supersede();
    emit identityInvalidated();
    m_refresh.forget();
    // Taken after supersede(); a stamp from before it would be stale at the first check.
    const AsyncScope::Stamp operation = m_operation.stamp();
    assign(m_identity, std::nullopt);
    m_refresh.setAccess(std::nullopt);
    assign(m_noticeKey, std::nullopt);
    assign(m_callbackNoticeKey, std::nullopt);
    setPhase(Phase::openingBrowser);
    emit changed();

    endHere();
    Task<void> retiring = m_signOut.retireStored(operation);
    co_await std::move(retiring);
    if (!operation.isCurrent())
        co_return;
    // The logouts earlier launches still owe go before the new sign-in.
    Task<void> settling = m_signOut.settleEarlier();
    co_await std::move(settling);
    if (!operation.isCurrent())
        co_return;
    // canLogin() ruled this out at the start, but deleting the old session during the waits may
    // have failed and blocked the account since.
    if (m_cleanup.localBlocked()) {
        setPhase(Phase::unavailable);
        co_return;
    }
    Task<bool> starting = m_signIn.start(operation, language);
    if (!co_await std::move(starting))
        co_return;
    // The phase must come first: canReopenBrowser() requires `waiting`, and without it the page
    // would not open.
    setPhase(Phase::waiting);
    reopenBrowser();
}

void AccountController::reopenBrowser()
{
    if (!canReopenBrowser())
        return;
    // An expired request ends the sign-in instead of opening a page that can no longer complete
    // it.
    if (m_signIn.hasExpired()) {
        cancelLogin(true);
        return;
    }
    // canReopenBrowser() has established that the attempt has a page. The answer may arrive after
    // the callback, so it touches the notice only while the sign-in is still waiting, exchanging
    // or activating.
    open(*m_signIn.attempt()->url, [this](bool opened) {
        if (isWaiting())
            assign(m_noticeKey, opened ? std::nullopt
                                       : std::optional(QStringLiteral(
                                             "无法打开默认浏览器。请重试打开，或取消登录。")));
    });
}

void AccountController::cancelLogin(bool expired)
{
    // A late expiry or a second cancellation stops here, so it cannot overwrite the outcome
    // already shown.
    if (!isWaiting())
        return;
    supersede();
    m_signIn.abandon();
    // Tokens already handed out but not yet admitted must not outlive the cancelled sign-in.
    if (m_admission.isPending())
        blockAndClear();
    setPhase(expired ? Phase::expired : Phase::cancelled);
    assign(m_noticeKey, expired ? QStringLiteral("登录请求已过期，请重新登录。")
                                : QStringLiteral("登录请求已取消。"));
}

bool AccountController::handleCallback(const QString &url)
{
    // The address is passed on even when no sign-in is waiting, with false as the second argument.
    // While canStartOperation refuses, accept() is not called at all.
    if (!canStartOperation() || !m_signIn.accept(url, !isSimulated() && m_phase == Phase::waiting))
        return false;
    setPhase(Phase::exchanging);
    assign(m_noticeKey, std::nullopt);
    assign(m_callbackNoticeKey, std::nullopt);
    return true;
}

// -- Login clients and service pages --------------------------------------------------------

void AccountController::open(QUrl url, std::function<void(bool)> answered)
{
    // A later operation cancels the job, and with it the answer.
    m_operation.spawn([this, url, answered = std::move(answered)]() -> Task<void> {
        // By the time the browser answers, open() has returned, so the job holds its own copies of
        // the address and the callback.
        const bool opened = co_await m_openBrowser(url);
        answered(opened);
    });
}

// `page` brings its own leading slash: "/membership" becomes "/zh/membership" for Simplified
// Chinese and "/en/membership" otherwise. A path in the configured origin is replaced, not
// extended.
QUrl AccountController::pageUrl(InterfaceLanguage language, const QString &page) const
{
    QUrl url = m_configuration.origin();
    url.setPath((language == InterfaceLanguage::simplifiedChinese ? QStringLiteral("/zh")
                                                                  : QStringLiteral("/en")) +
                page);
    return url;
}

void AccountController::openMembership(InterfaceLanguage language)
{
    open(pageUrl(language, QStringLiteral("/membership")), [this](bool opened) {
        // Success says nothing, so a notice already shown stays.
        if (!opened)
            setNotice(QStringLiteral("无法打开默认浏览器，请重试。"));
    });
}

void AccountController::openDevices(InterfaceLanguage language)
{
    open(pageUrl(language, QStringLiteral("/account")), [this](bool opened) {
        // Unlike openMembership(), this failure goes to the clean-up notice and replaces the one
        // there; hasPendingCleanup is unaffected.
        if (!opened)
            m_cleanup.setNoticeKey(QStringLiteral("无法打开默认浏览器，请重试。"));
    });
}

} // namespace tarvex
