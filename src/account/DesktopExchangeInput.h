#pragma once

#include <QJsonObject>
#include <QString>

class QDebug;

namespace tarvex {

// The body of POST "exchange": the browser's code traded for tokens.
struct DesktopExchangeInput
{
    QString requestId;
    QString clientId;
    QString redirectUri;
    QString code;
    QString codeVerifier;
    QString installationSecret;

    QJsonObject toJson() const;

    friend bool operator==(const DesktopExchangeInput &, const DesktopExchangeInput &) = default;
};

// Never shows the code, the verifier or the secret: "DesktopExchangeInput(redacted)".
QDebug operator<<(QDebug debug, const DesktopExchangeInput &input);

} // namespace tarvex
