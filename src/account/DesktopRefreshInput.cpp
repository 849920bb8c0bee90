/*
 * Writes the refresh token as a JSON body of one member, and prints a fixed text in its place when
 * debugged.
 */
#include "account/DesktopRefreshInput.h"

#include <QDebug>

namespace tarvex {

QJsonObject DesktopRefreshInput::toJson() const
{
    return QJsonObject{{QStringLiteral("refreshToken"), refreshToken}};
}

QDebug operator<<(QDebug debug, const DesktopRefreshInput &)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << "DesktopRefreshInput(redacted)";
    return debug;
}

} // namespace tarvex
