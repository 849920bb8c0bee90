#include "library/CloudRecordChanges.h"

#include "account/AccountController.h"
#include "lesson/LessonRecordStoring.h"
#include "support/UuidText.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Outcome.h"

#include <QMap>

#include <algorithm>
#include <exception>
#include <utility>

namespace tarvex {

namespace {

const QString cursorExpired = QStringLiteral("CURSOR_EXPIRED");
const QString recordDeleted = QStringLiteral("RECORD_DELETED");

// A changes listing still unfinished after this many pages is given up for one full listing;
// no run makes more requests than twice that.
constexpr int restartPage = 220;
constexpr int lastPage = 440;

CloudRecordFailure unavailable()
{
    return CloudRecordFailure(CloudRecordFailure::unavailableCode());
}

// The broker sends no cursor outside this form, so a cursor that breaks it would be refused on
// every later run once stored.
bool isUsableCursor(const QString &cursor)
{
    if (cursor.isEmpty() || cursor.size() > 2048)
        return false;
    return std::all_of(cursor.begin(), cursor.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u'.' || c == u'-';
    });
}

QString newKey()
{
    return UuidText::lower(QUuid::createUuid());
}

// A request of a bound client would be refused anyway; this stops a body before it stores
// anything for an account that is no longer signed in.
void checkGeneration(const CloudRecordAPI &api)
{
    if (api.generation() && api.account().accountGeneration() != *api.generation())
        throw CancellationError();
}

// Removes the deletion keys of `cloudId`, all but `kept`.
void dropDeletionKeys(CloudRecordState &state, const QString &cloudId, const QString &kept)
{
    if (!state.deletions)
        return;
    const QString prefix = cloudId + u':';
    for (auto entry = state.deletions->begin(); entry != state.deletions->end();) {
        if (entry.key().startsWith(prefix) && entry.key() != kept)
            entry = state.deletions->erase(entry);
        else
            ++entry;
    }
}

// Whether a failure says the cloud copy was deleted meanwhile.
bool deletedMeanwhile(const std::exception_ptr &error)
{
    // Any other failure is the deletion's own.
    const std::optional<CloudRecordFailure> failure = errorAs<CloudRecordFailure>(error);
    return failure && failure->code() == recordDeleted;
}

} // namespace

CloudRecordChanges::Result CloudRecordChanges::synchronise(CloudRecordState state, CloudRun run,
                                                           Publish publish)
{
    CloudRecordAPI &api = run.api;
    Task<CloudRecordCapabilities> asking = api.capabilities();
    const CloudRecordCapabilities capabilities = co_await std::move(asking);
    if (!run.current() || co_await isCancelled())
        co_return std::nullopt;
    if (!publish(capabilities, state))
        co_return std::nullopt;

    QMap<QString, CloudRecordMetadata> fetched;
    bool full = !state.cursor;
    bool restarted = false;
    int pageNumber = 1;
    std::optional<QString> cursor = state.cursor;
    QString syncCursor;
    for (;;) {
        std::optional<CloudRecordPage> page;
        bool expired = false;
        try {
            Task<CloudRecordPage> requesting = full ? api.page(cursor) : api.changes(*cursor);
            page = co_await std::move(requesting);
        } catch (const CloudRecordFailure &failure) {
            if (failure.code() != cursorExpired || restarted)
                throw;
            expired = true;
        }
        if (expired) {
            if (pageNumber == lastPage)
                throw unavailable();
            fetched.clear();
            full = restarted = true;
            cursor.reset();
            ++pageNumber;
            continue;
        }
        if (!run.current() || co_await isCancelled())
            co_return std::nullopt;
        // A cursor the broker would refuse is never followed nor kept.
        if (!isUsableCursor(page->syncCursor) ||
            (page->nextCursor && !isUsableCursor(*page->nextCursor)))
            throw unavailable();
        for (const CloudRecordMetadata &metadata : page->records)
            fetched.insert(metadata.cloudId, metadata);
        if (!page->nextCursor) {
            syncCursor = page->syncCursor;
            break;
        }
        if (pageNumber == restartPage && !full) {
            fetched.clear();
            full = restarted = true;
            cursor.reset();
        } else if (pageNumber == lastPage) {
            throw unavailable();
        } else {
            cursor = page->nextCursor;
        }
        ++pageNumber;
    }

    if (full) {
        // A record the listing no longer names is forgotten, unless its text is held here.
        QMap<QString, CloudRecordMetadata> merged = fetched;
        for (auto known = state.metadata.cbegin(); known != state.metadata.cend(); ++known) {
            if (!merged.contains(known.key()) && state.caches.contains(known.key()))
                merged.insert(known.key(), known.value());
        }
        state.metadata = std::move(merged);
    } else {
        for (auto entry = fetched.cbegin(); entry != fetched.cend(); ++entry)
            state.metadata.insert(entry.key(), entry.value());
    }
    state.cursor = syncCursor;
    co_return state;
}

