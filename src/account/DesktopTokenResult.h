#pragma once

#include "support/async/WallClock.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class QDebug;

namespace tarvex {

class JsonObjectReader;

// The tokens of a login session: the reply of POST "exchange" and POST "refresh", and the whole
// document kept in the keychain while the service has yet to admit this computer. Every text form
// of it is "DesktopTokenResult(redacted)", whatever it holds.
struct DesktopTokenResult
{
    QString accessToken;
    QString refreshToken;
    // ISO 8601 texts as the service sent them.
    QString accessExpiresAt;
    QString refreshExpiresAt;
    QString sessionId;
    std::optional<bool> activationRequired;
    std::optional<QString> activationExpiresAt;

    static DesktopTokenResult read(const JsonObjectReader &reader);
    // The five required members, and the two optional ones only when they hold a value.
    QJsonObject toJson() const;

    // Throws DesktopAuthFailure::malformedResponse unless both tokens are secret values, the
    // session is an opaque identifier, both expiries read as ISO 8601 date-times, the access
    // token is still valid at the clock's present and the refresh token lasts at least as long.
    // The activation members are for the admission step, not looked at here.
    void validate(const WallClock &clock = WallClock()) const;

    QString description() const;
    QString debugDescription() const;

    friend bool operator==(const DesktopTokenResult &, const DesktopTokenResult &) = default;
};

QDebug operator<<(QDebug debug, const DesktopTokenResult &result);

} // namespace tarvex
