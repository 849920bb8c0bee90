#pragma once

#include "cloud/CloudContent.h"
#include "cloud/CloudRecordCapabilities.h"
#include "cloud/CloudRecordMetadata.h"
#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace tarvex {

// The record endpoints of the Tarvex service with a real in-memory record store behind them, so
// that several clients signed in to one account see each other's changes: records with
// revisions checked against If-Match, idempotency keys that make a repeated upload or deletion
// answer as the first one did, deletion marks, change cursors that can be expired, and the
// capability limits (a snapshot larger than `snapshotBytes` is refused). Served in-process as a
// request broker, or over TLS by FakeTarvexService. Main thread only.
class FakeRecordService
{
public:
    struct Request
    {
        QByteArray method;
        // The path after "/api/v1/records": empty, "/capabilities", "/changes" or "/<id>".
        QString path;
        std::optional<QString> cursor;
        std::optional<QByteArray> ifMatch;
        std::optional<QByteArray> idempotencyKey;
        QByteArray body;
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
    };

    FakeRecordService();

    static QString recordsPath() { return QStringLiteral("/api/v1/records"); }

    // Answers one request whose path starts with recordsPath().
    Response handle(const Request &request);
    // The same for a request as a client sends it; used as a CloudRecordAPI broker.
    HttpsReply reply(const HttpsRequest &request);

    // Every request received, oldest first.
    const QList<Request> &requests() const { return m_requests; }
    // Requests with this method whose path (after recordsPath()) is `path`.
    QList<Request> requests(const QByteArray &method, const QString &path) const;

    // Answers a request in place of the store when it gives a response; the store is then
    // left untouched. Tests script failures and odd replies with it.
    std::function<std::optional<Response>(const Request &)> intercept;

    // The account's capabilities; `usedBytes`, `remainingBytes` and the counts are computed.
    CloudRecordCapabilities capabilities;
    // Records per page of either listing.
    int pageSize = 50;

    // Every change cursor handed out so far is answered "CURSOR_EXPIRED" from now on.
    void expireCursors() { ++m_epoch; }

    // The stored record, as another device's change would leave it.
    std::optional<CloudRecordMetadata> metadata(const QString &cloudId) const;
    std::optional<CloudContent> content(const QString &cloudId) const;
    QList<QString> cloudIds() const { return m_records.keys(); }
    // Stores a record (or replaces one) as a change of the service's own.
    void put(CloudRecordMetadata metadata, CloudContent content);
    // The first revision of a record named `title` with `content`, as another computer's upload
    // leaves it: a new cloud identifier and origin key.
    static CloudRecordMetadata uploaded(const QString &title, const CloudContent &content);

    static Response failure(int status, const QString &code,
                            const std::optional<CloudRecordMetadata> &current = std::nullopt);
    static Response ready(const QJsonObject &data);

private:
    struct Stored
    {
        CloudRecordMetadata metadata;
        CloudContent content;
        qint64 sequence = 0;
    };
    struct Remembered
    {
        // What the key was first used for: the upload's body, or the deletion's record and
        // revision.
        QByteArray fingerprint;
        Response response;
    };

    Response listing(const Request &request, bool changes) const;
    Response upload(const Request &request);
    Response rename(const QString &cloudId, const Request &request);
    Response remove(const QString &cloudId, const Request &request);
    std::optional<qint64> matchedRevision(const Request &request) const;
    void touch(Stored &stored);
    QString now();

    QMap<QString, Stored> m_records;
    QHash<QByteArray, Remembered> m_keys;
    QList<Request> m_requests;
    qint64 m_sequence = 0;
    int m_epoch = 1;
    int m_clock = 0;
};

} // namespace tarvex
