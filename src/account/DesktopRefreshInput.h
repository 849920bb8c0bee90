#pragma once

#include <QJsonObject>
#include <QString>

class QDebug;

namespace tarvex {

// The body of POST "refresh" and of POST "logout".
struct DesktopRefreshInput
{
    QString refreshToken;

    QJsonObject toJson() const;

    friend bool operator==(const DesktopRefreshInput &, const DesktopRefreshInput &) = default;
};

// Never shows the token: "DesktopRefreshInput(redacted)".
QDebug operator<<(QDebug debug, const DesktopRefreshInput &input);

} // namespace tarvex
