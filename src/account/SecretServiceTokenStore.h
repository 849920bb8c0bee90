#pragma once

#include "account/DesktopTokenStoring.h"
#include "account/SecretBackend.h"

#include <memory>

namespace tarvex {

// The sign-in secrets in the system's secret store, one item per secret, found by the store's
// service and the item's account. The refresh token's account is the store's own; the pending
// reply and the installation secret always use their fixed accounts. No operation deletes the
// installation secret: it outlives every sign-out.
class SecretServiceTokenStore : public DesktopTokenStoring
{
public:
    static constexpr qsizetype maxPendingBytes = 4096;

    static QString currentDeviceRefreshAccount()
    {
        return QStringLiteral("current-device-refresh-v1");
    }
    static QString pendingActivationAccount() { return QStringLiteral("pending-activation-v2"); }
    static QString installationSecretAccount() { return QStringLiteral("installation-secret-v2"); }

    // `service` is the configuration's keychain service. Tests pass a backend of their own.
    explicit SecretServiceTokenStore(QString service,
                                     QString account = currentDeviceRefreshAccount(),
                                     std::shared_ptr<SecretBackend> backend = nullptr);

    QString service() const { return m_service; }
    QString account() const { return m_account; }

    std::optional<QString> read() override;
    void write(const QString &refreshToken) override;
    void remove() override;
    std::optional<DesktopTokenResult> readPending() override;
    void writePending(const DesktopTokenResult &result) override;
    QString installationSecret() override;
    void deletePending() override;

private:
    std::optional<QString> readSecret(const QString &account);
    void writeSecret(const QString &account, const QString &value);
    void removeItem(const QString &account);

    QString m_service;
    QString m_account;
    std::shared_ptr<SecretBackend> m_backend;
};

} // namespace tarvex
