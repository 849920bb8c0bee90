#pragma once

#include "account/AccountAccess.h"
#include "account/AccountCleanupQueue.h"
#include "account/AccountSignOut.h"
#include "account/AccountSummary.h"
#include "account/AuthenticatedRequestBroker.h"
#include "account/BrowserSignIn.h"
#include "account/DesktopAuthConfiguration.h"
#include "account/DesktopAuthServing.h"
#include "account/DesktopLoginDevices.h"
#include "account/DesktopMeResult.h"
#include "account/DesktopTokenStoring.h"
#include "account/DeviceAdmission.h"
#include "account/IdentityLoad.h"
#include "account/LoginDevicesList.h"
#include "account/TokenRefresh.h"
#include "lesson/InterfaceLanguage.h"
#include "support/AssignAndNotify.h"
#include "support/Date.h"
#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"
#include "support/LinkOpener.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"
#include "support/async/WallClock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class Clock;
class HttpsTransport;

// The one owner of the account: its phase, the signed-in identity and the notices. It composes its
// parts, each of which owns what it changes and tells what happened through its results and
// signals: the browser sign-in and its attempt (BrowserSignIn), the device's admission and the
// tokens that wait for it (DeviceAdmission), the access token and its refresh (TokenRefresh), the
// broker through which every request on the account's behalf reaches the service
// (AuthenticatedRequestBroker), the login clients (LoginDevicesList), the server-side clean-ups
// (AccountCleanupQueue) and the stored session's end (AccountSignOut). The controller turns what
// they report into the phase, and runs the sign-in road, the identity load, the sign-out and the
// stored session's resumption. One per application, on the main thread.
//
// Its asynchronous work follows AsyncScope's rule with three scopes, which the parts share:
// `m_operation` advances when a new account operation (a sign-in, its cancellation, a sign-out)
// supersedes the running ones; `m_account` advances with it and whenever the account the results
// belong to may have changed (its epoch is `accountGeneration`); `m_jobs` never advances, so its
// jobs (clean-ups at the service, a code's exchange, a refresh) end only with the controller. A job
// of the scope it answers to ends at its next wait when that scope moves on; work that answers to
// another scope (an exchange or a refresh to its operation and account), runs in its caller's job
// or runs past its cancellation takes a stamp before it suspends and drops its result when the
// stamp is no longer current.
class AccountController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
    Q_PROPERTY(QString noticeKey READ noticeKeyText NOTIFY changed)
    Q_PROPERTY(QString callbackNoticeKey READ callbackNoticeKeyText NOTIFY changed)
    Q_PROPERTY(QString cleanupNoticeKey READ cleanupNoticeKeyText NOTIFY changed)
    Q_PROPERTY(bool hasPendingCleanup READ hasPendingCleanup NOTIFY changed)
    Q_PROPERTY(bool cleanupBusy READ cleanupBusy NOTIFY changed)
    Q_PROPERTY(bool localBlocked READ localBlocked NOTIFY changed)
    Q_PROPERTY(bool hasStoredSession READ hasStoredSession NOTIFY changed)
    Q_PROPERTY(bool summaryBusy READ summaryBusy NOTIFY changed)
    Q_PROPERTY(bool devicesBusy READ devicesBusy NOTIFY changed)
    Q_PROPERTY(bool isWaiting READ isWaiting NOTIFY changed)
    Q_PROPERTY(bool canLogin READ canLogin NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(bool canReopenBrowser READ canReopenBrowser NOTIFY changed)
    Q_PROPERTY(bool isQuiescentForUpdate READ isQuiescentForUpdate NOTIFY changed)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY changed)
    Q_PROPERTY(quint64 accountGeneration READ accountGeneration NOTIFY changed)

