#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tarvex {

// The secret store could not do what was asked. The reason is the store's own message, which
// names the operation and the trouble, never a secret.
class SecretBackendFailure : public std::exception
{
public:
    explicit SecretBackendFailure(const QString &reason);

    QString reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_reason;
    QByteArray m_what;
};

} // namespace tarvex
