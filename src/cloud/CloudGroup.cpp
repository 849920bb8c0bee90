/*
 * Converts a caption group between its value form and JSON, leaving the members of each paragraph
 * to CloudParagraph. Both directions walk the source and translation lists front to back, so
 * paragraphs keep their array order.
 */
#include "cloud/CloudGroup.h"

#include "support/StrictJson.h"

#include <QJsonArray>

namespace tarvex {

namespace {

QList<CloudParagraph> readParagraphs(const JsonObjectReader &json, const QString &key)
{
    QList<CloudParagraph> paragraphs;
    for (const JsonObjectReader &paragraph : json.objects(key))
        paragraphs.append(CloudParagraph::fromJson(paragraph));
    return paragraphs;
}

QJsonArray writeParagraphs(const QList<CloudParagraph> &paragraphs)
{
    QJsonArray array;
    for (const CloudParagraph &paragraph : paragraphs)
        array.append(paragraph.toJson());
    return array;
}

} // namespace

CloudGroup CloudGroup::fromJson(const JsonObjectReader &json)
{
    CloudGroup group;
    group.id = json.string(QStringLiteral("id"));
    // Taken from the document as it stands, not derived from the group's place in the surrounding
    // array.
    group.order = json.integer(QStringLiteral("order"));
    group.source = readParagraphs(json, QStringLiteral("source"));
    group.translation = readParagraphs(json, QStringLiteral("translation"));
    return group;
}

QJsonObject CloudGroup::toJson() const
{
    // Both sides are written even without paragraphs: a group with no translation yet carries an
    // empty array under "translation".
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("order"), order},
        {QStringLiteral("source"), writeParagraphs(source)},
        {QStringLiteral("translation"), writeParagraphs(translation)},
    };
}

} // namespace tarvex
