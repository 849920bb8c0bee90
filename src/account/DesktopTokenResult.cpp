/*
 * Carries a session's tokens between JSON and memory and judges whether they can be used. read()
 * and toJson() use the same keys, so what one writes the other takes back. read() does not judge
 * the values; that is left to validate(), which the caller must call itself. The text forms all
 * end in description(), which uses none of the fields.
 */
#include "account/DesktopTokenResult.h"

#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"
#include "support/Date.h"
#include "support/Iso8601.h"
#include "support/StrictJson.h"
#include "support/async/WallClock.h"

#include <QDebug>

namespace tarvex {

DesktopTokenResult DesktopTokenResult::read(const JsonObjectReader &reader)
{
    return DesktopTokenResult{
        reader.string(QStringLiteral("accessToken")),
        reader.string(QStringLiteral("refreshToken")),
        reader.string(QStringLiteral("accessExpiresAt")),
        reader.string(QStringLiteral("refreshExpiresAt")),
        reader.string(QStringLiteral("sessionId")),
        reader.optionalBoolean(QStringLiteral("activationRequired")),
        reader.optionalString(QStringLiteral("activationExpiresAt")),
    };
}

QJsonObject DesktopTokenResult::toJson() const
{
    QJsonObject object{
        {QStringLiteral("accessToken"), accessToken},
        {QStringLiteral("refreshToken"), refreshToken},
        {QStringLiteral("accessExpiresAt"), accessExpiresAt},
        {QStringLiteral("refreshExpiresAt"), refreshExpiresAt},
        {QStringLiteral("sessionId"), sessionId},
    };
    // Tests whether a value is held, not what it is: a held false is written as false, and only an
    // empty optional leaves the key out.
    if (activationRequired)
        object.insert(QStringLiteral("activationRequired"), *activationRequired);
    if (activationExpiresAt)
        object.insert(QStringLiteral("activationExpiresAt"), *activationExpiresAt);
    return object;
}

void DesktopTokenResult::validate(const WallClock &clock) const
{
    const auto refuse = [] { throw DesktopAuthFailure(DesktopAuthFailure::malformedResponse); };
    if (!DesktopAuthValue::isSecret(accessToken) || !DesktopAuthValue::isSecret(refreshToken) ||
        !DesktopAuthValue::isOpaqueID(sessionId))
        refuse();
    const std::optional<Date> accessExpiry = Iso8601::parse(accessExpiresAt);
    const std::optional<Date> refreshExpiry = Iso8601::parse(refreshExpiresAt);
    const std::optional<Date> now = Date::fromDateTime(clock.now());
    // refuse() always throws, so the dereferences below are reached only when all three dates hold
    // a value.
    if (!accessExpiry || !refreshExpiry || !now)
        refuse();
    // The access token must end strictly after now, while the refresh token may end with it. At
    // 12:00, an access expiry of 12:00 is refused; 12:01 passes with a refresh expiry of 12:01 but
    // not with 12:00.
    if (!(*accessExpiry > *now) || *refreshExpiry < *accessExpiry)
        refuse();
}

QString DesktopTokenResult::description() const
{
    return QStringLiteral("DesktopTokenResult(redacted)");
}

QString DesktopTokenResult::debugDescription() const
{
    return description();
}

QDebug operator<<(QDebug debug, const DesktopTokenResult &result)
{
    QDebugStateSaver saver(debug);
    // debugDescription() gives a QString, which QDebug would put in quotation marks without
    // noquote().
    debug.noquote() << result.debugDescription();
    return debug;
}

} // namespace tarvex