public:
    enum class Phase {
        signedOut,
        openingBrowser,
        waiting,
        exchanging,
        activating,
        restoring,
        signedIn,
        unavailable,
        cancelled,
        expired,
        revoked,
    };
    Q_ENUM(Phase)

    using Access = AccountAccess;

    // The account screen's words for a phase.
    static QString statusKey(Phase phase)
    {
        // In the order of the cases.
        static const char16_t *const keys[] = {
            u"尚未登录",        u"正在打开浏览器…", u"等待浏览器确认",   u"正在完成登录…",
            u"正在激活此 Mac…", u"正在恢复登录…",   u"已登录",           u"账户服务暂时不可用",
            u"登录已取消",      u"登录请求已过期",  u"设备登录已被撤销",
        };
        return QString::fromUtf16(keys[int(phase)]);
    }

    // Without `api` the controller speaks to the configuration's origin through its own
    // transport; without `store` it keeps the refresh token in the system's secret store.
    // A `simulatedSummary` makes a controller that shows a made-up account and never signs in.
    explicit AccountController(DesktopAuthConfiguration configuration,
                               std::shared_ptr<DesktopAuthServing> api = nullptr,
                               std::shared_ptr<DesktopTokenStoring> store = nullptr,
                               std::optional<AccountSummary> simulatedSummary = {},
                               OpenLink openBrowser = {}, WallClock wallClock = WallClock(),
                               QObject *parent = nullptr)
        : AccountController(std::move(configuration), std::move(api), std::move(store),
                            std::move(simulatedSummary), std::move(openBrowser),
                            std::move(wallClock), static_cast<Clock *>(nullptr), parent)
    { }
    // The same, with the clock on which the sign-in request's expiry is timed; it must outlive
    // the controller. Without one the controller times it on the system's monotonic clock.
    AccountController(DesktopAuthConfiguration configuration,
                      std::shared_ptr<DesktopAuthServing> api,
                      std::shared_ptr<DesktopTokenStoring> store,
                      std::optional<AccountSummary> simulatedSummary, OpenLink openBrowser,
                      WallClock wallClock, Clock &clock, QObject *parent = nullptr)
        : AccountController(std::move(configuration), std::move(api), std::move(store),
                            std::move(simulatedSummary), std::move(openBrowser),
                            std::move(wallClock), &clock, parent)
    { }
    ~AccountController() override;

    Phase phase() const { return m_phase; }
    QString statusKey() const { return statusKey(m_phase); }
    const std::optional<DesktopMeResult> &identity() const { return m_identity; }
    std::optional<QString> noticeKey() const { return m_noticeKey; }
    std::optional<QString> callbackNoticeKey() const { return m_callbackNoticeKey; }
    std::optional<QString> cleanupNoticeKey() const { return m_cleanup.noticeKey(); }
    bool hasPendingCleanup() const { return m_cleanup.hasPending(); }
    bool cleanupBusy() const { return m_cleanup.isBusy(); }
    bool localBlocked() const { return m_cleanup.localBlocked(); }
    bool hasStoredSession() const { return m_hasStoredSession; }
    bool summaryBusy() const { return m_identityLoad.isBusy(); }
    const std::optional<DesktopLoginDevices> &loginDevices() const { return m_devices.devices(); }
    bool devicesBusy() const { return m_devices.isBusy(); }
    bool isSimulated() const { return m_simulatedSummary.has_value(); }
    quint64 accountGeneration() const { return m_account.epoch(); }

    bool isWaiting() const;
    bool canLogin() const;
    bool canRetry() const;
    bool isQuiescentForUpdate() const;
    bool canReopenBrowser() const { return m_signIn.hasPage() && m_phase == Phase::waiting; }
    // The classroom control plane's view: signed in and able to use the account. A brief failure
    // that kept the sign-in and its identity (phase `unavailable`) does not end it.
    bool isSignedIn() const;

    // The gate for account work the user starts; assigned once by the composition root after
    // construction.
    std::function<bool()> canStartOperation = [] { return true; };

    // Starts a browser sign-in: registers a request with the service and opens its sign-in page
    // in `language`. A failure becomes the phase and a notice; throws only CancellationError,
    // when its caller gives up.
    Task<void> login(InterfaceLanguage language);
    // Opens the waiting sign-in's page again.
    void reopenBrowser();
    // Ends a sign-in or admission in progress, as expired or as cancelled by the user.
    void cancelLogin(bool expired);
    // A callback address the browser handed back, as text exactly as received. True only when
    // it belongs to the waiting sign-in and its code is now being exchanged.
    bool handleCallback(const QString &url);
    // Resumes whatever sign-in is stored: a pending admission, a refresh token, or nothing; then
    // loads the identity. Throws only CancellationError, when its caller gives up.
    Task<void> retry();
    // retry(), once per launch.
    Task<void> restoreOnce();

    // The user's sign-out: ends the sign-in here and logs its token family out at the service.
    // Throws only CancellationError, when its caller gives up.
    Task<void> logout();
    // Replays the server clean-ups whose calls failed. Throws only CancellationError, when its
    // caller gives up.
    Task<void> retryCleanup()
    {
        if (!canStartOperation())
            co_return;
        co_await m_cleanup.retry();
    }

    // Sends a request on the account's behalf with a fresh bearer token and returns the reply
    // whatever its status, except 401. Throws DesktopAuthFailure server("AUTH_REQUIRED", 401)
    // for a request outside the allowed endpoints or a second 401, server(code, status) for a
    // reply naming a revocation code (the sign-in ends), a refresh's failure unchanged, the
    // client's failures unchanged, and CancellationError when the account changed during the
    // call, which tells the caller to drop the result.
    Task<HttpsReply> authenticatedRequest(HttpsRequest request)
    {
        return m_broker.send(std::move(request));
    }

    // Loads the account's login clients into loginDevices; a failure becomes a notice.
    Task<void> loadLoginDevices() { return m_devices.load(); }
    // Signs `client` out at the service and reloads the list; this computer's own entry signs
    // out here. A failure becomes a notice.
    Task<void> revokeLoginDevice(DesktopLoginDevices::Client client)
    {
        if (client.isCurrent && client.canRevoke && !m_devices.isBusy())
            return logout();
        return m_devices.revoke(std::move(client));
    }
    // Open the service's membership page and its account page in the browser.
    void openMembership(InterfaceLanguage language);
    void openDevices(InterfaceLanguage language);

    // The made-up account of a simulated controller.
    const std::optional<AccountSummary> &simulatedSummary() const { return m_simulatedSummary; }
    // The wall clock's time, for texts that compare the account's dates with it.
    Date now() const;

    // The record layer announces the service's snapshot limit once it has read the record
    // capabilities; record details and pages may then be that large plus their envelope.
    void setRecordSnapshotLimit(qint64 snapshotBytes)
    {
        m_broker.setRecordSnapshotLimit(snapshotBytes);
    }

