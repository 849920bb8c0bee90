/*
 * Reads the sign-in request from JSON as plain texts; neither the page's address nor the expiry is
 * parsed or checked here.
 */
#include "account/DesktopStartResult.h"

#include "support/StrictJson.h"

namespace tarvex {

DesktopStartResult DesktopStartResult::read(const JsonObjectReader &reader)
{
    return DesktopStartResult{
        reader.string(QStringLiteral("requestId")),
        reader.string(QStringLiteral("authorizationUrl")),
        reader.string(QStringLiteral("expiresAt")),
    };
}

} // namespace tarvex
