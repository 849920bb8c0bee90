/*
 * Turns a range into a JSON object of two integers and back under the same keys; a paragraph's
 * metadata nests one such object per range in its array.
 */
#include "lesson/CaptionConfirmedRange.h"

#include "support/StrictJson.h"

namespace tarvex {

QJsonObject CaptionConfirmedRange::toJson() const
{
    return QJsonObject{{QStringLiteral("startUTF8"), startUTF8},
                       {QStringLiteral("endUTF8"), endUTF8}};
}

CaptionConfirmedRange CaptionConfirmedRange::fromJson(const JsonObjectReader &reader)
{
    return CaptionConfirmedRange{reader.integer(QStringLiteral("startUTF8")),
                                 reader.integer(QStringLiteral("endUTF8"))};
}

} // namespace tarvex