signals:
    void changed();
    // The signed-in identity went away or is about to change: at the start of a sign-in, at
    // sign-out, when the sign-in ends here, and when "me" names another user.
    void identityInvalidated();
    // "me" loaded an identity the controller did not hold before.
    void identityRestored();

private:
    friend class AccountControllerProbe; // tests only

    AccountController(DesktopAuthConfiguration configuration,
                      std::shared_ptr<DesktopAuthServing> api,
                      std::shared_ptr<DesktopTokenStoring> store,
                      std::optional<AccountSummary> simulatedSummary, OpenLink openBrowser,
                      WallClock wallClock, Clock *clock, QObject *parent);

    QString noticeKeyText() const { return m_noticeKey.value_or(QString()); }
    QString callbackNoticeKeyText() const { return m_callbackNoticeKey.value_or(QString()); }
    QString cleanupNoticeKeyText() const { return m_cleanup.noticeKey().value_or(QString()); }

    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value), &AccountController::changed);
    }
    // Checked against the table of allowed phase changes.
    void setPhase(Phase phase);
    // Back to `signedIn` from a brief failure that kept the sign-in, with the notices a
    // successful identity load leaves.
    void resumeSignedIn();
    // A new account operation: what runs for the old one is superseded, and the account's
    // results with it.
    void supersede();
    // The account the results belong to may have changed.
    void advanceAccount();
    // Signed in here, not blocked and not simulated: the account may act on the service.
    bool mayAct() const;
    void becomeUnavailable();
    // The service withdrew the sign-in: it ends here.
    void endRevoked();
    void setNotice(const QString &key);

    // A "me" reply that describes this session: the identity it names is the account's now.
    void identityLoaded(const DesktopMeResult &me);
    // Resumes a stored admission or refresh token; false when there is nothing to load.
    Task<bool> resumeStored(AsyncScope::Stamp operation);

    // Ends the account here: its tokens, identity, pending admission and login clients go at
    // once, and the stored items are deleted (or the computer is blocked until they are) by the
    // job returned, which ends once that is known.
    JobHandle<void> blockAndClear();
    // The part of blockAndClear() in memory. A sign-out, or a new sign-in, calls it and hands
    // the stored session's end to AccountSignOut before its first wait.
    void endHere();
    // Shows `failure` as the notice and makes the phase `unavailable` unless it is an ending.
    void show(std::exception_ptr failure);

    // Opens `url` in the browser; `answered` hears whether it opened, while the current
    // operation lasts.
    void open(QUrl url, std::function<void(bool)> answered);
    // The address of a page of the service's site in `language`.
    QUrl pageUrl(InterfaceLanguage language, const QString &page) const;

    Phase m_phase = Phase::signedOut;
    std::optional<DesktopMeResult> m_identity;
    std::optional<QString> m_noticeKey;
    std::optional<QString> m_callbackNoticeKey;
    bool m_hasStoredSession = false;
    const std::optional<AccountSummary> m_simulatedSummary;
    const DesktopAuthConfiguration m_configuration;
    // Set when the controller made its own client or was given no clock.
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<HttpsTransport> m_ownTransport;
    const std::shared_ptr<DesktopAuthServing> m_api;
    const std::shared_ptr<DesktopTokenStoring> m_store;
    const OpenLink m_openBrowser;
    const WallClock m_wallClock;
    // The given clock, or the controller's own.
    Clock *m_clock;
    bool m_didRestore = false;
    // A retry is under way. It may wait on the secret store (an unlock prompt) before any phase
    // shows it, and one retry at a time resumes the stored session.
    bool m_retrying = false;
    AccountCleanupQueue m_cleanup;
    DeviceAdmission m_admission;
    TokenRefresh m_refresh;
    AuthenticatedRequestBroker m_broker;
    LoginDevicesList m_devices;
    IdentityLoad m_identityLoad;
    BrowserSignIn m_signIn;
    AccountSignOut m_signOut;
    // Last, so that they end their jobs before the parts and the clock those may use go; the
    // parts take their stamps and start their jobs in them.
    AsyncScope m_jobs;
    AsyncScope m_operation;
    AsyncScope m_account;
};

} // namespace tarvex
