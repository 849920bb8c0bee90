#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace tarvex {

// A refusal of the classroom control plane: the service's failure code, or one of the local codes
// below, with the delay the service asked for before the next try. It carries no reply body and
// no request value, so its text may be logged.
class ClassroomFailure : public std::exception
{
public:
    // A reply that cannot be read, decoded or validated.
    static inline const QString invalidResponse = QStringLiteral("INVALID_RESPONSE");
    // A value refused before anything was sent.
    static inline const QString invalidRequest = QStringLiteral("INVALID_REQUEST");
    // A failure reply without a well-formed code.
    static inline const QString controlUnavailable = QStringLiteral("CONTROL_UNAVAILABLE");
    // A reply with HTTP status 401.
    static inline const QString authRequired = QStringLiteral("AUTH_REQUIRED");
    static inline const QString unsupportedLanguage = QStringLiteral("UNSUPPORTED_LANGUAGE");
    static inline const QString issuanceDisabled = QStringLiteral("ISSUANCE_DISABLED");

    // An operation found another account, or none, signed in.
    static inline const QString identityChanged = QStringLiteral("IDENTITY_CHANGED");
    // The longest delay the service may ask for, in seconds.
    static constexpr qint64 maxRetryAfterSeconds = 10865;

    explicit ClassroomFailure(QString code, std::optional<qint64> retryAfterSeconds = {});

    QString code() const { return m_code; }
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }

    // "ClassroomFailure(CODE)" or "ClassroomFailure(CODE, retry after N s)".
    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const ClassroomFailure &a, const ClassroomFailure &b)
    {
        return a.m_code == b.m_code && a.m_retryAfterSeconds == b.m_retryAfterSeconds;
    }

private:
    QString m_code;
    std::optional<qint64> m_retryAfterSeconds;
    QByteArray m_what;
};

} // namespace tarvex
