#pragma once

#include "account/AccountAccess.h"
#include "account/DesktopAuthServing.h"
#include "account/DesktopTokenResult.h"
#include "account/DesktopTokenStoring.h"
#include "support/AssignAndNotify.h"
#include "support/Date.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"
#include "support/async/WallClock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tarvex {

class AccountCleanupQueue;

// The admission of this computer to the account after a code's exchange: the tokens handed out
// but not yet admitted (kept in the secret store, so a later launch resumes them), and the
// activation call that admits them.
class DeviceAdmission : public QObject
{
    Q_OBJECT

public:
    DeviceAdmission(std::shared_ptr<DesktopAuthServing> api,
                    std::shared_ptr<DesktopTokenStoring> store, const AccountCleanupQueue &cleanup,
                    WallClock wallClock, const AsyncScope &jobs, QObject *parent = nullptr);

    bool isPending() const { return m_pending.has_value(); }
    // Tokens handed out and waiting for the admission.
    void setPending(std::optional<DesktopTokenResult> pending);

    // Admits the pending tokens for `operation`: asks first where a commit may already have
    // landed (a resumed admission), or commits and asks only when the commit's reply was lost.
    // Pending tokens whose admission time is over lapse (lapsed(), then the failure
    // REQUEST_EXPIRED, 410); otherwise admitting() tells that the calls begin, and admitted()
    // hands over the access token the admission put in use. Throws what failed, and
    // CancellationError when the admission no longer applies.
    Task<void> admit(AsyncScope::Stamp operation, bool queryFirst);

signals:
    void changed();
    void lapsed();
    void admitting();
    void admitted(const AccountAccess &access);

private:
    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value), &DeviceAdmission::changed);
    }
    // Tokens are pending and their admission may still be tried.
    bool isOpen() const;
    // The admission calls; on success the stored admission is gone and the access token it
    // carried is returned.
    Task<AccountAccess> finish(AsyncScope::Stamp operation, bool queryFirst);
    // Throws CancellationError unless the admission of `operation` still applies.
    void ensureApplies(const AsyncScope::Stamp &operation) const;
    // Throws unless the admission reply still applies and says "active".
    void check(const AsyncScope::Stamp &operation, const QString &status) const;

    const std::shared_ptr<DesktopAuthServing> m_api;
    const std::shared_ptr<DesktopTokenStoring> m_store;
    const AccountCleanupQueue &m_cleanup;
    const WallClock m_wallClock;
    const AsyncScope &m_jobs;
    std::optional<DesktopTokenResult> m_pending;
};

} // namespace tarvex
