#pragma once

#include "account/DesktopAuthConfiguration.h"
#include "cloud/CloudContent.h"
#include "cloud/CloudRecordCapabilities.h"
#include "cloud/CloudRecordDetail.h"
#include "cloud/CloudRecordFailure.h"
#include "cloud/CloudRecordMetadata.h"
#include "cloud/CloudRecordPage.h"
#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"
#include "support/StrictJson.h"
#include "support/async/Task.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tarvex {

class AccountController;

// The client of the service's record endpoints under "/api/v1/records". Each call builds one
// request and hands it to the account's authenticated request broker, which adds the credentials,
// checks the address and sends it; whatever the broker throws passes through unchanged. A reply is
// either the "ready" envelope's data or a CloudRecordFailure carrying the service's code.
//
// A client bound to an account generation refuses to send once the account has moved on, so a
// cloud change started for one account can never reach the service for the next. Main thread
// only; nothing is kept between calls and nothing is retried. A client must outlive the calls
// made through it.
class CloudRecordAPI
{
public:
    using Broker = std::function<Task<HttpsReply>(HttpsRequest)>;

    static constexpr double requestTimeout = 60;

    // The body of an upload. The course key is left out, not null, for a record without one.
    struct Upload
    {
        QString originRecordKey;
        QString title;
        CloudContent content;
        std::optional<QString> courseId;

        QByteArray encoded() const;
    };
    struct Rename
    {
        QString title;
        qint64 expectedRevision = 0;

        QByteArray encoded() const;
    };
    struct Delete
    {
        qint64 expectedRevision = 0;

        QByteArray encoded() const;
    };

    // Only the configuration's origin is used. Without `broker` requests go through the
    // account's own authenticatedRequest.
    CloudRecordAPI(AccountController &account, const DesktopAuthConfiguration &configuration,
                   std::optional<quint64> generation = std::nullopt, Broker broker = {});

    // The same client bound to `generation`.
    CloudRecordAPI bound(quint64 generation) const;

    AccountController &account() const { return m_account; }
    const std::optional<quint64> &generation() const { return m_generation; }

    // Sends one request to the records address with `path` appended and returns the envelope's
    // data. Throws CancellationError for a bound client whose generation has moved on (nothing
    // is sent), CloudRecordFailure for a failure reply or an envelope that is not "ready",
    // StrictJsonError for a successful reply that does not read, and the broker's errors.
    template <class Payload>
    Task<Payload> request(QString path, QByteArray method, std::optional<QByteArray> body = {},
                          std::optional<qint64> revision = {},
                          std::optional<QString> operation = {},
                          std::optional<QString> cursor = {}) const
    {
        HttpsRequest outgoing = build(path, method, std::move(body), revision, operation, cursor);
        Task<HttpsReply> sending = send(std::move(outgoing));
        const HttpsReply reply = co_await std::move(sending);
        const JsonObjectReader envelope = readEnvelope(reply);
        const QString status = envelope.string(QStringLiteral("status"));
        Payload data = Payload::fromJson(envelope.object(QStringLiteral("data")));
        if (status != u"ready")
            throw CloudRecordFailure(CloudRecordFailure::unavailableCode());
        co_return data;
    }

    // The endpoints the records screen's model uses.
    Task<CloudRecordCapabilities> capabilities() const;
    // One page of the full listing; the first page without a cursor.
    Task<CloudRecordPage> page(std::optional<QString> cursor) const;
    Task<CloudRecordPage> changes(QString cursor) const;
    Task<CloudRecordMetadata> upload(Upload upload, QString operation) const;
    Task<CloudRecordDetail> detail(QString cloudId) const;
    Task<CloudRecordMetadata> rename(QString cloudId, Rename rename) const;
    Task<CloudRecordMetadata> remove(QString cloudId, Delete deletion, QString operation) const;

    // The request that request() sends; throws as request() does before sending.
    HttpsRequest build(const QString &path, const QByteArray &method,
                       std::optional<QByteArray> body, std::optional<qint64> revision,
                       const std::optional<QString> &operation,
                       const std::optional<QString> &cursor) const;

private:
    Task<HttpsReply> send(HttpsRequest request) const;
    // The envelope of a successful reply; throws the failure a failed reply stands for.
    static JsonObjectReader readEnvelope(const HttpsReply &reply);
    // "/" and a cloud identifier, which must be a UUID: anything else could steer the path.
    static QString recordPath(const QString &cloudId);

    AccountController &m_account;
    QUrl m_origin;
    std::optional<quint64> m_generation;
    Broker m_broker;
};

} // namespace tarvex
