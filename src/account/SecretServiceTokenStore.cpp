#include "account/SecretServiceTokenStore.h"

#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"
#include "account/SecretBackendFailure.h"
#include "account/SecretServiceBackend.h"
#include "support/async/JobHandle.h"
#include "support/async/Spawn.h"

#include <algorithm>

namespace tarvex {

namespace {

// The operations themselves, on the store's executor. Every failure of the secret store becomes
// the one failure of its operation; what the store said is dropped on purpose, since the user can
// only unlock the keyring or try again.

// The item's bytes, or none.
std::optional<QByteArray> readBytes(SecretBackend &backend, const QString &service,
                                    const QString &account)
{
    try {
        return backend.read(service, account);
    } catch (const SecretBackendFailure &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainRead);
    }
}

std::optional<QString> readSecret(SecretBackend &backend, const QString &service,
                                  const QString &account)
{
    const std::optional<QByteArray> bytes = readBytes(backend, service, account);
    if (!bytes)
        return std::nullopt;
    // A secret value is ASCII, so bytes that are not UTF-8 fail the test as well.
    const QString value = QString::fromUtf8(*bytes);
    if (!DesktopAuthValue::isSecret(value))
        throw DesktopAuthFailure(DesktopAuthFailure::keychainRead);
    return value;
}

void writeSecret(SecretBackend &backend, const QString &service, const QString &account,
                 const QString &value)
{
    if (!DesktopAuthValue::isSecret(value))
        throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
    try {
        backend.write(service, account, value.toUtf8());
    } catch (const SecretBackendFailure &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
    }
}

void removeItem(SecretBackend &backend, const QString &service, const QString &account)
{
    try {
        backend.remove(service, account);
    } catch (const SecretBackendFailure &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainDelete);
    }
}

std::optional<DesktopTokenResult> readPendingReply(SecretBackend &backend, const QString &service)
{
    const std::optional<QByteArray> bytes =
        readBytes(backend, service, SecretServiceTokenStore::pendingActivationAccount());
    if (!bytes)
        return std::nullopt;
    if (bytes->size() > SecretServiceTokenStore::maxPendingBytes)
        throw DesktopAuthFailure(DesktopAuthFailure::keychainRead);
    try {
        // Not validated here: whether the stored reply is still good is the caller's decision.
        return DesktopAuthDocument::read<DesktopTokenResult>(*bytes);
    } catch (const StrictJsonError &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainRead);
    }
}

// The newest of `tokens`, as many as the store keeps.
QStringList newestLogouts(const QStringList &tokens)
{
    return tokens.mid(
        std::max<qsizetype>(0, tokens.size() - SecretServiceTokenStore::maxRememberedLogouts));
}

void writeLogouts(SecretBackend &backend, const QString &service, const QStringList &tokens)
{
    if (tokens.isEmpty()) {
        removeItem(backend, service, SecretServiceTokenStore::pendingLogoutAccount());
        return;
    }
    try {
        backend.write(service, SecretServiceTokenStore::pendingLogoutAccount(),
                      newestLogouts(tokens).join(u'\n').toUtf8());
    } catch (const SecretBackendFailure &) {
        throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
    }
}

// The logouts owed, in the order the families were signed out. A line that is not a secret value
// is passed over: one damaged line must neither hide the others nor keep a sign-out from
// remembering its own. An item that holds anything but the list is written back as the list, so
// that it is mended once rather than read past at every launch.
QStringList readLogouts(SecretBackend &backend, const QString &service)
{
    const std::optional<QByteArray> bytes =
        readBytes(backend, service, SecretServiceTokenStore::pendingLogoutAccount());
    if (!bytes)
        return {};
    QStringList tokens;
    for (const QString &line : QString::fromUtf8(*bytes).split(u'\n', Qt::SkipEmptyParts)) {
        if (DesktopAuthValue::isSecret(line))
            tokens.append(line);
    }
    tokens = newestLogouts(tokens);
    if (tokens.isEmpty() || tokens.join(u'\n').toUtf8() != *bytes) {
        try {
            writeLogouts(backend, service, tokens);
        } catch (const DesktopAuthFailure &) {
            // The tokens were read all the same; the next read mends the item.
        }
    }
    return tokens;
}

RetiredSession retireSession(SecretBackend &backend, const QString &service, const QString &account)
{
    RetiredSession retired;
    try {
        retired.refreshToken = readSecret(backend, service, account);
    } catch (const DesktopAuthFailure &) {
        retired.unreadable = true;
    }
    // The logout is remembered before the token goes: between the two nothing is lost.
    if (retired.refreshToken) {
        try {
            QStringList owed = readLogouts(backend, service);
            if (!owed.contains(*retired.refreshToken)) {
                owed.append(*retired.refreshToken);
                writeLogouts(backend, service, owed);
            }
            retired.logoutRemembered = true;
        } catch (const DesktopAuthFailure &) {
            // The logout is still sent at once; only a quit before the service answers loses it.
        }
    }
    try {
        removeItem(backend, service, SecretServiceTokenStore::pendingActivationAccount());
        removeItem(backend, service, account);
        retired.cleared = true;
    } catch (const DesktopAuthFailure &) {
        // The caller blocks the account until a retry deletes what stays.
    }
    return retired;
}

