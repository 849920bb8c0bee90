#pragma once

#include <QString>

class QDebug;

namespace tarvex {

// The three values a valid sign-in callback address carries. Whether they belong to the current
// sign-in attempt is for the sign-in road to decide.
struct DesktopAuthCallback
{
    QString requestID;
    QString code;
    QString state;

    friend bool operator==(const DesktopAuthCallback &, const DesktopAuthCallback &) = default;
};

// Shows the request identifier only; the code and the state are secrets.
QDebug operator<<(QDebug debug, const DesktopAuthCallback &callback);

} // namespace tarvex
