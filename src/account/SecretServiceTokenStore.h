#pragma once

#include "account/DesktopTokenStoring.h"
#include "account/SecretBackend.h"
#include "support/async/Executor.h"
#include "support/async/SerialExecutor.h"

#include <memory>
#include <type_traits>

namespace tarvex {

// The sign-in secrets in the system's secret store, one item per secret, found by the store's
// service and the item's account. The refresh token's account is the store's own; the pending
// reply, the logouts still owed and the installation secret always use their fixed accounts. No
// operation deletes the installation secret: it outlives every sign-out.
//
// The backend's calls block, for as long as the user takes over an unlock prompt, so they run on
// an executor of their own, one operation at a time in the order the operations were called.
// The store must outlive the tasks of its operations; ending it waits for the operations already
// called (a sign-out's deletion still reaches the secret store when the application quits).
class SecretServiceTokenStore : public DesktopTokenStoring
{
public:
    static constexpr qsizetype maxPendingBytes = 4096;
    // The most logouts kept owed. A sign-out beyond them lets the oldest go: sixteen sign-outs
    // later, its family has most likely expired at the service.
    static constexpr qsizetype maxRememberedLogouts = 16;

    static QString currentDeviceRefreshAccount()
    {
        return QStringLiteral("current-device-refresh-v1");
    }
    static QString pendingActivationAccount() { return QStringLiteral("pending-activation-v2"); }
    static QString installationSecretAccount() { return QStringLiteral("installation-secret-v2"); }
    // The refresh tokens of signed-out families whose logout the service has not answered for
    // good yet, one a line, oldest first.
    static QString pendingLogoutAccount() { return QStringLiteral("pending-logout-v1"); }

    // `service` is the configuration's keychain service. The backend's calls run on a thread of
    // the store's own; without `backend` they go to the desktop's Secret Service.
    explicit SecretServiceTokenStore(QString service,
                                     QString account = currentDeviceRefreshAccount(),
                                     std::shared_ptr<SecretBackend> backend = nullptr);
    // The same with the calls on `executor`, which must outlive the store: a test whose backend
    // answers at once passes the main executor.
    SecretServiceTokenStore(QString service, QString account,
                            std::shared_ptr<SecretBackend> backend, Executor &executor);

    SecretServiceTokenStore(const SecretServiceTokenStore &) = delete;
    SecretServiceTokenStore &operator=(const SecretServiceTokenStore &) = delete;

    QString service() const { return m_service; }
    QString account() const { return m_account; }

    Task<std::optional<QString>> read() override;
    Task<void> write(QString refreshToken) override;
    Task<void> remove() override;
    Task<std::optional<DesktopTokenResult>> readPending() override;
    Task<void> writePending(DesktopTokenResult result) override;
    Task<QString> installationSecret() override;
    Task<void> deletePending() override;
    Task<RetiredSession> retire() override;
    Task<QStringList> rememberedLogouts() override;
    Task<void> forgetLogout(QString refreshToken) override;

private:
    // Hands `work` (which calls the backend) to the executor now and returns its result.
    template <class Work>
    Task<std::invoke_result_t<Work &>> perform(Work work);

    QString m_service;
    QString m_account;
    std::shared_ptr<SecretBackend> m_backend;
    // Set when the store runs the calls on a thread of its own.
    std::unique_ptr<SerialExecutor> m_ownExecutor;
    Executor &m_executor;
};

} // namespace tarvex
