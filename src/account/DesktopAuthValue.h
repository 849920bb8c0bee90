#pragma once

#include <QStringView>

namespace tarvex {

// The value classes of sign-in and of the service's identifiers. Pure checks on text: no state,
// callable from any thread.
class DesktopAuthValue
{
public:
    DesktopAuthValue() = delete;

    // An identifier the service made up and we only carry: 1 to 128 bytes in UTF-8, each an ASCII
    // letter, digit, "_" or "-". The empty text is not one.
    static bool isOpaqueID(QStringView text);
};

} // namespace tarvex
