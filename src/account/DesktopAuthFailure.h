#pragma once

#include "lesson/StoredEnum.h"

#include <QByteArray>
#include <QString>

#include <exception>

class QDebug;

namespace tarvex {

// Everything that can go wrong in sign-in and with the stored session. A `server` failure carries
// the service's failure code and the HTTP status, a malformed reply the HTTP status it came with;
// the other cases carry nothing, so no text of a failure can hold a token or a code.
//
// Not comparable on purpose: callers tell failures apart by their case (and a server failure by
// its code), never by comparing whole values.
class DesktopAuthFailure : public std::exception
{
public:
    // Declaration order is part of the contract.
    enum class Case {
        server,
        transportBeforeSubmission,
        transport,
        malformedResponse,
        unsafeURL,
        random,
        keychainRead,
        keychainWrite,
        keychainDelete,
    };
    using enum Case;

    // Implicit, so that a case without payload can be thrown directly. Passing `server` here gives
    // a server failure with an empty code and status 0; use the other constructor for real ones.
    DesktopAuthFailure(Case value);
    // The service answered `status` with the failure `code`.
    DesktopAuthFailure(const QString &code, int status);
    // server("AUTH_REQUIRED", 401): the request needs a sign-in this computer does not have.
    static DesktopAuthFailure authRequired();
    // malformedResponse for a reply that came with the HTTP `status` but could not be read as
    // the service's own (a proxy's error page, for one).
    static DesktopAuthFailure malformedReply(int status);
    // The codes by which the service says that this device's sign-in was taken away.
    static bool isRevocationCode(const QString &code);

    Case value() const { return m_value; }
    // The service's failure code, empty for every other case; the HTTP status of a server failure
    // or of a malformed reply that was read, 0 otherwise.
    QString code() const { return m_code; }
    int status() const { return m_status; }

    // The notice to show, a key of the interface language's table.
    QString messageKey() const;
    // The signed-in session is over and the user must sign in again.
    bool requiresLogin() const;
    // The request came to an end that asking again would not change: the service answered it
    // (or it could never be sent). Not so when there was no answer (no connection, a time-out, a
    // reply broken off) or the answer was "later" (408, 429, 5xx).
    bool isFinalAnswer() const;

    // "server(AUTH_REQUIRED, 401)" or the case name.
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Case m_value;
    QString m_code;
    int m_status = 0;
    QByteArray m_what;
};

QDebug operator<<(QDebug debug, const DesktopAuthFailure &failure);

template <>
struct StoredEnum<DesktopAuthFailure::Case>
{
    static constexpr std::array cases{
        std::pair{DesktopAuthFailure::server, "server"},
        std::pair{DesktopAuthFailure::transportBeforeSubmission, "transportBeforeSubmission"},
        std::pair{DesktopAuthFailure::transport, "transport"},
        std::pair{DesktopAuthFailure::malformedResponse, "malformedResponse"},
        std::pair{DesktopAuthFailure::unsafeURL, "unsafeURL"},
        std::pair{DesktopAuthFailure::random, "random"},
        std::pair{DesktopAuthFailure::keychainRead, "keychainRead"},
        std::pair{DesktopAuthFailure::keychainWrite, "keychainWrite"},
        std::pair{DesktopAuthFailure::keychainDelete, "keychainDelete"},
    };
};

} // namespace tarvex
