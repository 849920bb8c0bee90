#pragma once

#include <QString>

namespace tarvex {

class JsonObjectReader;

// The reply of GET "activation" and POST "activate": whether the service has admitted this
// computer as a login client.
struct DesktopActivationResult
{
    QString status;
    QString activationExpiresAt;

    static DesktopActivationResult read(const JsonObjectReader &reader);

    friend bool operator==(const DesktopActivationResult &,
                           const DesktopActivationResult &) = default;
};

} // namespace tarvex
