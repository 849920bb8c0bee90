/*
 * Copies the build's configured macros into a new value on each call; strict parsing leaves a
 * malformed feed address as an invalid QUrl, unrepaired.
 */
#include "updates/BuildInformation.h"

namespace tarvex {

BuildInformation BuildInformation::current()
{
    BuildInformation result;
    result.updatesEnabled = TARVEX_UPDATES_ENABLED;
    result.feedURL = QUrl(QStringLiteral(TARVEX_UPDATES_FEED_URL), QUrl::StrictMode);
    result.publicKey = QStringLiteral(TARVEX_UPDATES_PUBLIC_KEY);
    result.displayVersion = QStringLiteral(TARVEX_DISPLAY_VERSION);
    result.version = QStringLiteral(TARVEX_BUILD_VERSION);
    return result;
}

} // namespace tarvex
