#pragma once

#include "account/AccountSummary.h"
#include "account/DesktopAuthConfiguration.h"
#include "account/DesktopAuthServing.h"
#include "account/DesktopCancelInput.h"
#include "account/DesktopLoginDevices.h"
#include "account/DesktopMeResult.h"
#include "account/DesktopTokenResult.h"
#include "account/DesktopTokenStoring.h"
#include "lesson/InterfaceLanguage.h"
#include "support/AssignAndNotify.h"
#include "support/Date.h"
#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"
#include "support/async/JobHandle.h"
#include "support/async/Latch.h"
#include "support/async/Task.h"
#include "support/async/WallClock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace tarvex {

class Clock;
class HttpsTransport;

// The one owner of the account: the sign-in, the in-memory access token, the refresh token in
// the keychain, the signed-in identity, the login clients, the server-side clean-ups, and the
// broker through which every request on the account's behalf reaches the service. One per
// application, on the main thread.
//
// Two counters order its asynchronous work: `generation` moves when a new account operation
// supersedes the running ones, `accountGeneration` moves with it and also whenever the account
// the results belong to may have changed. Work remembers them before it suspends and drops its
// result when either has moved.
class DesktopAccountController : public QObject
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

    // The in-memory access token; never written to disk.
    struct Access
    {
        QString token;
        Date expiresAt;
        QString sessionID;
        friend bool operator==(const Access &, const Access &) = default;
    };

    // One browser sign-in: what the callback must echo, what proves it to the service, and the
    // service's request once the start reply is accepted. Live only while `generation` is the
    // controller's.
    struct Attempt
    {
        quint64 generation = 0;
        QString state;
        QString verifier;
        // "zh" or "en": the language of the service's sign-in pages.
        QString locale;
        std::optional<QString> requestID;
        std::optional<QUrl> url;
        std::optional<Date> expiresAt;
        friend bool operator==(const Attempt &, const Attempt &) = default;
    };

    // A server-side clean-up: cancel an open browser sign-in request, or log out a refresh-token
    // family named by one of its tokens.
    struct FamilyCleanup
    {
        QString refreshToken;
        friend bool operator==(const FamilyCleanup &, const FamilyCleanup &) = default;
    };
    using Cleanup = std::variant<DesktopCancelInput, FamilyCleanup>;

    static QString statusKey(Phase phase);

    // Without `api` the controller speaks to the configuration's origin through its own
    // transport; without `store` it keeps the refresh token in the system's secret store.
    // A `simulatedSummary` makes a controller that shows a made-up account and never signs in.
    explicit DesktopAccountController(DesktopAuthConfiguration configuration,
                                      std::shared_ptr<DesktopAuthServing> api = nullptr,
                                      std::shared_ptr<DesktopTokenStoring> store = nullptr,
                                      std::optional<AccountSummary> simulatedSummary = {},
                                      std::function<bool(const QUrl &)> openBrowser = {},
                                      WallClock wallClock = WallClock(), QObject *parent = nullptr);
    // The same, with the clock on which the sign-in request's expiry is timed; it must outlive
    // the controller. Without one the controller times it on the system's monotonic clock.
    DesktopAccountController(DesktopAuthConfiguration configuration,
                             std::shared_ptr<DesktopAuthServing> api,
                             std::shared_ptr<DesktopTokenStoring> store,
                             std::optional<AccountSummary> simulatedSummary,
                             std::function<bool(const QUrl &)> openBrowser, WallClock wallClock,
                             Clock &clock, QObject *parent = nullptr);
    ~DesktopAccountController() override;

    Phase phase() const { return m_phase; }
    QString statusKey() const { return statusKey(m_phase); }
    const std::optional<DesktopMeResult> &identity() const { return m_identity; }
    std::optional<QString> noticeKey() const { return m_noticeKey; }
    std::optional<QString> callbackNoticeKey() const { return m_callbackNoticeKey; }
    std::optional<QString> cleanupNoticeKey() const { return m_cleanupNoticeKey; }
    bool hasPendingCleanup() const { return m_hasPendingCleanup; }
    bool cleanupBusy() const { return m_cleanupBusy; }
    bool localBlocked() const { return m_localBlocked; }
    bool hasStoredSession() const { return m_hasStoredSession; }
    bool summaryBusy() const { return m_summaryBusy; }
    const std::optional<DesktopLoginDevices> &loginDevices() const { return m_loginDevices; }
    bool devicesBusy() const { return m_devicesBusy; }
    bool isSimulated() const { return m_simulatedSummary.has_value(); }
    quint64 accountGeneration() const { return m_accountGeneration; }

    bool isWaiting() const;
    bool canLogin() const;
    bool canRetry() const;
    bool isQuiescentForUpdate() const;
    bool canReopenBrowser() const;
    // The classroom control plane's view: signed in and able to use the account. A brief failure
    // that kept the sign-in and its identity (phase `unavailable`) does not end it.
    bool isSignedIn() const;

    // Assigned once by the composition root after construction.
    std::function<bool()> canStartOperation = [] { return true; };
    std::function<void()> onIdentityInvalidated;
    std::function<void()> onIdentityRestored;

    // Starts a browser sign-in: registers a request with the service and opens its sign-in page
    // in `language`. Never throws; a failure becomes the phase and a notice.
    Task<void> login(InterfaceLanguage language);
    // Opens the waiting sign-in's page again.
    void reopenBrowser();
    // Ends a sign-in or admission in progress, as expired or as cancelled by the user.
    void cancelLogin(bool expired);
    // A callback address the browser handed back, as text exactly as received. True only when
    // it belongs to the waiting sign-in and its code is now being exchanged.
    bool handleCallback(const QString &url);
    // Resumes whatever sign-in is stored: a pending admission, a refresh token, or nothing; then
    // loads the identity. Never throws.
    Task<void> retry();
    // retry(), once per launch.
    Task<void> restoreOnce();

    // The user's sign-out: ends the sign-in here and logs its token family out at the service.
    // Never throws.
    Task<void> logout();
    // Replays the server clean-ups whose calls failed. Never throws.
    Task<void> retryCleanup();

    // Sends a request on the account's behalf with a fresh bearer token and returns the reply
    // whatever its status, except 401. Throws DesktopAuthFailure server("AUTH_REQUIRED", 401)
    // for a request outside the allowed endpoints or a second 401, server(code, status) for a
    // reply naming a revocation code (the sign-in ends), a refresh's failure unchanged, the
    // client's failures unchanged, and CancellationError when the account changed during the
    // call, which tells the caller to drop the result.
    Task<HttpsReply> authenticatedRequest(HttpsRequest request);

    // Loads the account's login clients into loginDevices; a failure becomes a notice.
    Task<void> loadLoginDevices();
    // Signs `client` out at the service and reloads the list; this computer's own entry signs
    // out here. A failure becomes a notice.
    Task<void> revokeLoginDevice(DesktopLoginDevices::Client client);
    // Open the service's membership page and its account page in the browser.
    void openMembership(InterfaceLanguage language);
    void openDevices(InterfaceLanguage language);

    // The membership section's texts and the account button's summary, in `language`.
    QString membershipTitle(InterfaceLanguage language) const;
    QString allowance(InterfaceLanguage language) const;
    AccountSummary summary(InterfaceLanguage language) const;

    // The record layer announces the service's snapshot limit once it has read the record
    // capabilities; record details and pages may then be that large plus their envelope.
    void setRecordSnapshotLimit(qint64 snapshotBytes);

