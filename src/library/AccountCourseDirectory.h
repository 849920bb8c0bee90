#pragma once

#include "library/AccountCourse.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace tarvex {

class JsonObjectReader;

// The account's course directory: its active courses with the limits and colour palette the
// service applies. The same snapshot check guards a directory fresh from the service and one
// read back from the local cache, so nothing unusable is ever shown or stored.
struct AccountCourseDirectory
{
    struct Limits
    {
        qint64 activeCourses = 0;
        // The limit on metadataCount.
        qint64 metadataCourses = 0;
        // The longest course name, in Unicode scalar values.
        qint64 nameCodePoints = 0;

        friend bool operator==(const Limits &, const Limits &) = default;

        static Limits fromJson(const JsonObjectReader &json);
        QJsonObject toJson() const;
    };

    // Whatever the service's own limits say, the client never takes more than these.
    static constexpr qint64 maxCourses = 100;
    static constexpr qint64 maxCourseEntries = 1000;
    static constexpr qint64 maxNameScalars = 80;
    // The palette every directory carries: exactly these names, each once, in any order.
    static const QStringList &paletteNames();

    // In the service's order.
    QList<AccountCourse> courses;
    qint64 version = 0;
    Limits limits;
    QStringList palette;
    qint64 activeCount = 0;
    // Course metadata entries the service holds for the account, deleted courses included.
    qint64 metadataCount = 0;

    friend bool operator==(const AccountCourseDirectory &,
                           const AccountCourseDirectory &) = default;

    // True when the directory may be used: counts within the limits and the client's caps, the
    // six palette names, distinct identifiers (letter case ignored), and every course active,
    // with a UUID, a palette colour, timestamps with fractional seconds and a clean name.
    bool isValidSnapshot() const;

    static AccountCourseDirectory fromJson(const JsonObjectReader &json);
    QJsonObject toJson() const;
};

} // namespace tarvex
