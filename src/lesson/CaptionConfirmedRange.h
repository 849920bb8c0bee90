#pragma once

#include <QJsonObject>
#include <QtGlobal>

namespace tarvex {

class JsonObjectReader;

// One final stretch of a text, in UTF-8 byte offsets of that text.
struct CaptionConfirmedRange
{
    qint64 startUTF8 = 0;
    qint64 endUTF8 = 0;

    bool operator==(const CaptionConfirmedRange &) const = default;

    QJsonObject toJson() const;
    // Throws StrictJsonError when a member is missing or not a whole number.
    static CaptionConfirmedRange fromJson(const JsonObjectReader &reader);
};

} // namespace tarvex