CloudRecordChanges::Result CloudRecordChanges::upload(std::shared_ptr<LessonRecordStoring> store,
                                                      LessonRecord record, bool forceNew,
                                                      bool asNew, CloudRecordState state,
                                                      CloudRun run)
{
    CloudRecordAPI &api = run.api;
    const QString &owner = run.owner;
    const QString localKey = UuidText::upper(record.id);
    const QString lowerKey = UuidText::lower(record.id);
    // A binding to a copy the service no longer lists stands for nothing: the record goes up
    // as a cloud record of its own. The binding goes before anything is sent, so a repeat
    // resends this pending upload rather than making yet another one.
    if (const auto bound = state.bindings.constFind(localKey);
        bound != state.bindings.cend() && !state.metadata.contains(*bound)) {
        state.bindings.remove(localKey);
        forceNew = true;
    }
    const QString cloudKey = state.bindings.value(localKey, lowerKey);
    std::optional<QString> serverOrigin;
    if (const auto known = state.metadata.constFind(cloudKey); known != state.metadata.cend())
        serverOrigin = known->originRecordKey;
    if (forceNew || !state.origins.contains(localKey) ||
        (asNew && serverOrigin && state.origins.value(localKey) == *serverOrigin))
        state.origins.insert(localKey, newKey());
    const QString origin = state.origins.value(localKey);

    std::optional<QString> knownCloudID;
    if (const auto bound = state.bindings.constFind(localKey); bound != state.bindings.cend())
        knownCloudID = *bound;
    else if (state.metadata.contains(lowerKey))
        knownCloudID = lowerKey;

    QMap<QString, CloudRecordState::PendingUpload> uploads =
        state.uploads.value_or(QMap<QString, CloudRecordState::PendingUpload>());
    const auto pending = uploads.constFind(localKey);
    if (forceNew || pending == uploads.cend() || pending->origin != origin) {
        CloudRecordState::PendingUpload upload;
        if (knownCloudID && state.caches.contains(*knownCloudID))
            upload.content = state.caches.value(*knownCloudID);
        else
            upload.content = CloudContent::freeze(record);
        upload.operation = newKey();
        upload.origin = origin;
        upload.title = record.title;
        upload.courseId = record.courseId;
        uploads.insert(localKey, std::move(upload));
    }
    state.uploads = uploads;
    const CloudRecordState::PendingUpload upload = uploads.value(localKey);

    // The pending upload is stored before anything is sent, so that a repeat, even after a
    // restart, sends the same key and the service can recognise it.
    checkGeneration(api);
    Task<void> saving = store->saveCloudState(state, owner);
    co_await std::move(saving);
    checkGeneration(api);

    Task<CloudRecordMetadata> sending = api.upload(
        {upload.origin, upload.title, upload.content, upload.courseId}, upload.operation);
    const CloudRecordMetadata reply = co_await std::move(sending);
    state.uploads->remove(localKey);
    state.bindings.insert(localKey, reply.cloudId);
    state.metadata.insert(reply.cloudId, reply);
    state.caches.insert(reply.cloudId, upload.content);
    co_return state;
}

