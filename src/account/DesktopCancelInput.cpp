/*
 * Builds the JSON body that cancels a sign-in attempt. The debug form leaves its argument unnamed,
 * so no field can reach a log.
 */
#include "account/DesktopCancelInput.h"

#include <QDebug>

namespace tarvex {

QJsonObject DesktopCancelInput::toJson() const
{
    return QJsonObject{
        {QStringLiteral("requestId"), requestId},
        {QStringLiteral("clientId"), clientId},
        {QStringLiteral("codeVerifier"), codeVerifier},
    };
}

QDebug operator<<(QDebug debug, const DesktopCancelInput &)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << "DesktopCancelInput(redacted)";
    return debug;
}

} // namespace tarvex
