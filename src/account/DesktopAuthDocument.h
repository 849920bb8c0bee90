#pragma once

#include "support/StrictJson.h"

#include <QByteArray>

namespace tarvex {

// Reading and writing the JSON documents of sign-in. Every document type has
// `static T read(const JsonObjectReader &)` (reply documents) and/or `QJsonObject toJson() const`
// (request documents); these two turn them into bytes and back.
//
// Reading checks only that required members are present, not null and of their JSON type, and
// that optional ones are absent, null or of their type; what the values mean is for the caller to
// check. Any fault anywhere fails the whole document with StrictJsonError, whose reason names a
// member, never a value, so it is safe to log even for documents that carry tokens.
class DesktopAuthDocument
{
public:
    DesktopAuthDocument() = delete;

    template <typename Document>
    static Document read(const QByteArray &bytes)
    {
        return Document::read(JsonObjectReader(StrictJson::parseObject(bytes)));
    }

    template <typename Document>
    static QByteArray write(const Document &document)
    {
        return StrictJson::write(document.toJson());
    }
};

} // namespace tarvex