CloudRecordChanges::Result CloudRecordChanges::rename(QString cloudId, QString title,
                                                      qint64 revision, CloudRecordState state,
                                                      CloudRun run)
{
    Task<CloudRecordMetadata> sending = run.api.rename(cloudId, {title, revision});
    const CloudRecordMetadata reply = co_await std::move(sending);
    state.metadata.insert(cloudId, reply);
    co_return state;
}

CloudRecordChanges::Result CloudRecordChanges::adopt(CloudRecordMetadata current,
                                                     CloudRecordState state)
{
    state.metadata.insert(current.cloudId, current);
    co_return state;
}

CloudRecordChanges::Result CloudRecordChanges::remove(std::shared_ptr<LessonRecordStoring> store,
                                                      QString cloudId, qint64 revision,
                                                      bool readFirst, CloudRecordState state,
                                                      CloudRun run)
{
    CloudRecordAPI &api = run.api;
    const QString &owner = run.owner;
    if (readFirst) {
        // The service refused the last attempt for a stale revision: this one names the
        // revision the service holds now.
        Task<CloudRecordDetail> reading = api.detail(cloudId);
        const Outcome<CloudRecordDetail> read = co_await attempt(std::move(reading));
        if (read.failed()) {
            if (!deletedMeanwhile(read.error()))
                std::rethrow_exception(read.error());
            // No key of this copy will be sent again. The failure still tells the user, and
            // the next synchronisation marks the copy deleted.
            dropDeletionKeys(state, cloudId, QString());
            checkGeneration(api);
            Task<void> saving = store->saveCloudState(state, owner);
            co_await std::move(saving);
            std::rethrow_exception(read.error());
        }
        const CloudRecordDetail &current = read.value();
        if (current.record.cloudId.compare(cloudId, Qt::CaseInsensitive) != 0)
            throw unavailable();
        state.metadata.insert(cloudId, current.record);
        revision = current.record.revision;
        // The keys of refused attempts at other revisions will never be sent again.
        dropDeletionKeys(state, cloudId, cloudId + u':' + QString::number(revision));
        if (current.record.deletedAt)
            co_return state; // deleted meanwhile: nothing left to ask for
    }
    const QString key = cloudId + u':' + QString::number(revision);
    QMap<QString, QString> deletions = state.deletions.value_or(QMap<QString, QString>());
    if (!deletions.contains(key))
        deletions.insert(key, newKey());
    state.deletions = deletions;
    // The key is stored before the request, so that every repeat of this deletion sends it.
    checkGeneration(api);
    Task<void> saving = store->saveCloudState(state, owner);
    co_await std::move(saving);
    checkGeneration(api);
    Task<CloudRecordMetadata> sending = api.remove(cloudId, {revision}, deletions.value(key));
    const CloudRecordMetadata reply = co_await std::move(sending);
    state.deletions->remove(key);
    state.metadata.insert(cloudId, reply);
    co_return state;
}

CloudRecordChanges::Result CloudRecordChanges::download(QString cloudId, CloudRecordState state,
                                                        CloudRun run)
{
    Task<CloudRecordDetail> fetching = run.api.detail(cloudId);
    CloudRecordDetail detail = co_await std::move(fetching);
    // Content filed under another record's identifier would show one lesson's captions as
    // another's.
    if (detail.record.cloudId.compare(cloudId, Qt::CaseInsensitive) != 0)
        throw unavailable();
    state.metadata.insert(cloudId, std::move(detail.record));
    state.caches.insert(cloudId, std::move(detail.content));
    co_return state;
}

} // namespace tarvex
