/*
 * Puts an owner check around a wrapped record store and leaves the storage work to it. Readings
 * take the owner before the wrapped store is asked and again after it answers; if the two differ,
 * the result is dropped with CancellationError, otherwise it is filtered by visibleTo. Renames and
 * deletions instead send the filter along, so that the wrapped store applies it. Cloud state is
 * compared with the owner the caller names, on both sides of the wait.
 */
#include "records/AccountScopedLessonRecordStore.h"

#include "cloud/CloudRecordState.h"
#include "lesson/LessonRecord.h"
#include "records/PersistentLessonRecordStore.h"
#include "records/RecordStoreFailure.h"
#include "support/async/CancellationError.h"

namespace tarvex {

namespace {

// A record without an owner is visible to everybody, also while nobody is signed in. With owner
// "a", records of "a" and ownerless ones pass and those of "b" do not; with no owner, only
// ownerless ones pass.
bool visibleTo(const LessonRecord &record, const std::optional<QString> &owner)
{
    return !record.ownerUserID || record.ownerUserID == owner;
}

} // namespace

AccountScopedLessonRecordStore::AccountScopedLessonRecordStore(
    std::shared_ptr<LessonRecordStoring> base, std::function<std::optional<QString>()> owner)
    : m_base(std::move(base)), m_owner(std::move(owner))
{ }

void AccountScopedLessonRecordStore::close()
{
    m_base.reset();
}

LessonRecordStoring &AccountScopedLessonRecordStore::base() const
{
    if (!m_base)
        throw RecordStoreFailure(QStringLiteral("The record store is closed"));
    return *m_base;
}

void AccountScopedLessonRecordStore::requireOwner(const QString &owner) const
{
    // With nobody signed in, the empty optional differs from every string, so this throws then
    // too.
    if (m_owner() != owner)
        throw CancellationError();
}

RecordFilter AccountScopedLessonRecordStore::visibleNow() const
{
    // The owner is captured by value now, so the filter keeps judging by the account that started
    // the operation, even if another signs in before it runs.
    return [owner = m_owner()](const LessonRecord &record) { return visibleTo(record, owner); };
}

Task<CloudRecordState> AccountScopedLessonRecordStore::cloudState(QString owner)
{
    requireOwner(owner);
    // base() is used only before the wait: a close() during it resets m_base, which is not touched
    // again afterwards.
    Task<CloudRecordState> reading = base().cloudState(owner);
    CloudRecordState state = co_await std::move(reading);
    requireOwner(owner);
    co_return state;
}

Task<void> AccountScopedLessonRecordStore::saveCloudState(CloudRecordState state, QString owner)
{
    requireOwner(owner);
    Task<void> writing = base().saveCloudState(std::move(state), owner);
    co_await std::move(writing);
    // A sign-out during the write leaves the state written; the caller still learns that the
    // account changed.
    requireOwner(owner);
}

Task<void> AccountScopedLessonRecordStore::prepare()
{
    Task<void> preparing = base().prepare();
    co_await std::move(preparing);
}

Task<void> AccountScopedLessonRecordStore::save(LessonRecord record)
{
    Task<void> saving = base().save(std::move(record));
    co_await std::move(saving);
}

Task<QList<LessonRecord>> AccountScopedLessonRecordStore::records(QString query)
{
    const std::optional<QString> before = m_owner();
    Task<QList<LessonRecord>> listing = base().records(std::move(query));
    QList<LessonRecord> all = co_await std::move(listing);
    const std::optional<QString> after = m_owner();
    // Two absent owners compare equal, so a reading made while signed out succeeds and yields the
    // ownerless records.
    if (before != after)
        throw CancellationError();
    QList<LessonRecord> visible;
    for (LessonRecord &record : all) {
        if (visibleTo(record, after))
            visible.append(std::move(record));
    }
    co_return visible;
}

Task<QList<LessonRecordSummary>> AccountScopedLessonRecordStore::summaries(QString query)
{
    const std::optional<QString> before = m_owner();
    // The persistent store leaves the other owners' records out before it searches: their
    // captions are not read at all.
    auto *persistent = dynamic_cast<PersistentLessonRecordStore *>(&base());
    // Any other kind of store gives a null pointer here and is asked for all matching rows; the
    // loop below is then the only filter.
    Task<QList<LessonRecordSummary>> listing =
        persistent ? persistent->summaries(query, visibleNow()) : base().summaries(query);
    QList<LessonRecordSummary> all = co_await std::move(listing);
    const std::optional<QString> after = m_owner();
    if (before != after)
        throw CancellationError();
    QList<LessonRecordSummary> visible;
    for (LessonRecordSummary &row : all) {
        if (visibleTo(row.record, after))
            visible.append(std::move(row));
    }
    co_return visible;
}

Task<std::optional<LessonRecord>> AccountScopedLessonRecordStore::record(QUuid id)
{
    const std::optional<QString> before = m_owner();
    Task<std::optional<LessonRecord>> reading = base().record(id);
    std::optional<LessonRecord> found = co_await std::move(reading);
    const std::optional<QString> after = m_owner();
    if (before != after)
        throw CancellationError();
    if (!found || !visibleTo(*found, after))
        co_return std::nullopt;
    co_return found;
}

Task<void> AccountScopedLessonRecordStore::rename(QUuid id, QString title)
{
    // The owner is not compared again after the wait, so an account change meanwhile does not
    // report a finished rename as cancelled.
    Task<void> renaming = base().renameVisible(id, std::move(title), visibleNow());
    co_await std::move(renaming);
}

Task<void> AccountScopedLessonRecordStore::remove(QUuid id)
{
    Task<void> removing = base().removeVisible(id, visibleNow());
    co_await std::move(removing);
}

} // namespace tarvex
