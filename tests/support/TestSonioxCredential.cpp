/*
 * Builds the JSON grant behind a test credential and hands it to the SonioxCredential constructor
 * together with the same classroom name, so the two agree. All its times are offsets from one
 * fixed instant, which makes equal arguments give equal bytes.
 */
#include "support/TestSonioxCredential.h"

#include "support/Iso8601.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarvex::test {

QByteArray testSonioxGrant(const QString &classroom, qint64 maxDurationSeconds,
                           const QString &endpoint)
{
    const Date issued = *Iso8601::parse(u"2026-03-01T08:00:00Z");
    const auto at = [&](double seconds) {
        return *Iso8601::writeWithMilliseconds(issued.addingSeconds(seconds));
    };
    // The release time adds 60 s to connect, the stream itself and 60 s more: for 3600 s that is
    // 3720 s after issue, 09:02:00Z.
    const QJsonObject grant{
        {"connectionId", "conn_test-1"},
        {"classroomId", classroom},
        {"state", "ISSUED"},
        {"serverTime", at(0)},
        {"connectBy", at(60)},
        {"safeReleaseAt", at(60 + double(maxDurationSeconds) + 60)},
        {"maxDurationSeconds", maxDurationSeconds},
        {"temporaryCredential",
         QJsonObject{{"apiKey", testSonioxKey}, {"websocketUrl", endpoint}, {"expiresAt", at(60)}}},
    };
    return QJsonDocument(grant).toJson(QJsonDocument::Compact);
}

SonioxCredential testSonioxCredential(qint64 maxDurationSeconds, double receivedAt,
                                      const QString &endpoint, const QStringList &allowedEndpoints)
{
    const QString classroom = QStringLiteral("room-1");
    return SonioxCredential(testSonioxGrant(classroom, maxDurationSeconds, endpoint), classroom,
                            receivedAt, allowedEndpoints);
}

} // namespace tarvex::test
