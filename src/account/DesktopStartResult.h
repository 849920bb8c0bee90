#pragma once

#include <QString>

namespace tarvex {

class JsonObjectReader;

// The reply of POST "start": the service's sign-in request and the page that continues it.
struct DesktopStartResult
{
    QString requestId;
    QString authorizationUrl;
    // ISO 8601 text as the service sent it.
    QString expiresAt;

    static DesktopStartResult read(const JsonObjectReader &reader);

    friend bool operator==(const DesktopStartResult &, const DesktopStartResult &) = default;
};

} // namespace tarvex
