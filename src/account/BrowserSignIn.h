#pragma once

#include "account/DesktopTokenResult.h"
#include "lesson/InterfaceLanguage.h"
#include "support/Date.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace tarvex {

class AccountController;

// The sign-in in the browser: the request registered with the service, its page, its expiry, the
// callback that brings its code back, and the code's exchange for tokens, which then wait for the
// device's admission.
class BrowserSignIn
{
public:
    // One browser sign-in: what the callback must echo, what proves it to the service, and the
    // service's request once the start reply is accepted. Live only while the operation scope is
    // still in the epoch `operation`.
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

    explicit BrowserSignIn(AccountController &owner);

    const std::optional<Attempt> &attempt() const { return m_attempt; }
    bool canReopenBrowser() const;

    // See AccountController::login, reopenBrowser, cancelLogin and handleCallback.
    Task<void> login(InterfaceLanguage language);
    void reopenBrowser();
    void cancel(bool expired);
    bool handleCallback(const QString &url);

    // The sign-in is over: its attempt is forgotten.
    void clearAttempt();
    // The same, and its expiry stops.
    void drop();
    // Asks the service to drop the sign-in request of `attempt`, queued for a retry when the
    // call fails.
    Task<void> withdraw(Attempt attempt);

private:
    // Registers the sign-in request with the service and opens its page; throws what failed.
    Task<void> begin(AsyncScope::Stamp operation, InterfaceLanguage language);
    // The failed start's ending, while `operation` is still current.
    Task<void> beginFailed(AsyncScope::Stamp operation, std::exception_ptr error);
    void startExpiry(const Attempt &attempt);
    void cancelExpiry();
    Task<void> exchange(Attempt attempt, QString code, AsyncScope::Stamp operation);
    // The code's exchange for tokens, proved by this installation's secret.
    Task<DesktopTokenResult> requestTokens(Attempt attempt, QString code);
    // Checks an exchange's reply and stores its tokens; throws what failed.
    void storeExchanged(const DesktopTokenResult &reply);

    AccountController &m_owner;
    std::optional<Attempt> m_attempt;
    JobHandle<void> m_expiryTask;
};

} // namespace tarvex
