/*
 * Joins a record's metadata and its content under the keys "record" and "content", leaving the
 * members of each to their own types.
 */
#include "cloud/CloudRecordDetail.h"

#include "support/StrictJson.h"

namespace tarvex {

CloudRecordDetail CloudRecordDetail::fromJson(const JsonObjectReader &json)
{
    // The values fill the struct by position, so their order must follow the member declarations.
    return CloudRecordDetail{CloudRecordMetadata::fromJson(json.object(QStringLiteral("record"))),
                             CloudContent::fromJson(json.object(QStringLiteral("content")))};
}

QJsonObject CloudRecordDetail::toJson() const
{
    return QJsonObject{{QStringLiteral("record"), record.toJson()},
                       {QStringLiteral("content"), content.toJson()}};
}

} // namespace tarvex
