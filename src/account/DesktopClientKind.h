#pragma once

#include <QString>

namespace tarvex {

// The "kind" the service records for a client of this application, in the login clients' list
// and as a classroom's owner: the service's one word for every desktop client, whatever system
// it runs on (a browser client is "WEB").
inline const QString desktopClientKind = QStringLiteral("MAC");

} // namespace tarvex
