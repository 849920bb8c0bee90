/*
 * Answers record requests from memory, in place of a server. reply() reduces the HTTP request to a
 * Request; handle() logs it, lets intercept answer first, and otherwise routes it to a listing, an
 * upload, a rename or a removal. Each change goes through touch(), which gives the record the next
 * number of one shared sequence, and the change listing pages by that number. Removal only marks a
 * record, so that listings can still report it.
 */
#include "FakeRecordService.h"

#include "cloud/CloudRecordDetail.h"
#include "cloud/CloudRecordPage.h"
#include "support/StrictJson.h"
#include "support/UuidText.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>

namespace tarvex {

namespace {

const QString recordsPrefix = QStringLiteral("/api/v1/records");

// "<kind>.<epoch>.<number>[.<number>]": only the cursor characters the client accepts.
std::optional<QList<qint64>> readCursor(const QString &cursor, QChar kind)
{
    // Empty parts are kept by split() and fail the number test, so "s.1." is refused, while
    // "s.1.7" with kind 's' gives 1 and 7. The caller checks how many numbers there are.
    const QStringList parts = cursor.split(u'.');
    if (parts.size() < 3 || parts.first() != QString(kind))
        return std::nullopt;
    QList<qint64> numbers;
    for (qsizetype index = 1; index < parts.size(); ++index) {
        bool ok = false;
        numbers.append(parts[index].toLongLong(&ok));
        if (!ok)
            return std::nullopt;
    }
    return numbers;
}

} // namespace

FakeRecordService::FakeRecordService()
{
    capabilities.enabled = true;
    capabilities.limits.snapshotBytes = 2 * 1024 * 1024;
    capabilities.limits.storageBytes = 100 * 1024 * 1024;
    capabilities.limits.activeRecords = 500;
    capabilities.limits.metadataRecords = 1000;
    capabilities.limits.pageSize = 50;
    capabilities.limits.maxPageSize = 100;
}

FakeRecordService::Response FakeRecordService::ready(const QJsonObject &data)
{
    return {200, StrictJson::write(QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")},
                                               {QStringLiteral("data"), data}})};
}

// The code stands at the top level, without the wrapper that ready() adds. A revision conflict
// passes the stored metadata along, so the client learns the newest revision from the refusal.
FakeRecordService::Response
FakeRecordService::failure(int status, const QString &code,
                           const std::optional<CloudRecordMetadata> &current)
{
    QJsonObject body{{QStringLiteral("code"), code}};
    if (current)
        body.insert(QStringLiteral("current"), current->toJson());
    return {status, StrictJson::write(body)};
}

HttpsReply FakeRecordService::reply(const HttpsRequest &request)
{
    Request incoming;
    incoming.method = request.method;
    // Paths are kept relative to the prefix: /api/v1/records/changes becomes /changes, and the
    // collection itself becomes an empty path. handle() and requests() compare with this form.
    incoming.path = request.url.path().mid(recordsPrefix.size());
    const QUrlQuery query(request.url);
    if (query.hasQueryItem(QStringLiteral("cursor")))
        incoming.cursor = query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);
    for (const auto &[name, value] : request.headers) {
        if (name.compare("If-Match", Qt::CaseInsensitive) == 0)
            incoming.ifMatch = value;
        else if (name.compare("Idempotency-Key", Qt::CaseInsensitive) == 0)
            incoming.idempotencyKey = value;
    }
    incoming.body = request.body;
    const Response response = handle(incoming);
    HttpsReply reply;
    reply.status = response.status;
    reply.url = request.url;
    reply.headers.emplaceBack("Content-Type", "application/json");
    reply.body = response.body;
    return reply;
}

