/*
 * Converts one caption paragraph between its value form and JSON. Both directions share the same
 * seven keys, so a member added to one must be added to the other or it is lost on the way.
 */
#include "cloud/CloudParagraph.h"

#include "support/StrictJson.h"

namespace tarvex {

namespace {

// Tests whether a value is present, not whether it is nonzero: a start of 0 ms is written as 0,
// and only an absent time becomes null.
QJsonValue orNull(const std::optional<qint64> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

CloudParagraph CloudParagraph::fromJson(const JsonObjectReader &json)
{
    CloudParagraph paragraph;
    paragraph.id = json.string(QStringLiteral("id"));
    paragraph.side = json.string(QStringLiteral("side"));
    paragraph.order = json.integer(QStringLiteral("order"));
    paragraph.text = json.string(QStringLiteral("text"));
    paragraph.audioStartMs = json.optionalInteger(QStringLiteral("audioStartMs"));
    paragraph.audioEndMs = json.optionalInteger(QStringLiteral("audioEndMs"));
    paragraph.boundaryReason = json.optionalString(QStringLiteral("boundaryReason"));
    return paragraph;
}

QJsonObject CloudParagraph::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("side"), side},
        {QStringLiteral("order"), order},
        {QStringLiteral("text"), text},
        {QStringLiteral("audioStartMs"), orNull(audioStartMs)},
        {QStringLiteral("audioEndMs"), orNull(audioEndMs)},
        {QStringLiteral("boundaryReason"),
         boundaryReason ? QJsonValue(*boundaryReason) : QJsonValue(QJsonValue::Null)},
    };
}

} // namespace tarvex
