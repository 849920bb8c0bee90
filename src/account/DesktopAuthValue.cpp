#include "account/DesktopAuthValue.h"

#include "account/DesktopAuthFailure.h"
#include "support/UuidText.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <sys/random.h>

#include <cerrno>

namespace tarvex {

namespace {

// Letters, digits, "_" and "-": the alphabet of unpadded URL-safe base64. Anything at or above
// U+0080 fails, so counting UTF-16 units counts UTF-8 bytes for every text that passes.
bool isIdentifierCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           u == u'_' || u == u'-';
}

bool consistsOfIdentifierCharacters(QStringView text)
{
    for (QChar c : text) {
        if (!isIdentifierCharacter(c))
            return false;
    }
    return true;
}

QString unpaddedUrlSafeBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString DesktopAuthValue::random()
{
    // getrandom() rather than QRandomGenerator::system(): it reports a failing source instead of
    // quietly falling back, and a sign-in built on a weak value must not start.
    QByteArray bytes(32, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, size_t(bytes.size() - filled), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw DesktopAuthFailure(DesktopAuthFailure::random);
        filled += got;
    }
    return unpaddedUrlSafeBase64(bytes);
}

QString DesktopAuthValue::challenge(QStringView verifier)
{
    return unpaddedUrlSafeBase64(
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

bool DesktopAuthValue::isUUID(QStringView text)
{
    return UuidText::isCanonicalLower(text);
}

bool DesktopAuthValue::isSecret(QStringView text)
{
    return text.size() == 43 && consistsOfIdentifierCharacters(text);
}

bool DesktopAuthValue::isOpaqueID(QStringView text)
{
    return !text.isEmpty() && text.size() <= 128 && consistsOfIdentifierCharacters(text);
}

} // namespace tarvex
