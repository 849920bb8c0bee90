/*
 * Turns the exchange request into its JSON body and keeps its values out of debug output.
 */
#include "account/DesktopExchangeInput.h"

#include <QDebug>

namespace tarvex {

QJsonObject DesktopExchangeInput::toJson() const
{
    return QJsonObject{
        {QStringLiteral("requestId"), requestId},
        {QStringLiteral("clientId"), clientId},
        {QStringLiteral("redirectUri"), redirectUri},
        {QStringLiteral("code"), code},
        {QStringLiteral("codeVerifier"), codeVerifier},
        {QStringLiteral("installationSecret"), installationSecret},
    };
}

QDebug operator<<(QDebug debug, const DesktopExchangeInput &)
{
    // The saver puts the stream's settings back on return, so noquote() does not reach what the
    // caller prints next.
    QDebugStateSaver saver(debug);
    debug.noquote() << "DesktopExchangeInput(redacted)";
    return debug;
}

} // namespace tarvex
