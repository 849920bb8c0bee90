#pragma once

#include <QString>

namespace tarvex {

class JsonObjectReader;

// The body of a sign-in endpoint's reply with a status outside 2xx.
struct DesktopAuthErrorResponse
{
    // The service's failure code, such as "REQUEST_EXPIRED".
    QString error;

    static DesktopAuthErrorResponse read(const JsonObjectReader &reader);

    friend bool operator==(const DesktopAuthErrorResponse &,
                           const DesktopAuthErrorResponse &) = default;
};

} // namespace tarvex
