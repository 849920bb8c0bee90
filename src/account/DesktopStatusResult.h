#pragma once

#include <QString>

namespace tarvex {

class JsonObjectReader;

// The reply of POST "cancel" and POST "logout"; the caller checks the word.
struct DesktopStatusResult
{
    QString status;

    static DesktopStatusResult read(const JsonObjectReader &reader);

    friend bool operator==(const DesktopStatusResult &, const DesktopStatusResult &) = default;
};

} // namespace tarvex
