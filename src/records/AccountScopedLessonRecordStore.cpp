#include "records/AccountScopedLessonRecordStore.h"

#include "cloud/CloudRecordState.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordStoreError.h"
#include "records/PersistentLessonRecordStore.h"
#include "records/RecordStoreFailure.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/ResumeOn.h"

namespace tarvex {

namespace {

bool visibleTo(const LessonRecord &record, const std::optional<QString> &owner)
{
    return !record.ownerUserID || record.ownerUserID == owner;
}

} // namespace

AccountScopedLessonRecordStore::AccountScopedLessonRecordStore(
    std::shared_ptr<LessonRecordStoring> base, std::function<std::optional<QString>()> owner,
    Executor &executor)
    : m_base(std::move(base)), m_owner(std::move(owner)), m_executor(executor)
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

Task<std::optional<QString>> AccountScopedLessonRecordStore::readOwner()
{
    co_await resumeOn(mainExecutor());
    std::optional<QString> owner = m_owner();
    co_await resumeOn(m_executor);
    co_return owner;
}

Task<void> AccountScopedLessonRecordStore::requireOwner(QString owner)
{
    const std::optional<QString> signedIn = co_await readOwner();
    if (signedIn != owner)
        throw CancellationError();
}

Task<void> AccountScopedLessonRecordStore::requireVisible(QUuid id)
{
    const std::optional<LessonRecord> visible = co_await record(id);
    // Another owner's record is as good as missing.
    if (!visible)
        throw LessonRecordStoreError(LessonRecordStoreError::notFound);
}

Task<CloudRecordState> AccountScopedLessonRecordStore::cloudState(QString owner)
{
    co_await resumeOn(m_executor);
    co_await requireOwner(owner);
    CloudRecordState state = co_await base().cloudState(owner);
    co_await requireOwner(owner);
    co_return state;
}

Task<void> AccountScopedLessonRecordStore::saveCloudState(CloudRecordState state, QString owner)
{
    co_await resumeOn(m_executor);
    co_await requireOwner(owner);
    co_await base().saveCloudState(std::move(state), owner);
    // A sign-out during the write leaves the state written; the caller still learns that the
    // account changed.
    co_await requireOwner(owner);
}

Task<void> AccountScopedLessonRecordStore::prepare()
{
    co_await resumeOn(m_executor);
    co_await base().prepare();
}

Task<void> AccountScopedLessonRecordStore::save(LessonRecord record)
{
    co_await resumeOn(m_executor);
    co_await base().save(std::move(record));
}

Task<QList<LessonRecord>> AccountScopedLessonRecordStore::records(QString query)
{
    co_await resumeOn(m_executor);
    const std::optional<QString> before = co_await readOwner();
    QList<LessonRecord> all = co_await base().records(query);
    const std::optional<QString> after = co_await readOwner();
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
    co_await resumeOn(m_executor);
    const std::optional<QString> before = co_await readOwner();
    // The persistent store leaves the other owners' records out before it searches: their
    // captions are not read at all.
    QList<LessonRecordSummary> all;
    if (auto *persistent = dynamic_cast<PersistentLessonRecordStore *>(&base())) {
        auto listed = [before](const LessonRecord &record) { return visibleTo(record, before); };
        all = co_await persistent->summaries(query, listed);
    } else {
        all = co_await base().summaries(query);
    }
    const std::optional<QString> after = co_await readOwner();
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
    co_await resumeOn(m_executor);
    const std::optional<QString> before = co_await readOwner();
    std::optional<LessonRecord> found = co_await base().record(id);
    const std::optional<QString> after = co_await readOwner();
    if (before != after)
        throw CancellationError();
    if (!found || !visibleTo(*found, after))
        co_return std::nullopt;
    co_return found;
}

Task<void> AccountScopedLessonRecordStore::rename(QUuid id, QString title)
{
    co_await resumeOn(m_executor);
    co_await requireVisible(id);
    co_await base().rename(id, std::move(title));
}

Task<void> AccountScopedLessonRecordStore::remove(QUuid id)
{
    co_await resumeOn(m_executor);
    co_await requireVisible(id);
    co_await base().remove(id);
}

} // namespace tarvex
