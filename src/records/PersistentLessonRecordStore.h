#pragma once

#include "lesson/LessonRecordStoring.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/SerialExecutor.h"
#include "support/async/Task.h"

#include <QString>

#include <memory>
#include <optional>

namespace tarvex {

class LessonRecordDatabase;

// The on-disk record store: every lesson record with its captions, and one cloud state per
// signed-in owner, in one SQLite file. All database work runs on the store's own thread. The
// first operation opens the file and, once per store, turns records left "recording" by an
// earlier run into "interrupted"; nothing touches the disk before that.
//
// Operations are re-entrant: while one waits for the recovery, others may start, and all of them
// wait for the same recovery. A failed opening or recovery is tried again by the next operation.
// The store must outlive the operations it runs until they reach its thread: its destructor
// finishes the work already handed to that thread, then closes the database and ends the thread.
class PersistentLessonRecordStore final : public LessonRecordStoring
{
public:
    // No file location means "ClassroomRecords.store" in the application's data folder.
    explicit PersistentLessonRecordStore(std::optional<QString> url = std::nullopt);
    ~PersistentLessonRecordStore() override;

    PersistentLessonRecordStore(const PersistentLessonRecordStore &) = delete;
    PersistentLessonRecordStore &operator=(const PersistentLessonRecordStore &) = delete;

    static QString fileName() { return QStringLiteral("ClassroomRecords.store"); }

    Task<CloudRecordState> cloudState(QString owner) override;
    Task<void> saveCloudState(CloudRecordState state, QString owner) override;
    Task<void> prepare() override;
    Task<void> save(LessonRecord record) override;
    Task<QList<LessonRecord>> records(QString query) override;
    Task<QList<LessonRecordSummary>> summaries(QString query) override;
    // The rows of summaries(query) that `listed` keeps, which it asks on the store's thread; no
    // caption of another row is read.
    Task<QList<LessonRecordSummary>> summaries(QString query, RecordFilter listed);
    Task<std::optional<LessonRecord>> record(QUuid id) override;
    Task<void> rename(QUuid id, QString title) override;
    Task<void> remove(QUuid id) override;
    // Looked up, checked and changed in one step on the store's thread.
    Task<void> renameVisible(QUuid id, QString title, RecordFilter visible) override;
    Task<void> removeVisible(QUuid id, RecordFilter visible) override;

private:
    template <class Operation>
    auto perform(Operation operation)
        -> Task<decltype(operation(std::declval<LessonRecordDatabase &>()))>;
    // On the store's thread: the recovery, started once and awaited by every operation.
    Task<void> recovered();
    // On the store's thread: the open database, opening it on first use.
    LessonRecordDatabase &connection();

    std::optional<QString> m_url;
    // Declared first so that it is destroyed last: its destructor runs what is still queued, then
    // the database's teardown, and stops the thread.
    std::unique_ptr<SerialExecutor> m_executor;
    std::unique_ptr<LessonRecordDatabase> m_database;
    std::optional<JobHandle<void>> m_preparation;
    // On the store's thread; advanced by every recovery, so that a waiter that resumes after a
    // newer one has started leaves it alone.
    AsyncScope m_recoveries;
};

} // namespace tarvex
