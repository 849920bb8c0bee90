#pragma once

#include <QJsonObject>
#include <QString>

class QDebug;

namespace tarvex {

// The body of POST "start": what a new sign-in attempt tells the service.
struct DesktopStartInput
{
    QString clientId;
    QString redirectUri;
    // This attempt's fresh random state.
    QString state;
    // The proof-key challenge of this attempt's verifier.
    QString codeChallenge;
    QString codeChallengeMethod = QStringLiteral("S256");
    // The name under which the service lists this computer among the account's login clients.
    QString deviceName = QStringLiteral("Tarvex Linux");
    // The language of the sign-in pages: "zh" or "en".
    QString locale;

    QJsonObject toJson() const;

    friend bool operator==(const DesktopStartInput &, const DesktopStartInput &) = default;
};

// Never shows the state: "DesktopStartInput(redacted)".
QDebug operator<<(QDebug debug, const DesktopStartInput &input);

} // namespace tarvex
