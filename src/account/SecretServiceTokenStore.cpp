#include "account/SecretServiceTokenStore.h"

#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"
#include "account/SecretBackendFailure.h"
#include "account/SecretServiceBackend.h"

namespace tarvex {

SecretServiceTokenStore::SecretServiceTokenStore(QString service, QString account,
                                                 std::shared_ptr<SecretBackend> backend)
    : m_service(std::move(service)), m_account(std::move(account)),
      m_backend(backend ? std::move(backend) : std::make_shared<SecretServiceBackend>())
{ }

// Every failure of the secret store becomes the one failure of its operation; what the store
// said is dropped on purpose, since the user can only unlock the keyring or try again.

std::optional<QString> SecretServiceTokenStore::readSecret(const QString &account)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = m_backend->read(m_service, account);
    } catch (const SecretBackendFailure &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainRead);
    }
    if (!bytes)
        return std::nullopt;
    // A secret value is ASCII, so bytes that are not UTF-8 fail the test as well.
    const QString value = QString::fromUtf8(*bytes);
    if (!DesktopAuthValue::isSecret(value))
        throw DesktopAuthFailure(DesktopAuthFailure::keychainRead);
    return value;
}

void SecretServiceTokenStore::writeSecret(const QString &account, const QString &value)
{
    if (!DesktopAuthValue::isSecret(value))
        throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
    try {
        m_backend->write(m_service, account, value.toUtf8());
    } catch (const SecretBackendFailure &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
    }
}

void SecretServiceTokenStore::removeItem(const QString &account)
{
    try {
        m_backend->remove(m_service, account);
    } catch (const SecretBackendFailure &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainDelete);
    }
}

std::optional<QString> SecretServiceTokenStore::read()
{
    return readSecret(m_account);
}

void SecretServiceTokenStore::write(const QString &refreshToken)
{
    writeSecret(m_account, refreshToken);
}

void SecretServiceTokenStore::remove()
{
    removeItem(m_account);
}

std::optional<DesktopTokenResult> SecretServiceTokenStore::readPending()
{
    std::optional<QByteArray> bytes;
    try {
        bytes = m_backend->read(m_service, pendingActivationAccount());
    } catch (const SecretBackendFailure &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainRead);
    }
    if (!bytes)
        return std::nullopt;
    if (bytes->size() > maxPendingBytes)
        throw DesktopAuthFailure(DesktopAuthFailure::keychainRead);
    try {
        // Not validated here: whether the stored reply is still good is the caller's decision.
        return DesktopAuthDocument::read<DesktopTokenResult>(*bytes);
    } catch (const StrictJsonError &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainRead);
    }
}

void SecretServiceTokenStore::writePending(const DesktopTokenResult &result)
{
    try {
        m_backend->write(m_service, pendingActivationAccount(), DesktopAuthDocument::write(result));
    } catch (const SecretBackendFailure &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
    }
    const std::optional<DesktopTokenResult> stored = readPending();
    if (!stored || stored->accessToken != result.accessToken)
        throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
}

QString SecretServiceTokenStore::installationSecret()
{
    if (const std::optional<QString> stored = readSecret(installationSecretAccount()))
        return *stored;
    const QString made = DesktopAuthValue::random();
    writeSecret(installationSecretAccount(), made);
    // A new secret is handed out only once the store has shown that it keeps it: the service ties
    // this installation to it from the first exchange on.
    const std::optional<QString> stored = readSecret(installationSecretAccount());
    if (!stored || *stored != made)
        throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
    return made;
}

void SecretServiceTokenStore::deletePending()
{
    removeItem(pendingActivationAccount());
}

} // namespace tarvex
