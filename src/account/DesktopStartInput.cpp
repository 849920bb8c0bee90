/*
 * Turns the start of a sign-in into its JSON body and keeps its values out of debug output.
 */
#include "account/DesktopStartInput.h"

#include <QDebug>

namespace tarvex {

QJsonObject DesktopStartInput::toJson() const
{
    // Each field is sent as it stands: codeChallengeMethod goes out as "S256" and deviceName as
    // its default unless the caller has set another.
    return QJsonObject{
        {QStringLiteral("clientId"), clientId},
        {QStringLiteral("redirectUri"), redirectUri},
        {QStringLiteral("state"), state},
        {QStringLiteral("codeChallenge"), codeChallenge},
        {QStringLiteral("codeChallengeMethod"), codeChallengeMethod},
        {QStringLiteral("deviceName"), deviceName},
        {QStringLiteral("locale"), locale},
    };
}

QDebug operator<<(QDebug debug, const DesktopStartInput &)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << "DesktopStartInput(redacted)";
    return debug;
}

} // namespace tarvex
