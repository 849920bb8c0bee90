/*
 * Unwraps the login devices' reply: keeps its status word and passes the "data" object to
 * DesktopLoginDevices::read().
 */
#include "account/DesktopLoginDevicesEnvelope.h"

#include "support/StrictJson.h"

namespace tarvex {

DesktopLoginDevicesEnvelope DesktopLoginDevicesEnvelope::read(const JsonObjectReader &reader)
{
    return DesktopLoginDevicesEnvelope{
        reader.string(QStringLiteral("status")),
        DesktopLoginDevices::read(reader.object(QStringLiteral("data"))),
    };
}

} // namespace tarvex
