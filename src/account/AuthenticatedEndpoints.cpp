/*
 * Decides from URL, method and origin alone whether a request is admissible, and answers with its
 * reply limit or with nothing. replyLimit() first compares the origin, then matches the decoded
 * path against fixed paths and two patterned families, classrooms and records. Each match then
 * sets its own terms for method and query, and whatever matches no branch ends in the final
 * nullopt. No state is kept between calls.
 */
#include "account/AuthenticatedEndpoints.h"

#include "account/DesktopAuthValue.h"

#include <QSet>
#include <QUrlQuery>

namespace tarvex {

namespace {

// The service writes record identifiers in either case, so this is wider than a request
// identifier.
bool isAnyCaseUUID(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // The hyphens of the 8-4-4-4-12 layout: 8 digits fill indexes 0 to 7, so the first hyphen
        // is at 8, then 8+5=13, 18 and 23. The version digit is not examined.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (u != '-')
                return false;
        } else if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool isRecordPath(QStringView path)
{
    // The leading slash yields an empty first piece, so "/api/v1/records/<id>" splits into exactly
    // five. A trailing slash would add an empty sixth and fail the count.
    const QList<QStringView> pieces = path.split(u'/');
    return pieces.size() == 5 && pieces[0].isEmpty() && pieces[1] == u"api" && pieces[2] == u"v1" &&
           pieces[3] == u"records" && isAnyCaseUUID(pieces[4]);
}

bool isCursorCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '-' || u == '.';
}

} // namespace

bool AuthenticatedEndpoints::isClassroomPath(QStringView path)
{
    if (path == u"/api/v1/classrooms" || path == u"/api/v1/connections" ||
        path == u"/api/v1/languages" || path == u"/api/v1/entitlements")
        return true;
    const QList<QStringView> pieces = path.split(u'/');
    if (pieces.size() != 5 && pieces.size() != 6)
        return false;
    if (!pieces[0].isEmpty() || pieces[1] != u"api" || pieces[2] != u"v1" ||
        pieces[3] != u"classrooms" || !DesktopAuthValue::isOpaqueID(pieces[4]))
        return false;
    // Five pieces name a classroom itself; a sixth must be one of the actions below, matched
    // case-sensitively. A trailing slash leaves an empty sixth piece, which is not in the set.
    if (pieces.size() == 5)
        return true;
    static const QSet<QString> actions{QStringLiteral("pause"), QStringLiteral("resume"),
                                       QStringLiteral("reconnect"), QStringLiteral("finish"),
                                       QStringLiteral("heartbeat")};
    return actions.contains(pieces[5].toString());
}

bool AuthenticatedEndpoints::queryItemsAllowed(const QUrl &url)
{
    if (!url.hasQuery())
        return true;
    // Values are checked after decoding, so "cursor=a%2Fb" is seen as "a/b" and refused for its
    // slash. A bare "?" yields no items and passes here, although it counts as a query where
    // replyLimit() demands none.
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    QSet<QString> names;
    // QUrlQuery cannot tell "limit" from "limit=": both read as an empty value, and both fail.
    for (const auto &[name, value] : items) {
        // QUrlQuery keeps repeated keys, so "limit=5&limit=9" reaches this check and fails at the
        // second item.
        if (names.contains(name))
            return false;
        names.insert(name);
        if (value.isEmpty())
            return false;
        if (name == u"limit") {
            bool ok = false;
            // Text that is not a decimal number, or that overflows, clears ok. Of the numbers, 1
            // and 100 pass while 0 and 101 fail.
            const qlonglong limit = value.toLongLong(&ok, 10);
            if (!ok || limit < 1 || limit > 100)
                return false;
        } else if (name == u"cursor") {
            if (value.toUtf8().size() > 2048)
                return false;
            for (QChar c : value)
                if (!isCursorCharacter(c))
                    return false;
        } else {
            return false;
        }
    }
    return true;
}

std::optional<qint64> AuthenticatedEndpoints::replyLimit(const QUrl &url, QByteArrayView method,
                                                         const QUrl &origin,
                                                         qint64 recordReplyLimit)
{
    // Ports are compared as written: port() gives -1 when none is named, and the scheme's default
    // is not filled in. The scheme must be https whatever the origin's own scheme is.
    if (!url.isValid() || url.scheme() != u"https" || url.host() != origin.host() ||
        url.port() != origin.port() || !url.userName().isEmpty() || !url.password().isEmpty() ||
        url.hasFragment())
        return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    // Methods are compared byte for byte, so a lowercase "get" matches no branch.
    const bool get = method == "GET";
    const bool post = method == "POST";
    const bool noQuery = !url.hasQuery();
    if (path == u"/api/v1/login-devices")
        return get && noQuery ? std::optional(defaultReplyLimit) : std::nullopt;
    if (path == u"/api/v1/login-devices/revoke")
        return post && noQuery ? std::optional(defaultReplyLimit) : std::nullopt;
    if (path == u"/api/v1/courses")
        return get && noQuery ? std::optional(courseDirectoryReplyLimit) : std::nullopt;
    if (isClassroomPath(path))
        return (get || post) && noQuery ? std::optional(defaultReplyLimit) : std::nullopt;
    if (path == u"/api/v1/records") {
        // Only the GET returns a page of records, so it alone takes the caller's limit and may
        // carry limit and cursor; the POST gets the default limit and no query.
        if (get)
            return queryItemsAllowed(url) ? std::optional(recordReplyLimit) : std::nullopt;
        return post && noQuery ? std::optional(defaultReplyLimit) : std::nullopt;
    }
    if (path == u"/api/v1/records/changes")
        return get && queryItemsAllowed(url) ? std::optional(recordReplyLimit) : std::nullopt;
    if (path == u"/api/v1/records/capabilities")
        return get && noQuery ? std::optional(defaultReplyLimit) : std::nullopt;
    if (isRecordPath(path)) {
        if (!noQuery)
            return std::nullopt;
        if (get)
            return recordReplyLimit;
        // Other methods on a record, such as PUT, fall through to the refusal at the end.
        if (method == "PATCH" || method == "DELETE")
            return defaultReplyLimit;
    }
    return std::nullopt;
}

} // namespace tarvex
