/*
 * Converts one course between its JSON object and the struct, field by field under the same keys
 * in both directions; the course directory calls both for the entries of its list.
 */
#include "library/AccountCourse.h"

#include "support/StrictJson.h"

namespace tarvex {

AccountCourse AccountCourse::fromJson(const JsonObjectReader &json)
{
    AccountCourse course;
    course.id = json.string(QStringLiteral("id"));
    course.name = json.string(QStringLiteral("name"));
    course.color = json.string(QStringLiteral("color"));
    course.revision = json.integer(QStringLiteral("revision"));
    course.createdAt = json.string(QStringLiteral("createdAt"));
    course.updatedAt = json.string(QStringLiteral("updatedAt"));
    course.deletedAt = json.optionalString(QStringLiteral("deletedAt"));
    return course;
}

QJsonObject AccountCourse::toJson() const
{
    QJsonObject json{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("color"), color},
        {QStringLiteral("revision"), revision},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("updatedAt"), updatedAt},
    };
    // The key is left out when there is no deletion time, rather than written as null, so a course
    // that was read without it is written without it again.
    if (deletedAt)
        json.insert(QStringLiteral("deletedAt"), *deletedAt);
    return json;
}

} // namespace tarvex