signals:
    void changed();

private:
    friend class DesktopAccountControllerProbe; // tests only

    DesktopAccountController(DesktopAuthConfiguration configuration,
                             std::shared_ptr<DesktopAuthServing> api,
                             std::shared_ptr<DesktopTokenStoring> store,
                             std::optional<AccountSummary> simulatedSummary,
                             std::function<bool(const QUrl &)> openBrowser, WallClock wallClock,
                             Clock *clock, QObject *parent);

    QString noticeKeyText() const { return m_noticeKey.value_or(QString()); }
    QString callbackNoticeKeyText() const { return m_callbackNoticeKey.value_or(QString()); }
    QString cleanupNoticeKeyText() const { return m_cleanupNoticeKey.value_or(QString()); }

    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value),
                        &DesktopAccountController::changed);
    }
    void setPhase(Phase phase) { assign(m_phase, phase); }
    // Back to `signedIn` from a brief failure that kept the sign-in, with the notices a
    // successful identity load leaves.
    void resumeSignedIn();
    // Every assignment, even of the same value, moves accountGeneration.
    void setGeneration(quint64 generation);
    void bumpAccountGeneration();
    void invalidateIdentity();

    void startExpiry(const Attempt &attempt);
    Task<void> exchange(Attempt attempt, QString code);
    // Asks the service to drop the sign-in request of `attempt`, queued for a retry when the
    // call fails.
    Task<void> cancelRequest(Attempt attempt);
    // The failed start's ending, when `expected` is still current.
    Task<void> loginFailed(quint64 expected, std::exception_ptr error);
    Task<void> finishActivation(quint64 expected, bool queryFirst);
    // Throws unless the admission reply still applies and says "active".
    void checkActivation(quint64 expected, const QString &status) const;
    Task<void> loadIdentity(quint64 expected);
    // The identity load without its busy flag: refresh when needed, "me", and the login clients.
    Task<void> fetchIdentity(quint64 expected);
    Task<void> identityFailed(quint64 expected, std::exception_ptr error);
    // Whether the "me" reply describes this session with a usable membership report.
    bool acceptsIdentity(const DesktopMeResult &me) const;
    void cancelExpiry();

    Task<void> refreshCredentials();
    Task<void> performRefresh(quint64 expected);
    // Applies the refresh failure policy to `error` and returns it for rethrowing.
    Task<void> refreshFailed(quint64 expected, std::optional<QString> storedToken,
                             std::exception_ptr error);
    void blockAndClear();
    // Deletes both keychain items; false when one could not be deleted.
    bool deleteStoredItems();
    void show(std::exception_ptr failure);
    Task<void> retireStoredSession(quint64 expected);
    Task<void> cleanup(Cleanup item);
    Task<void> performCleanup(Cleanup item);

    static QString subscriptionStatus(const QString &word);
    // The membership details when the texts may describe them: signed in, not busy, and a
    // "ready" report with data.
    const DesktopMembership *shownMembership() const;
    QUrl serviceUrl(const QString &path) const;
    // Opens a page of the service; false when the browser could not be started.
    bool openPage(InterfaceLanguage language, const QString &page);

    // The broker's ending for a failure: ends the sign-in when the failure says so.
    void brokerFailed(quint64 generation, std::exception_ptr failure);
    bool stillCurrent(quint64 generation, quint64 accountGeneration) const;
    Date now() const;

    Phase m_phase = Phase::signedOut;
    std::optional<DesktopMeResult> m_identity;
    std::optional<QString> m_noticeKey;
    std::optional<QString> m_callbackNoticeKey;
    std::optional<QString> m_cleanupNoticeKey;
    bool m_hasPendingCleanup = false;
    bool m_cleanupBusy = false;
    bool m_localBlocked = false;
    bool m_hasStoredSession = false;
    bool m_summaryBusy = false;
    std::optional<DesktopLoginDevices> m_loginDevices;
    bool m_devicesBusy = false;
    std::optional<DesktopTokenResult> m_pendingActivation;
    const std::optional<AccountSummary> m_simulatedSummary;
    const DesktopAuthConfiguration m_configuration;
    // Set when the controller made its own client or was given no clock.
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<HttpsTransport> m_ownTransport;
    const std::shared_ptr<DesktopAuthServing> m_api;
    const std::shared_ptr<DesktopTokenStoring> m_store;
    const std::function<bool(const QUrl &)> m_openBrowser;
    const WallClock m_wallClock;
    quint64 m_generation = 0;
    std::optional<Access> m_access;
    // The given clock, or the controller's own.
    Clock *m_clock;
    std::optional<Attempt> m_attempt;
    bool m_didRestore = false;
    JobHandle<void> m_expiryTask;
    // The refresh in flight: the job (only blockAndClear cancels it) and the latch its callers
    // wait on, so a caller's cancellation never ends the refresh for the others.
    JobHandle<void> m_refreshTask;
    std::optional<Latch<void>> m_refreshLatch;
    std::optional<QUuid> m_refreshTaskID;
    QList<Cleanup> m_pendingCleanup;
    bool m_unknownStoredFamily = false;
    quint64 m_accountGeneration = 0;
    qint64 m_recordReplyLimit;
};

} // namespace tarvex
