#pragma once

#include "account/AccountCleanupQueue.h"
#include "account/DesktopAuthConfiguration.h"
#include "account/DesktopAuthServing.h"
#include "account/DesktopTokenResult.h"
#include "account/DesktopTokenStoring.h"
#include "lesson/InterfaceLanguage.h"
#include "support/AssignAndNotify.h"
#include "support/Date.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"
#include "support/async/WallClock.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

namespace tarvex {

class Clock;
class DeviceAdmission;
class IdentityLoad;

// The sign-in in the browser: the request registered with the service, its page, its expiry, the
// callback that brings its code back, and the code's exchange for tokens, which it then hands to
// the device's admission and the identity load. It owns the attempt; what becomes of the sign-in
// it tells its owner, which decides the phase.
//
// An attempt belongs to an epoch of the owner's `operation` scope and is live only while that
// epoch lasts; the expiry is a job of that scope.
class BrowserSignIn : public QObject
{
    Q_OBJECT

public:
    // One browser sign-in: what the callback must echo, what proves it to the service, and the
    // service's request once the start reply is accepted.
    struct Attempt
    {
        quint64 operation = 0;
        QString state;
        QString verifier;
        // "zh" or "en": the language of the service's sign-in pages.
        QString locale;
        std::optional<QString> requestID;
        std::optional<QUrl> url;
        std::optional<Date> expiresAt;
        friend bool operator==(const Attempt &, const Attempt &) = default;
    };

    BrowserSignIn(std::shared_ptr<DesktopAuthServing> api,
                  std::shared_ptr<DesktopTokenStoring> store, AccountCleanupQueue &cleanup,
                  const DesktopAuthConfiguration &configuration, DeviceAdmission &admission,
                  IdentityLoad &identity, WallClock wallClock, Clock &clock, AsyncScope &jobs,
                  AsyncScope &operation, QObject *parent = nullptr);

    const std::optional<Attempt> &attempt() const { return m_attempt; }
    // The attempt knows its page.
    bool hasPage() const { return m_attempt && m_attempt->url; }
    // The attempt's request has no expiry, or it has passed.
    bool hasExpired() const;

    // Registers a new sign-in request with the service for `operation` and times it out at its
    // expiry (expired() tells when). True when its page is known and the attempt waits for the
    // browser. Otherwise the attempt is gone: its failure told by failed() while `operation` is
    // current, or the operation moved on meanwhile and nothing changed.
    Task<bool> start(AsyncScope::Stamp operation, InterfaceLanguage language);
    // Takes a callback address (text exactly as received) that answers the attempt while it is
    // `live`: its expiry stops, and its code is exchanged for tokens, admitted and the identity
    // loaded, in a job of its own. False for a callback of no attempt (strayCallback() when
    // there is none at all) or of an expired one (expired()).
    bool accept(const QString &url, bool live);

    // The sign-in is over: its attempt is forgotten.
    void clearAttempt();
    // The same, and its expiry stops.
    void drop();
    // The attempt is dropped and its request withdrawn at the service in the background.
    void abandon();
    // Asks the service to drop the sign-in request of `attempt`, queued for a retry when the
    // call fails.
    Task<void> withdraw(Attempt attempt);

signals:
    void changed();
    // The waiting attempt's request expired.
    void expired();
    // A callback came while no attempt was open.
    void strayCallback();
    // The exchange handed out tokens, stored as a pending admission.
    void tokensIssued(const DesktopTokenResult &reply);
    // The tokens handed out cannot be used: what was stored must go.
    void tokensRejected();
    // The start or the exchange failed with `failure`, or the exchange ended unconfirmed with
    // the notice `key`.
    void failed(std::exception_ptr failure);
    void exchangeUnconfirmed(const QString &key);
    // The device's admission after the exchange failed.
    void admissionFailed(std::exception_ptr failure);

private:
    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value), &BrowserSignIn::changed);
    }
    // Registers the request and learns its page; see start().
    Task<bool> begin(AsyncScope::Stamp operation, InterfaceLanguage language);
    void startExpiry();
    void stopExpiry();
    Date now() const;
    // Exchanges the code for tokens and stores them: true when tokensIssued() has told of them;
    // otherwise the failure has been told and the request withdrawn at the service.
    Task<bool> exchange(Attempt attempt, QString code, AsyncScope::Stamp operation);
    // After the exchange: the admission, then the identity.
    Task<void> complete(AsyncScope::Stamp operation);
    // The code's exchange for tokens, proved by this installation's secret.
    Task<DesktopTokenResult> requestTokens(Attempt attempt, QString code);
    // Checks an exchange's reply and stores its tokens; throws what failed.
    Task<void> storeExchanged(DesktopTokenResult reply);

    const std::shared_ptr<DesktopAuthServing> m_api;
    const std::shared_ptr<DesktopTokenStoring> m_store;
    AccountCleanupQueue &m_cleanup;
    const DesktopAuthConfiguration &m_configuration;
    DeviceAdmission &m_admission;
    IdentityLoad &m_identity;
    const WallClock m_wallClock;
    Clock &m_clock;
    AsyncScope &m_jobs;
    AsyncScope &m_operation;
    std::optional<Attempt> m_attempt;
    JobHandle<void> m_expiryTask;
};

} // namespace tarvex
