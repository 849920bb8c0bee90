#pragma once

#include <QJsonObject>
#include <QString>

class QDebug;

namespace tarvex {

// The body of POST "cancel": an abandoned sign-in attempt, proved by its verifier.
struct DesktopCancelInput
{
    QString requestId;
    QString clientId;
    QString codeVerifier;

    QJsonObject toJson() const;

    friend bool operator==(const DesktopCancelInput &, const DesktopCancelInput &) = default;
};

// Never shows the verifier: "DesktopCancelInput(redacted)".
QDebug operator<<(QDebug debug, const DesktopCancelInput &input);

} // namespace tarvex
