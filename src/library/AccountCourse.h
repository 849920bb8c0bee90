#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarvex {

class JsonObjectReader;

// One course of the account's course directory, as the service sends it. Reading checks only
// presence and JSON type; whether a course may be used is the directory's snapshot check.
struct AccountCourse
{
    // A UUID text, in either letter case.
    QString id;
    QString name;
    // One of the directory palette's colour names.
    QString color;
    qint64 revision = 0;
    // Service timestamps, kept as sent.
    QString createdAt;
    QString updatedAt;
    // Present only on a deleted course, which a usable directory never lists.
    std::optional<QString> deletedAt;

    friend bool operator==(const AccountCourse &, const AccountCourse &) = default;

    static AccountCourse fromJson(const JsonObjectReader &json);
    QJsonObject toJson() const;
};

} // namespace tarvex
