#include "records/PersistentLessonRecordStore.h"

#include "cloud/CloudRecordState.h"
#include "lesson/LessonRecord.h"
#include "records/LessonRecordDatabase.h"
#include "records/RecordStoreFailure.h"
#include "support/PrivateFiles.h"
#include "support/async/Attempt.h"
#include "support/async/ResumeOn.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

namespace tarvex {

PersistentLessonRecordStore::PersistentLessonRecordStore(std::optional<QString> url)
    : m_url(std::move(url)),
      m_executor(std::make_unique<SerialExecutor>(QStringLiteral("Record store"))),
      m_recoveries(*m_executor)
{ }

PersistentLessonRecordStore::~PersistentLessonRecordStore()
{
    // The Qt Sql connection belongs to the store's thread: it is closed there as the thread's last
    // act, once the work handed to the store, and whatever that work handed on (a recovery, the
    // rest of an operation that waited for it), has run. A close queued behind the work already
    // there would let an operation queued before it open the file again, or a recovery queued
    // after it read a closed database.
    QThread *thread = m_executor->thread();
    QObject::connect(
        thread, &QThread::finished, thread, [this] { m_database.reset(); }, Qt::DirectConnection);
    m_executor.reset();
}

LessonRecordDatabase &PersistentLessonRecordStore::connection()
{
    if (m_database)
        return *m_database;
    QString path;
    if (m_url) {
        path = *m_url;
    } else {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!PrivateFiles::makeFolder(folder))
            throw RecordStoreFailure(
                QStringLiteral("Cannot create the folder of the record store"));
        path = QDir(folder).filePath(fileName());
    }
    // A failure leaves nothing cached, so the next operation tries again.
    m_database = std::make_unique<LessonRecordDatabase>(path);
    return *m_database;
}

Task<void> PersistentLessonRecordStore::recovered()
{
    if (!m_preparation) {
        LessonRecordDatabase *database = &connection();
        // Its own job: cancelling the operation that started it does not cancel the recovery
        // that every other operation waits for too.
        m_recoveries.advance();
        m_preparation = m_recoveries.spawn([database]() -> Task<void> {
            database->recoverInterrupted();
            co_return;
        });
    }
    const JobHandle<void> preparation = *m_preparation;
    const AsyncScope::Stamp recovery = m_recoveries.stamp();
    Task<Outcome<void>> waiting = attempt(preparation.value());
    const Outcome<void> recovered = co_await std::move(waiting);
    // Every waiter sees the failure; the next operation starts a fresh recovery. A waiter that
    // resumes after a newer recovery has started leaves that one alone.
    if (recovered.failed() && recovery.isCurrent())
        m_preparation.reset();
    recovered.get();
}

template <class Operation>
auto PersistentLessonRecordStore::perform(Operation operation)
    -> Task<decltype(operation(std::declval<LessonRecordDatabase &>()))>
{
    co_await resumeOn(*m_executor);
    co_await recovered();
    co_return operation(connection());
}

Task<void> PersistentLessonRecordStore::prepare()
{
    co_await resumeOn(*m_executor);
    co_await recovered();
}

Task<CloudRecordState> PersistentLessonRecordStore::cloudState(QString owner)
{
    return perform([owner](LessonRecordDatabase &database) { return database.cloudState(owner); });
}

Task<void> PersistentLessonRecordStore::saveCloudState(CloudRecordState state, QString owner)
{
    return perform([state = std::move(state), owner](LessonRecordDatabase &database) {
        database.saveCloudState(state, owner);
    });
}

Task<void> PersistentLessonRecordStore::save(LessonRecord record)
{
    return perform(
        [record = std::move(record)](LessonRecordDatabase &database) { database.save(record); });
}

Task<QList<LessonRecord>> PersistentLessonRecordStore::records(QString query)
{
    return perform([query](LessonRecordDatabase &database) { return database.records(query); });
}

Task<QList<LessonRecordSummary>> PersistentLessonRecordStore::summaries(QString query)
{
    return perform([query](LessonRecordDatabase &database) { return database.summaries(query); });
}

Task<QList<LessonRecordSummary>> PersistentLessonRecordStore::summaries(QString query,
                                                                        RecordFilter listed)
{
    return perform([query, listed = std::move(listed)](LessonRecordDatabase &database) {
        return database.summaries(query, listed);
    });
}

Task<std::optional<LessonRecord>> PersistentLessonRecordStore::record(QUuid id)
{
    return perform([id](LessonRecordDatabase &database) { return database.record(id); });
}

Task<void> PersistentLessonRecordStore::rename(QUuid id, QString title)
{
    return perform([id, title](LessonRecordDatabase &database) { database.rename(id, title); });
}

Task<void> PersistentLessonRecordStore::remove(QUuid id)
{
    return perform([id](LessonRecordDatabase &database) { database.remove(id); });
}

Task<void> PersistentLessonRecordStore::renameVisible(QUuid id, QString title, RecordFilter visible)
{
    return perform([id, title, visible = std::move(visible)](LessonRecordDatabase &database) {
        requireVisible(database.record(id), visible);
        database.rename(id, title);
    });
}

Task<void> PersistentLessonRecordStore::removeVisible(QUuid id, RecordFilter visible)
{
    return perform([id, visible = std::move(visible)](LessonRecordDatabase &database) {
        requireVisible(database.record(id), visible);
        database.remove(id);
    });
}

} // namespace tarvex
