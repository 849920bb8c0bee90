/*
 * Turns calls on cloud records into HTTP requests and replies into typed values or thrown
 * failures. The endpoint calls supply path, method, body and headers to request(), which runs
 * build(), send() and readEnvelope() in that order before decoding the payload. Build() checks the
 * account generation before it assembles anything, so a superseded call never reaches the broker.
 * Apart from the account it refers to, a client holds only its origin, generation and broker,
 * which makes copies cheap to bind and independent of each other.
 */
#include "library/CloudRecordAPI.h"

#include "account/AccountController.h"
#include "support/UuidText.h"
#include "support/async/CancellationError.h"

#include <QPointer>

namespace tarvex {

namespace {

const QString recordsPath = QStringLiteral("/api/v1/records");

} // namespace

// The operation key is no part of the body: upload() passes it separately and it travels as a
// header. A course identifier that is present but empty is still written.
QByteArray CloudRecordAPI::Upload::encoded() const
{
    QJsonObject json{{QStringLiteral("originRecordKey"), originRecordKey},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("content"), content.toJson()}};
    if (courseId)
        json.insert(QStringLiteral("courseId"), *courseId);
    return StrictJson::write(json);
}

QByteArray CloudRecordAPI::Rename::encoded() const
{
    return StrictJson::write(QJsonObject{{QStringLiteral("title"), title},
                                         {QStringLiteral("expectedRevision"), expectedRevision}});
}

QByteArray CloudRecordAPI::Delete::encoded() const
{
    return StrictJson::write(QJsonObject{{QStringLiteral("expectedRevision"), expectedRevision}});
}

CloudRecordAPI::CloudRecordAPI(AccountController &account,
                               const DesktopAuthConfiguration &configuration,
                               std::optional<quint64> generation, Broker broker)
    : m_account(account), m_origin(configuration.origin()), m_generation(generation),
      m_broker(std::move(broker))
{
    // A broker passed in replaces only the sending; build() still applies the generation check and
    // sets the headers.
    if (!m_broker) {
        // The closure may be copied and outlive this client, so it holds a guarded pointer that
        // turns null when the account is destroyed, and captures nothing of the client itself.
        QPointer<AccountController> weak(&account);
        m_broker = [weak](HttpsRequest request) -> Task<HttpsReply> {
            // This lambda is no coroutine, so the throw leaves the broker call directly. That call
            // sits in the body of send(), whose task carries the error to the awaiting caller.
            if (!weak)
                throw CancellationError();
            return weak->authenticatedRequest(std::move(request));
        };
    }
}

CloudRecordAPI CloudRecordAPI::bound(quint64 generation) const
{
    // The copy shares the account, origin and broker; this client keeps its own generation.
    CloudRecordAPI client = *this;
    client.m_generation = generation;
    return client;
}

HttpsRequest CloudRecordAPI::build(const QString &path, const QByteArray &method,
                                   std::optional<QByteArray> body, std::optional<qint64> revision,
                                   const std::optional<QString> &operation,
                                   const std::optional<QString> &cursor) const
{
    // An unbound client skips this check. Bound to generation 4 with the account now at 5, the
    // call ends here as cancelled rather than as a cloud failure.
    if (m_generation && m_account.accountGeneration() != *m_generation)
        throw CancellationError();
    HttpsRequest request;
    request.method = method;
    request.url = m_origin;
    // Replaces any path the origin had: an empty path gives "/api/v1/records", "/changes" gives
    // "/api/v1/records/changes".
    request.url.setPath(recordsPath + path);
    if (cursor) {
        // Everything but the unreserved characters is percent-encoded, so a cursor can never
        // add a query item of its own.
        request.url.setQuery(QStringLiteral("cursor=") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(*cursor)),
                             QUrl::StrictMode);
    }
    request.timeout = requestTimeout;
    if (body) {
        request.body = std::move(*body);
        request.headers.emplaceBack("Content-Type", "application/json");
    }
    // An entity tag is quoted in HTTP, so revision 7 is sent as "7" with its quotes. Presence is
    // what counts: revision 0 is sent too.
    if (revision)
        request.headers.emplaceBack("If-Match", '"' + QByteArray::number(*revision) + '"');
    if (operation)
        request.headers.emplaceBack("Idempotency-Key", operation->toUtf8());
    return request;
}

