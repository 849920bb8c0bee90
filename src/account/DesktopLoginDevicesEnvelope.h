#pragma once

#include "account/DesktopLoginDevices.h"

#include <QString>

namespace tarvex {

class JsonObjectReader;

// The reply of GET "api/v1/login-devices".
struct DesktopLoginDevicesEnvelope
{
    // Read but not judged.
    QString status;
    DesktopLoginDevices data;

    static DesktopLoginDevicesEnvelope read(const JsonObjectReader &reader);

    friend bool operator==(const DesktopLoginDevicesEnvelope &,
                           const DesktopLoginDevicesEnvelope &) = default;
};

} // namespace tarvex
