#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace tarvex {

// Which requests may carry the account's bearer token, and how large a reply each may bring
// back. Anything not named here is refused: the token must never reach another host, another
// port, or a path that outside input could steer.
class AuthenticatedEndpoints
{
public:
    // What most replies may weigh.
    static constexpr qint64 defaultReplyLimit = 65536;
    // The course directory is a document of its own with its own published ceiling.
    static constexpr qint64 courseDirectoryReplyLimit = 262144;
    // A record detail or page before the service has announced its snapshot limit.
    static constexpr qint64 unknownRecordReplyLimit = 8 * 1024 * 1024;
    // Room for the envelope around a snapshot of the announced size.
    static constexpr qint64 recordEnvelopeRoom = 65536;
    // The largest snapshot size an announcement may lift the record reply limit to: far above
    // the text of any lesson, yet a bound on what one reply may hold in memory.
    static constexpr qint64 maximumRecordSnapshotBytes = 64 * 1024 * 1024;

    // The reply limit of an admissible request, or none when the request may not carry the
    // token. `origin` is the service origin: the request must name its host and its port, which
    // is none for the application's origin, so an explicit 443 is refused; `recordReplyLimit`
    // is the limit that record details and record pages take.
    static std::optional<qint64> replyLimit(const QUrl &url, QByteArrayView method,
                                            const QUrl &origin, qint64 recordReplyLimit);

    // The path of one of the classroom control endpoints.
    static bool isClassroomPath(QStringView path);

private:
    static bool queryItemsAllowed(const QUrl &url);
};

} // namespace tarvex
