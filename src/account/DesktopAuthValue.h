#pragma once

#include <QString>
#include <QStringView>

namespace tarvex {

// The value classes of sign-in and of the service's identifiers, and the making of random values
// and proof-key challenges. No state: callable from any thread.
class DesktopAuthValue
{
public:
    DesktopAuthValue() = delete;

    // A fresh secret value: 32 bytes of the system's cryptographic random source as unpadded
    // URL-safe base64 (43 characters). Throws DesktopAuthFailure::random when the source fails.
    static QString random();

    // The "S256" proof-key challenge of `verifier` (RFC 7636): SHA-256 of its UTF-8 bytes as
    // unpadded URL-safe base64, 43 characters.
    static QString challenge(QStringView verifier);

    // A request identifier: a UUID in its canonical lower-case 8-4-4-4-12 form, nothing else.
    static bool isUUID(QStringView text);

    // Tokens, codes, states, verifiers and the installation secret: exactly 43 bytes of the
    // identifier alphabet below, the unpadded URL-safe base64 text of 32 bytes.
    static bool isSecret(QStringView text);

    // An identifier the service made up and we only carry: 1 to 128 bytes in UTF-8, each an ASCII
    // letter, digit, "_" or "-". The empty text is not one.
    static bool isOpaqueID(QStringView text);
};

} // namespace tarvex
