/*
 * Builds the "me" reply from JSON, with a nested read() for each of the user, device and
 * membership objects. The braced values are read from left to right and fill the fields by
 * position, so their order must match the header's.
 */
#include "account/DesktopMeResult.h"

#include "support/StrictJson.h"

namespace tarvex {

DesktopMeResult::User DesktopMeResult::User::read(const JsonObjectReader &reader)
{
    return User{
        reader.string(QStringLiteral("id")),
        reader.optionalString(QStringLiteral("name")),
        reader.optionalString(QStringLiteral("email")),
    };
}

DesktopMeResult::Device DesktopMeResult::Device::read(const JsonObjectReader &reader)
{
    // Laid out two to a line but still in field order: id, deviceId, name, createdAt and so on.
    return Device{
        reader.string(QStringLiteral("id")),           reader.string(QStringLiteral("deviceId")),
        reader.optionalString(QStringLiteral("name")), reader.string(QStringLiteral("createdAt")),
        reader.string(QStringLiteral("lastSeenAt")),   reader.string(QStringLiteral("expiresAt")),
        reader.string(QStringLiteral("status")),
    };
}

DesktopMeResult::Membership DesktopMeResult::Membership::read(const JsonObjectReader &reader)
{
    // data stays empty when the reply carries no details. The status is not compared with it here,
    // so "ready" without data is not refused at this point.
    std::optional<DesktopMembership> data;
    if (const std::optional<JsonObjectReader> details =
            reader.optionalObject(QStringLiteral("data")))
        data = DesktopMembership::read(*details);
    return Membership{
        reader.string(QStringLiteral("status")),
        data,
        reader.optionalString(QStringLiteral("code")),
    };
}

DesktopMeResult DesktopMeResult::read(const JsonObjectReader &reader)
{
    return DesktopMeResult{
        User::read(reader.object(QStringLiteral("user"))),
        Device::read(reader.object(QStringLiteral("device"))),
        Membership::read(reader.object(QStringLiteral("membership"))),
    };
}

} // namespace tarvex
