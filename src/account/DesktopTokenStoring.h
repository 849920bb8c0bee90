#pragma once

#include "account/DesktopTokenResult.h"

#include <QString>

#include <optional>

namespace tarvex {

// The long-lived secrets of sign-in: the refresh token of the current session, the token reply of
// a sign-in still waiting for the service's admission, and the installation secret. Synchronous;
// every operation throws DesktopAuthFailure.
class DesktopTokenStoring
{
public:
    virtual ~DesktopTokenStoring() = default;

    // The stored refresh token, or none. Throws keychainRead, also for a stored value that is not
    // a secret value.
    virtual std::optional<QString> read() = 0;
    // Throws keychainWrite, also for a value that is not a secret value (nothing is touched then).
    virtual void write(const QString &refreshToken) = 0;
    // Deletes the refresh token; none stored is no failure. Throws keychainDelete.
    virtual void remove() = 0;
    // The pending token reply, or none. Throws keychainRead.
    virtual std::optional<DesktopTokenResult> readPending() = 0;
    // Stores the reply whole and reads it back. Throws keychainWrite, or keychainRead when the
    // read-back fails.
    virtual void writePending(const DesktopTokenResult &result) = 0;
    // This installation's secret, made and stored on first use and kept for good. Throws
    // keychainRead, keychainWrite or random.
    virtual QString installationSecret() = 0;
    // Throws keychainDelete.
    virtual void deletePending() = 0;
};

} // namespace tarvex
