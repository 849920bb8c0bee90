/*
 * Takes just the "error" member from a failed reply, without judging its value.
 */
#include "account/DesktopAuthErrorResponse.h"

#include "support/StrictJson.h"

namespace tarvex {

DesktopAuthErrorResponse DesktopAuthErrorResponse::read(const JsonObjectReader &reader)
{
    return DesktopAuthErrorResponse{reader.string(QStringLiteral("error"))};
}

} // namespace tarvex
