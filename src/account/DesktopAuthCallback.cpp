/*
 * Prints a callback with fixed text for its code and state; the saver gives the caller's stream
 * settings back.
 */
#include "account/DesktopAuthCallback.h"

#include <QDebug>

namespace tarvex {

QDebug operator<<(QDebug debug, const DesktopAuthCallback &callback)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "DesktopAuthCallback(requestID: " << callback.requestID
                              << ", code: redacted, state: redacted)";
    return debug;
}

} // namespace tarvex
