#pragma once

#include <QByteArrayView>

namespace tarvex {

// Ed25519 signatures over whole update archives (OpenSSL libcrypto).
class UpdateSignature
{
public:
    static constexpr qsizetype publicKeySize = 32;
    static constexpr qsizetype signatureSize = 64;

    // Whether `signature` is the signature of `message` by the holder of `publicKey`. A key or
    // signature of the wrong size is no match.
    static bool verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);
};

} // namespace tarvex
