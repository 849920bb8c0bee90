#pragma once

#include "cloud/CloudRecordState.h"
#include "lesson/LessonRecordStoreError.h"
#include "lesson/LessonRecordStoring.h"
#include "support/ScriptedOperation.h"

#include <QHash>
#include <QList>
#include <QUuid>

namespace tarvex {

// A record store in memory that keeps the rules of the on-disk store: the first request of a
// launch turns records left recording into interrupted ones, a save refuses a record that does
// not save text or that belongs to another owner and otherwise inserts the record or merges it
// into the stored one, and renaming and deleting check titles and identifiers.
//
// Saves answer through `saveOperation` and every other requirement through `operation`, so a
// test can hold them or make them fail on demand.
class InMemoryLessonRecordStore : public LessonRecordStoring
{
public:
    Task<CloudRecordState> cloudState(QString owner) override;
    Task<void> saveCloudState(CloudRecordState state, QString owner) override;
    Task<void> prepare() override;
    Task<void> save(LessonRecord record) override;
    Task<QList<LessonRecord>> records(QString query) override;
    Task<std::optional<LessonRecord>> record(QUuid id) override;
    Task<void> rename(QUuid id, QString title) override;
    Task<void> remove(QUuid id) override;

    // The stored records, newest start first, without readying the store.
    QList<LessonRecord> storedRecords() const;
    // Puts a record in place as if an earlier launch had stored it.
    void insertStored(LessonRecord record);
    // Behaves as after a new launch: the next request readies the store again.
    void relaunch() { m_ready = false; }

    ScriptedOperation saveOperation;
    ScriptedOperation operation;
    // Every record handed to save(), in call order, whether it was stored or not.
    QList<LessonRecord> saves;

private:
    void ready();

    bool m_ready = false;
    QHash<QUuid, LessonRecord> m_records;
    QHash<QString, CloudRecordState> m_cloudStates;
};

} // namespace tarvex