Task<HttpsReply> CloudRecordAPI::send(HttpsRequest request) const
{
    // The broker is copied so that the request runs even if this client goes first.
    const Broker broker = m_broker;
    Task<HttpsReply> sending = broker(std::move(request));
    co_return co_await std::move(sending);
}

JsonObjectReader CloudRecordAPI::readEnvelope(const HttpsReply &reply)
{
    // Parsing here lies outside the try below, so a malformed successful reply leaves as
    // StrictJsonError, while a malformed failure reply becomes the unavailable failure.
    if (reply.status >= 200 && reply.status <= 299)
        return JsonObjectReader(StrictJson::parseObject(reply.body));
    std::optional<CloudRecordFailure> failure;
    try {
        failure =
            CloudRecordFailure::fromJson(JsonObjectReader(StrictJson::parseObject(reply.body)));
    } catch (const StrictJsonError &) {
        // An empty body, a proxy's HTML page or an object without a code: the service's
        // answer is unknown, and the records stay unavailable for now.
    }
    if (failure)
        throw *failure;
    throw CloudRecordFailure(CloudRecordFailure::unavailableCode());
}

QString CloudRecordAPI::recordPath(const QString &cloudId)
{
    if (!UuidText::parse(cloudId))
        throw CloudRecordFailure(CloudRecordFailure::unavailableCode());
    // The identifier is used as given, letter case included.
    return u'/' + cloudId;
}

Task<CloudRecordCapabilities> CloudRecordAPI::capabilities() const
{
    return request<CloudRecordCapabilities>(QStringLiteral("/capabilities"), "GET");
}

Task<CloudRecordPage> CloudRecordAPI::page(std::optional<QString> cursor) const
{
    return request<CloudRecordPage>(QString(), "GET", {}, {}, {}, std::move(cursor));
}

Task<CloudRecordPage> CloudRecordAPI::changes(QString cursor) const
{
    return request<CloudRecordPage>(QStringLiteral("/changes"), "GET", {}, {}, {},
                                    std::move(cursor));
}

Task<CloudRecordMetadata> CloudRecordAPI::upload(Upload upload, QString operation) const
{
    return request<CloudRecordMetadata>(QString(), "POST", upload.encoded(), {},
                                        std::move(operation));
}

// The per-record calls are coroutines of their own so that a refused identifier fails through
// the task, as every other failure does, and nothing is sent.
Task<CloudRecordDetail> CloudRecordAPI::detail(QString cloudId) const
{
    Task<CloudRecordDetail> requesting = request<CloudRecordDetail>(recordPath(cloudId), "GET");
    co_return co_await std::move(requesting);
}

Task<CloudRecordMetadata> CloudRecordAPI::rename(QString cloudId, Rename rename) const
{
    // The revision goes out twice, in the body and as If-Match, both from the same field so that
    // they cannot disagree. No idempotency key is sent.
    Task<CloudRecordMetadata> requesting = request<CloudRecordMetadata>(
        recordPath(cloudId), "PATCH", rename.encoded(), rename.expectedRevision);
    co_return co_await std::move(requesting);
}

Task<CloudRecordMetadata> CloudRecordAPI::remove(QString cloudId, Delete deletion,
                                                 QString operation) const
{
    Task<CloudRecordMetadata> requesting =
        request<CloudRecordMetadata>(recordPath(cloudId), "DELETE", deletion.encoded(),
                                     deletion.expectedRevision, std::move(operation));
    co_return co_await std::move(requesting);
}

} // namespace tarvex
