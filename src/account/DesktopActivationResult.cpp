/*
 * Builds the activation reply from a JSON object, reading its two string members in the struct's
 * field order.
 */
#include "account/DesktopActivationResult.h"

#include "support/StrictJson.h"

namespace tarvex {

DesktopActivationResult DesktopActivationResult::read(const JsonObjectReader &reader)
{
    return DesktopActivationResult{
        reader.string(QStringLiteral("status")),
        reader.string(QStringLiteral("activationExpiresAt")),
    };
}

} // namespace tarvex