QList<FakeRecordService::Request> FakeRecordService::requests(const QByteArray &method,
                                                              const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

FakeRecordService::Response FakeRecordService::handle(const Request &request)
{
    // Logged before anything can answer, so that scripted and refused requests are found by
    // requests() too.
    m_requests.append(request);
    if (intercept) {
        if (std::optional<Response> scripted = intercept(request))
            return *scripted;
    }
    try {
        if (request.method == "GET" && request.path == u"/capabilities") {
            // The figures are worked out on a copy at each request. Deleted records free their
            // bytes and their active place but still count as metadata: three records of 10 bytes,
            // one of them deleted, give 20 used bytes, 2 active and 3 metadata.
            CloudRecordCapabilities reply = capabilities;
            reply.usedBytes = 0;
            reply.activeCount = 0;
            for (const Stored &stored : std::as_const(m_records)) {
                if (!stored.metadata.deletedAt) {
                    reply.usedBytes += stored.metadata.canonicalBytes;
                    ++reply.activeCount;
                }
            }
            reply.metadataCount = m_records.size();
            reply.remainingBytes = std::max<qint64>(0, reply.limits.storageBytes - reply.usedBytes);
            return ready(reply.toJson());
        }
        if (request.method == "GET" && request.path.isEmpty())
            return listing(request, false);
        if (request.method == "GET" && request.path == u"/changes")
            return listing(request, true);
        if (request.method == "POST" && request.path.isEmpty())
            return upload(request);
        // What is left must be a slash and a record id. An unsupported method on a fixed path ends
        // here too: POST on /changes gets 404, since that is no UUID.
        const QString cloudId = request.path.mid(1);
        if (!request.path.startsWith(u'/') || !UuidText::parse(cloudId))
            return failure(404, QStringLiteral("NOT_FOUND"));
        if (request.method == "GET") {
            const auto stored = m_records.constFind(cloudId);
            if (stored == m_records.cend())
                return failure(404, QStringLiteral("RECORD_NOT_FOUND"));
            if (stored->metadata.deletedAt)
                return failure(410, QStringLiteral("RECORD_DELETED"));
            return ready(CloudRecordDetail{stored->metadata, stored->content}.toJson());
        }
        if (request.method == "PATCH")
            return rename(cloudId, request);
        if (request.method == "DELETE")
            return remove(cloudId, request);
        return failure(405, QStringLiteral("METHOD_NOT_ALLOWED"));
    } catch (const StrictJsonError &) {
        // The handlers read their JSON before they change a record, so this answer leaves the
        // stored records as they were.
        return failure(400, QStringLiteral("INVALID_REQUEST"));
    }
}

// A full listing pages by position and a change listing by sequence number. A cursor from another
// epoch is answered with 400 in the first and with 410 in the second.
FakeRecordService::Response FakeRecordService::listing(const Request &request, bool changes) const
{
    // The records in listing order: a full listing by cloud id, changes by when they changed.
    QList<const Stored *> order;
    for (const Stored &stored : m_records)
        order.append(&stored);
    qint64 from = 0;
    qint64 since = 0;
    // The later pages of a full listing take this value from their cursor instead. Changes made
    // while the client is paging lie above it, so a change listing from the final syncCursor
    // reports them.
    qint64 upTo = m_sequence;
    if (changes) {
        const std::optional<QList<qint64>> cursor =
            request.cursor ? readCursor(*request.cursor, u's') : std::nullopt;
        if (!cursor || cursor->size() != 2)
            return failure(400, QStringLiteral("INVALID_CURSOR"));
        if (cursor->at(0) != m_epoch)
            return failure(410, QStringLiteral("CURSOR_EXPIRED"));
        since = cursor->at(1);
        std::sort(order.begin(), order.end(),
                  [](const Stored *a, const Stored *b) { return a->sequence < b->sequence; });
        order.erase(
            std::remove_if(order.begin(), order.end(),
                           [since](const Stored *stored) { return stored->sequence <= since; }),
            order.end());
    } else if (request.cursor) {
        const std::optional<QList<qint64>> cursor = readCursor(*request.cursor, u'f');
        if (!cursor || cursor->size() != 3 || cursor->at(0) != m_epoch)
            return failure(400, QStringLiteral("INVALID_CURSOR"));
        from = cursor->at(1);
        upTo = cursor->at(2);
    }
    CloudRecordPage page;
    // With five records, a pageSize of 2, epoch 1 and sequence 7, a full listing hands out f.1.2.7
    // and then f.1.4.7; the third page has one record and no nextCursor. A position past the end
    // gives an empty page.
    const qsizetype end = std::min<qsizetype>(order.size(), from + pageSize);
    for (qsizetype index = from; index < end; ++index)
        page.records.append(order[index]->metadata);
    if (end < order.size()) {
        // A change cursor names the last record sent: after sequences 4 and 6 it is s.1.6. A
        // record that changes between two pages moves to a higher number, so a later page still
        // meets it.
        page.nextCursor = changes
                              ? QStringLiteral("s.%1.%2").arg(m_epoch).arg(order[end - 1]->sequence)
                              : QStringLiteral("f.%1.%2.%3").arg(m_epoch).arg(end).arg(upTo);
    }
    page.syncCursor = QStringLiteral("s.%1.%2").arg(m_epoch).arg(upTo);
    return ready(page.toJson());
}

FakeRecordService::Response FakeRecordService::upload(const Request &request)
{
    if (!request.idempotencyKey || request.idempotencyKey->isEmpty())
        return failure(400, QStringLiteral("IDEMPOTENCY_KEY_REQUIRED"));
    const QByteArray fingerprint = "POST " + request.body;
    // A known key replays the stored reply before the body is parsed, so a retry creates no second
    // record, and the same key with another body is a conflict. The method is part of the
    // fingerprint because uploads and removals share m_keys.
    if (const auto known = m_keys.constFind(*request.idempotencyKey); known != m_keys.cend()) {
        if (known->fingerprint != fingerprint)
            return failure(409, QStringLiteral("OPERATION_CONFLICT"));
        return known->response;
    }
    const JsonObjectReader body(StrictJson::parseObject(request.body));
    const QString origin = body.string(QStringLiteral("originRecordKey"));
    const CloudContent content = CloudContent::fromJson(body.object(QStringLiteral("content")));
    const QByteArray canonical = content.canonicalJSON().toUtf8();
    if (canonical.size() > capabilities.limits.snapshotBytes)
        return failure(413, QStringLiteral("SNAPSHOT_TOO_LARGE"));
    const QString hash =
        QStringLiteral("sha256:") +
        QString::fromLatin1(
            QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex());
    // An upload is refused while a live record of the same origin holds other content. Deleted
    // records do not count, so the origin can be used again after a removal.
    for (const Stored &stored : std::as_const(m_records)) {
        if (stored.metadata.originRecordKey == origin && !stored.metadata.deletedAt &&
            stored.metadata.contentHash != hash)
            return failure(409, QStringLiteral("ORIGIN_CONFLICT"));
    }
    Stored stored;
    stored.metadata = uploaded(body.string(QStringLiteral("title")), content);
    CloudRecordMetadata &metadata = stored.metadata;
    metadata.originRecordKey = origin;
    metadata.courseId = body.optionalString(QStringLiteral("courseId"));
    metadata.contentHash = hash;
    metadata.canonicalBytes = canonical.size();
    stored.content = content;
    touch(stored);
    m_records.insert(metadata.cloudId, stored);
    const Response response = ready(stored.metadata.toJson());
    // Only a success is remembered, so a refused upload can be tried again with the same key.
    m_keys.insert(*request.idempotencyKey, {fingerprint, response});
    return response;
}

// The revision must come twice and agree: in quotes in If-Match, and as expectedRevision in the
// body. A quoted 3 is three characters long, the shortest form accepted. An unquoted, non-numeric
// or differing value gives nothing, which the callers answer with 428.
std::optional<qint64> FakeRecordService::matchedRevision(const Request &request) const
{
    if (!request.ifMatch || request.ifMatch->size() < 3 || !request.ifMatch->startsWith('"') ||
        !request.ifMatch->endsWith('"'))
        return std::nullopt;
    bool ok = false;
    const qint64 revision = request.ifMatch->mid(1, request.ifMatch->size() - 2).toLongLong(&ok);
    const qint64 expected = JsonObjectReader(StrictJson::parseObject(request.body))
                                .integer(QStringLiteral("expectedRevision"));
    if (!ok || revision != expected)
        return std::nullopt;
    return revision;
}

FakeRecordService::Response FakeRecordService::rename(const QString &cloudId,
                                                      const Request &request)
{
    const std::optional<qint64> revision = matchedRevision(request);
    if (!revision)
        return failure(428, QStringLiteral("PRECONDITION_REQUIRED"));
    const auto stored = m_records.find(cloudId);
    if (stored == m_records.end())
        return failure(404, QStringLiteral("RECORD_NOT_FOUND"));
    if (stored->metadata.deletedAt)
        return failure(410, QStringLiteral("RECORD_DELETED"));
    // A rename based on old data would overwrite a newer change. With revision 3 stored, a client
    // that expects 2 gets 409 and the current metadata.
    if (stored->metadata.revision != *revision)
        return failure(409, QStringLiteral("REVISION_CONFLICT"), stored->metadata);
    // The title is read before touch(), so a reading error leaves the revision and the sequence
    // alone.
    stored->metadata.title =
        JsonObjectReader(StrictJson::parseObject(request.body)).string(QStringLiteral("title"));
    touch(*stored);
    return ready(stored->metadata.toJson());
}

FakeRecordService::Response FakeRecordService::remove(const QString &cloudId,
                                                      const Request &request)
{
    const std::optional<qint64> revision = matchedRevision(request);
    if (!revision)
        return failure(428, QStringLiteral("PRECONDITION_REQUIRED"));
    if (!request.idempotencyKey || request.idempotencyKey->isEmpty())
        return failure(400, QStringLiteral("IDEMPOTENCY_KEY_REQUIRED"));
    const QByteArray fingerprint =
        "DELETE " + cloudId.toUtf8() + ' ' + QByteArray::number(*revision);
    // Checked before the record is looked up: a repeated removal would otherwise find the record
    // already deleted and get 410 instead of the first reply.
    if (const auto known = m_keys.constFind(*request.idempotencyKey); known != m_keys.cend()) {
        if (known->fingerprint != fingerprint)
            return failure(409, QStringLiteral("OPERATION_CONFLICT"));
        return known->response;
    }
    const auto stored = m_records.find(cloudId);
    if (stored == m_records.end())
        return failure(404, QStringLiteral("RECORD_NOT_FOUND"));
    if (stored->metadata.deletedAt)
        return failure(410, QStringLiteral("RECORD_DELETED"));
    if (stored->metadata.revision != *revision)
        return failure(409, QStringLiteral("REVISION_CONFLICT"), stored->metadata);
    // The content stays stored, so content() still returns it after the removal.
    stored->metadata.deletedAt = now();
    touch(*stored);
    const Response response = ready(stored->metadata.toJson());
    m_keys.insert(*request.idempotencyKey, {fingerprint, response});
    return response;
}

// A sequence of 0 marks a new record, which keeps the revision it was given; later calls raise it
// by one. An upload is stored with revision 1, and its first rename makes that 2.
void FakeRecordService::touch(Stored &stored)
{
    if (stored.sequence != 0)
        ++stored.metadata.revision;
    stored.metadata.updatedAt = now();
    stored.sequence = ++m_sequence;
}

QString FakeRecordService::now()
{
    // A clock of its own: each change is one second after the one before.
    const int seconds = m_clock++;
    return QStringLiteral("2024-06-01T10:%1:%2.000Z")
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<CloudRecordMetadata> FakeRecordService::metadata(const QString &cloudId) const
{
    const auto stored = m_records.constFind(cloudId);
    return stored == m_records.cend() ? std::nullopt : std::optional(stored->metadata);
}

std::optional<CloudContent> FakeRecordService::content(const QString &cloudId) const
{
    const auto stored = m_records.constFind(cloudId);
    return stored == m_records.cend() ? std::nullopt : std::optional(stored->content);
}

// Fills in what follows from the title and the content, with fresh random ids. upload() then
// replaces the origin and adds the hash and the size, and touch() sets the time of change.
CloudRecordMetadata FakeRecordService::uploaded(const QString &title, const CloudContent &content)
{
    CloudRecordMetadata metadata;
    metadata.cloudId = UuidText::lower(QUuid::createUuid());
    metadata.originRecordKey = UuidText::lower(QUuid::createUuid());
    metadata.title = title;
    metadata.startedAt = content.startedAt;
    metadata.endedAt = content.endedAt;
    metadata.durationMs = content.durationMs;
    metadata.status = content.status;
    metadata.sourceLanguage = content.sourceLanguage;
    metadata.targetLanguage = content.targetLanguage;
    metadata.audioSource = content.audioSource;
    metadata.revision = 1;
    return metadata;
}

void FakeRecordService::put(CloudRecordMetadata metadata, CloudContent content)
{
    Stored stored{std::move(metadata), std::move(content), 0};
    if (const auto known = m_records.constFind(stored.metadata.cloudId); known != m_records.cend())
        stored.sequence = known->sequence;
    const qint64 revision = stored.metadata.revision;
    touch(stored);
    // touch() raises the revision of a record that was already known, so the caller's value is put
    // back: a record put with revision 9 has 9. Its sequence and updatedAt are still new, so the
    // change listing reports it.
    stored.metadata.revision = revision;
    m_records.insert(stored.metadata.cloudId, stored);
}

} // namespace tarvex
