/*
 * Takes the status word out of a JSON reply as it was sent.
 */
#include "account/DesktopStatusResult.h"

#include "support/StrictJson.h"

namespace tarvex {

DesktopStatusResult DesktopStatusResult::read(const JsonObjectReader &reader)
{
    return DesktopStatusResult{reader.string(QStringLiteral("status"))};
}

} // namespace tarvex
