#include "account/DesktopAuthValue.h"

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

} // namespace

bool DesktopAuthValue::isOpaqueID(QStringView text)
{
    if (text.isEmpty() || text.size() > 128)
        return false;
    for (QChar c : text) {
        if (!isIdentifierCharacter(c))
            return false;
    }
    return true;
}

} // namespace tarvex