template <class T>
Task<T> valueOf(JobHandle<T> call)
{
    co_return co_await call.value();
}

} // namespace

SecretServiceTokenStore::SecretServiceTokenStore(QString service, QString account,
                                                 std::shared_ptr<SecretBackend> backend)
    : m_service(std::move(service)), m_account(std::move(account)),
      m_backend(backend ? std::move(backend) : std::make_shared<SecretServiceBackend>()),
      m_ownExecutor(std::make_unique<SerialExecutor>(QStringLiteral("secrets"))),
      m_executor(*m_ownExecutor)
{ }

SecretServiceTokenStore::SecretServiceTokenStore(QString service, QString account,
                                                 std::shared_ptr<SecretBackend> backend,
                                                 Executor &executor)
    : m_service(std::move(service)), m_account(std::move(account)),
      m_backend(backend ? std::move(backend) : std::make_shared<SecretServiceBackend>()),
      m_executor(executor)
{ }

template <class Work>
Task<std::invoke_result_t<Work &>> SecretServiceTokenStore::perform(Work work)
{
    using Result = std::invoke_result_t<Work &>;
    // Started now rather than when the task is first awaited, and in a job of its own, so that
    // the calls reach the secret store in the order they were made, and each runs to its end
    // whether or not its caller still waits for it. The work holds what it uses, never the store.
    const JobHandle<Result> call =
        spawn(m_executor, [work = std::move(work)]() mutable -> Task<Result> { co_return work(); });
    return valueOf(call);
}

Task<std::optional<QString>> SecretServiceTokenStore::read()
{
    return perform([backend = m_backend, service = m_service, account = m_account] {
        return readSecret(*backend, service, account);
    });
}

Task<void> SecretServiceTokenStore::write(QString refreshToken)
{
    return perform([backend = m_backend, service = m_service, account = m_account,
                    refreshToken = std::move(refreshToken)] {
        writeSecret(*backend, service, account, refreshToken);
    });
}

Task<void> SecretServiceTokenStore::remove()
{
    return perform([backend = m_backend, service = m_service, account = m_account] {
        removeItem(*backend, service, account);
    });
}

Task<std::optional<DesktopTokenResult>> SecretServiceTokenStore::readPending()
{
    return perform(
        [backend = m_backend, service = m_service] { return readPendingReply(*backend, service); });
}

Task<void> SecretServiceTokenStore::writePending(DesktopTokenResult result)
{
    return perform([backend = m_backend, service = m_service, result = std::move(result)] {
        try {
            backend->write(service, pendingActivationAccount(), DesktopAuthDocument::write(result));
        } catch (const SecretBackendFailure &) {
            throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
        }
        const std::optional<DesktopTokenResult> stored = readPendingReply(*backend, service);
        if (!stored || stored->accessToken != result.accessToken)
            throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
    });
}

Task<QString> SecretServiceTokenStore::installationSecret()
{
    return perform([backend = m_backend, service = m_service] {
        const QString account = installationSecretAccount();
        if (const std::optional<QString> stored = readSecret(*backend, service, account))
            return *stored;
        const QString made = DesktopAuthValue::random();
        writeSecret(*backend, service, account, made);
        // A new secret is handed out only once the store has shown that it keeps it: the service
        // ties this installation to it from the first exchange on.
        const std::optional<QString> stored = readSecret(*backend, service, account);
        if (!stored || *stored != made)
            throw DesktopAuthFailure(DesktopAuthFailure::keychainWrite);
        return made;
    });
}

Task<void> SecretServiceTokenStore::deletePending()
{
    return perform([backend = m_backend, service = m_service] {
        removeItem(*backend, service, pendingActivationAccount());
    });
}

Task<RetiredSession> SecretServiceTokenStore::retire()
{
    return perform([backend = m_backend, service = m_service, account = m_account] {
        return retireSession(*backend, service, account);
    });
}

Task<QStringList> SecretServiceTokenStore::rememberedLogouts()
{
    return perform(
        [backend = m_backend, service = m_service] { return readLogouts(*backend, service); });
}

Task<void> SecretServiceTokenStore::forgetLogout(QString refreshToken)
{
    return perform(
        [backend = m_backend, service = m_service, refreshToken = std::move(refreshToken)] {
            QStringList owed = readLogouts(*backend, service);
            if (owed.removeAll(refreshToken) > 0)
                writeLogouts(*backend, service, owed);
        });
}

} // namespace tarvex
