/*
 * Reads and writes the account's course directory as JSON and decides whether a directory that was
 * read may be used. Reading does not apply the snapshot rules, so a caller has to ask
 * isValidSnapshot before relying on the contents. That check goes from the directory's own numbers
 * to its palette, then to the identifiers and last to each course, whose colour and name are
 * judged against the palette and limits already checked.
 */
#include "library/AccountCourseDirectory.h"

#include "support/CanonicalText.h"
#include "support/Iso8601.h"
#include "support/StrictJson.h"
#include "support/UnicodeProperties.h"
#include "support/UuidText.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace tarvex {

namespace {

bool isValidName(const QString &name, qint64 nameCodePoints)
{
    const QList<char32_t> scalars = UnicodeProperties::scalars(name);
    // The lower of the service's limit and the built-in one applies. Lengths count code points, so
    // an emoji stored as two UTF-16 units counts once.
    const qint64 longest = std::min(nameCodePoints, AccountCourseDirectory::maxNameScalars);
    if (scalars.isEmpty() || scalars.size() > longest)
        return false;
    // Names are refused, not repaired: "Maths " differs from its trimmed form and fails.
    if (UnicodeProperties::trimmedWhitespaceAndNewlines(name) != name)
        return false;
    if (!CanonicalText::isComposed(name))
        return false;
    return std::none_of(scalars.begin(), scalars.end(), [](char32_t scalar) {
        return UnicodeProperties::isControl(scalar) || UnicodeProperties::isFormat(scalar);
    });
}

bool isValidCourse(const AccountCourse &course, const AccountCourseDirectory &directory)
{
    // The colour is looked up in the directory's own palette, which isValidSnapshot has by then
    // found to hold exactly the known names.
    return UuidText::parse(course.id) && !course.deletedAt && course.revision >= 1 &&
           directory.palette.contains(course.color) &&
           Iso8601::parseWithFractionalSeconds(course.createdAt) &&
           Iso8601::parseWithFractionalSeconds(course.updatedAt) &&
           isValidName(course.name, directory.limits.nameCodePoints);
}

bool isValidPalette(const QStringList &palette)
{
    const QStringList &required = AccountCourseDirectory::paletteNames();
    if (palette.size() != required.size())
        return false;
    // Order does not matter, but each name must appear once: with "blue" listed twice among six
    // entries the set holds only five, and the palette fails.
    const QSet<QString> distinct(palette.begin(), palette.end());
    return distinct.size() == palette.size() &&
           std::all_of(required.begin(), required.end(),
                       [&](const QString &name) { return distinct.contains(name); });
}

} // namespace

const QStringList &AccountCourseDirectory::paletteNames()
{
    static const QStringList names{
        QStringLiteral("blue"), QStringLiteral("green"),  QStringLiteral("amber"),
        QStringLiteral("rose"), QStringLiteral("violet"), QStringLiteral("slate"),
    };
    return names;
}

bool AccountCourseDirectory::isValidSnapshot() const
{
    if (version < 0)
        return false;
    if (limits.activeCourses < 1 || limits.metadataCourses < 1 || limits.nameCodePoints < 1)
        return false;
    const qint64 count = courses.size();
    if (count > limits.activeCourses || count > maxCourses)
        return false;
    // The active count must match the list exactly, while the metadata count may exceed it: with
    // three courses listed, a metadata count of five can pass and one of two cannot.
    if (activeCount != count)
        return false;
    if (metadataCount < count || metadataCount > limits.metadataCourses ||
        metadataCount > maxCourseEntries)
        return false;
    if (!isValidPalette(palette))
        return false;
    QSet<QString> identifiers;
    // Identifiers may come in either letter case, so they are lowered first; two that differ only
    // in case collapse into one entry and make the set smaller than the list.
    for (const AccountCourse &course : courses)
        identifiers.insert(course.id.toLower());
    if (identifiers.size() != count)
        return false;
    // An empty list passes here, so a directory without courses is valid when its counts, limits
    // and palette are.
    return std::all_of(courses.begin(), courses.end(), [this](const AccountCourse &course) {
        return isValidCourse(course, *this);
    });
}

AccountCourseDirectory::Limits
AccountCourseDirectory::Limits::fromJson(const JsonObjectReader &json)
{
    Limits limits;
    limits.activeCourses = json.integer(QStringLiteral("activeCourses"));
    limits.metadataCourses = json.integer(QStringLiteral("metadataCourses"));
    limits.nameCodePoints = json.integer(QStringLiteral("nameCodePoints"));
    return limits;
}

QJsonObject AccountCourseDirectory::Limits::toJson() const
{
    return QJsonObject{
        {QStringLiteral("activeCourses"), activeCourses},
        {QStringLiteral("metadataCourses"), metadataCourses},
        {QStringLiteral("nameCodePoints"), nameCodePoints},
    };
}

AccountCourseDirectory AccountCourseDirectory::fromJson(const JsonObjectReader &json)
{
    AccountCourseDirectory directory;
    for (const JsonObjectReader &course : json.objects(QStringLiteral("courses")))
        directory.courses.append(AccountCourse::fromJson(course));
    directory.version = json.integer(QStringLiteral("version"));
    directory.limits = Limits::fromJson(json.object(QStringLiteral("limits")));
    const QJsonArray palette = json.array(QStringLiteral("palette"));
    // An index loop, because each entry is converted with its own path: the third one's ends in
    // "[2]".
    for (qsizetype i = 0; i < palette.size(); ++i)
        directory.palette.append(StrictJson::toString(
            palette[i], json.pathOf(QStringLiteral("palette")) + QStringLiteral("[%1]").arg(i)));
    directory.activeCount = json.integer(QStringLiteral("activeCount"));
    directory.metadataCount = json.integer(QStringLiteral("metadataCount"));
    return directory;
}

QJsonObject AccountCourseDirectory::toJson() const
{
    QJsonArray courseArray;
    for (const AccountCourse &course : courses)
        courseArray.append(course.toJson());
    return QJsonObject{
        {QStringLiteral("courses"), courseArray},
        {QStringLiteral("version"), version},
        {QStringLiteral("limits"), limits.toJson()},
        {QStringLiteral("palette"), QJsonArray::fromStringList(palette)},
        {QStringLiteral("activeCount"), activeCount},
        {QStringLiteral("metadataCount"), metadataCount},
    };
}

} // namespace tarvex
