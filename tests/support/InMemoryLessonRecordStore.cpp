/*
 * Keeps lesson records and each owner's cloud state in memory, behind coroutine calls that a test
 * can steer. Each task first awaits `operation`, or `saveOperation` for save(), and then runs
 * ready(), so a call that fails there leaves the stored data untouched. save() merges into an
 * existing record instead of replacing it, while storedRecords() and insertStored() reach the data
 * directly, without either step.
 */
#include "support/InMemoryLessonRecordStore.h"

#include "support/Graphemes.h"

#include <algorithm>

namespace tarvex {

namespace {

constexpr int maximumTitleLength = 200;

} // namespace

void InMemoryLessonRecordStore::ready()
{
    // The sweep runs once, on the first operation to get this far. Records found as recording then
    // become interrupted with no end time; one saved as recording later keeps that status.
    if (m_ready)
        return;
    m_ready = true;
    for (LessonRecord &stored : m_records) {
        if (stored.status == LessonRecordStatus::recording) {
            stored.status = LessonRecordStatus::interrupted;
            stored.endedAt.reset();
        }
    }
}

Task<CloudRecordState> InMemoryLessonRecordStore::cloudState(QString owner)
{
    co_await operation.call();
    ready();
    // An owner with nothing saved gets a default-constructed state, not an error.
    co_return m_cloudStates.value(owner);
}

Task<void> InMemoryLessonRecordStore::saveCloudState(CloudRecordState state, QString owner)
{
    co_await operation.call();
    ready();
    m_cloudStates.insert(owner, std::move(state));
}

Task<void> InMemoryLessonRecordStore::prepare()
{
    co_await operation.call();
    ready();
}

Task<void> InMemoryLessonRecordStore::save(LessonRecord record)
{
    // Noted before the await, so `saves` also lists attempts that are still waiting, fail or are
    // rejected below.
    saves.append(record);
    co_await saveOperation.call();
    ready();
    if (!record.configuration.saveText)
        throw LessonRecordStoreError(LessonRecordStoreError::invalidRecord);
    const auto existing = m_records.find(record.id);
    if (existing == m_records.end()) {
        m_records.insert(record.id, std::move(record));
        co_return;
    }
    LessonRecord &stored = *existing;
    if (stored.ownerUserID != record.ownerUserID)
        throw LessonRecordStoreError(LessonRecordStoreError::invalidRecord);
    // Only these fields and the segments are taken from the incoming record. The title is not, so
    // a later save does not undo a rename().
    stored.endedAt = record.endedAt;
    // The duration never shrinks: with 90 stored, an incoming 60 leaves 90.
    stored.duration = std::max(stored.duration, record.duration);
    stored.status = record.status;
    stored.courseId = record.courseId;
    stored.courseNameSnapshot = record.courseNameSnapshot;
    // Segments are matched by id: a known one is overwritten, a new one appended, and a stored one
    // absent from this save is kept.
    for (const CaptionSegment &segment : record.segments) {
        const auto same = std::find_if(stored.segments.begin(), stored.segments.end(),
                                       [&](const CaptionSegment &s) { return s.id == segment.id; });
        if (same != stored.segments.end())
            *same = segment;
        else
            stored.segments.append(segment);
    }
    // Appended segments may belong earlier: orders 1, 3 and a new 2 become 1, 2, 3. Equal orders
    // keep their present sequence.
    std::stable_sort(
        stored.segments.begin(), stored.segments.end(),
        [](const CaptionSegment &a, const CaptionSegment &b) { return a.order < b.order; });
}

Task<QList<LessonRecord>> InMemoryLessonRecordStore::records(QString query)
{
    co_await operation.call();
    ready();
    QList<LessonRecord> found;
    for (const LessonRecord &stored : storedRecords()) {
        if (stored.matches(query))
            found.append(stored);
    }
    co_return found;
}

Task<std::optional<LessonRecord>> InMemoryLessonRecordStore::record(QUuid id)
{
    co_await operation.call();
    ready();
    const auto found = m_records.constFind(id);
    if (found == m_records.cend())
        co_return std::nullopt;
    co_return *found;
}

Task<void> InMemoryLessonRecordStore::rename(QUuid id, QString title)
{
    co_await operation.call();
    ready();
    const QString trimmed = title.trimmed();
    // The length is counted in graphemes after trimming, so 200 characters with spaces around them
    // pass and 201 do not. The title is checked before the lookup, so a bad title for an unknown
    // id reports invalidTitle.
    if (trimmed.isEmpty() || Graphemes::count(trimmed) > maximumTitleLength)
        throw LessonRecordStoreError(LessonRecordStoreError::invalidTitle);
    const auto found = m_records.find(id);
    if (found == m_records.end())
        throw LessonRecordStoreError(LessonRecordStoreError::notFound);
    found->title = trimmed;
}

Task<void> InMemoryLessonRecordStore::remove(QUuid id)
{
    co_await operation.call();
    ready();
    // Removing nothing counts as an error, so a second removal of the same id throws notFound.
    if (!m_records.remove(id))
        throw LessonRecordStoreError(LessonRecordStoreError::notFound);
}

QList<LessonRecord> InMemoryLessonRecordStore::storedRecords() const
{
    QList<LessonRecord> all = m_records.values();
    // Newest start first, an order that records() keeps in its results.
    std::stable_sort(all.begin(), all.end(), [](const LessonRecord &a, const LessonRecord &b) {
        return a.startedAt.secondsSince2001 > b.startedAt.secondsSince2001;
    });
    return all;
}

void InMemoryLessonRecordStore::insertStored(LessonRecord record)
{
    // A record put in as recording before the first operation is turned to interrupted by ready().
    // It does not appear in `saves`.
    m_records.insert(record.id, std::move(record));
}

} // namespace tarvex
