/*
 * Supplies default listing, renaming and removal for stores that implement only the basic
 * operations. Both guarded changes take the same path: they await record(), pass the result
 * through requireVisible(), and only then call the store's own rename() or remove().
 */
#include "lesson/LessonRecordStoring.h"

#include "lesson/LessonRecordStoreError.h"

namespace tarvex {

Task<QList<LessonRecordSummary>> LessonRecordStoring::summaries(QString query)
{
    QList<LessonRecord> whole = co_await records(std::move(query));
    QList<LessonRecordSummary> rows;
    rows.reserve(whole.size());
    // The loop variable is a non-const reference so that each record can be moved into its row
    // instead of copied with its captions.
    for (LessonRecord &record : whole)
        rows.append(LessonRecordSummary::of(std::move(record)));
    co_return rows;
}

Task<void> LessonRecordStoring::renameVisible(QUuid id, QString title, RecordFilter visible)
{
    Task<std::optional<LessonRecord>> reading = record(id);
    const std::optional<LessonRecord> found = co_await std::move(reading);
    // A throw here ends the task before rename() is called, so a hidden record reports notFound
    // even when the title is invalid too.
    requireVisible(found, visible);
    Task<void> renaming = rename(id, std::move(title));
    co_await std::move(renaming);
}

Task<void> LessonRecordStoring::removeVisible(QUuid id, RecordFilter visible)
{
    Task<std::optional<LessonRecord>> reading = record(id);
    const std::optional<LessonRecord> found = co_await std::move(reading);
    requireVisible(found, visible);
    Task<void> removing = remove(id);
    co_await std::move(removing);
}

void LessonRecordStoring::requireVisible(const std::optional<LessonRecord> &record,
                                         const RecordFilter &visible)
{
    // Absence is tested first, because the filter needs a record to look at.
    if (!record || !visible(*record))
        throw LessonRecordStoreError(LessonRecordStoreError::notFound);
}

} // namespace tarvex
