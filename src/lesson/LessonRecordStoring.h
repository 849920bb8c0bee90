#pragma once

#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordSummary.h"
#include "support/async/Task.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tarvex {

// The per-account cloud synchronisation state. The cloud records area defines it; the store keeps
// it per owner and the lesson core passes it through unread.
struct CloudRecordState;

// Which records a caller may see, asked by the store where it reads them.
using RecordFilter = std::function<bool(const LessonRecord &)>;

// The record store. Called from the main thread; conformers run on executors of their own and
// every call is awaited. Failures are LessonRecordStoreError unless a requirement says otherwise.
class LessonRecordStoring
{
public:
    virtual ~LessonRecordStoring() = default;

    // The owner's stored cloud state, or an empty state when none is stored. A stored state
    // that cannot be read is discarded, once, with damagedCloudState; the next read starts
    // afresh.
    virtual Task<CloudRecordState> cloudState(QString owner) = 0;
    // Replaces the owner's stored cloud state.
    virtual Task<void> saveCloudState(CloudRecordState state, QString owner) = 0;
    // Readies the store: opens it and turns records left recording into interrupted. Every other
    // requirement readies the store itself first, so no caller needs this.
    virtual Task<void> prepare() = 0;
    // Inserts the record, or updates the stored record with the same id, merging its segments.
    // invalidRecord when the configuration does not save text or the stored record belongs to
    // another owner.
    virtual Task<void> save(LessonRecord record) = 0;
    // Every stored record, most recently started first, that matches the query under the rules
    // of LessonRecord::matches.
    virtual Task<QList<LessonRecord>> records(QString query) = 0;
    // The rows of records(query), in the same order, without reading the captions into memory
    // unless the query has to be looked for in them. Stores that hold whole records anyway
    // may keep this default, which lists them and drops the captions.
    virtual Task<QList<LessonRecordSummary>> summaries(QString query);
    virtual Task<std::optional<LessonRecord>> record(QUuid id) = 0;
    // Sets a trimmed title. invalidTitle for an empty one or one longer than 200 user-perceived
    // characters, checked before the record is looked up; notFound for an unknown id.
    virtual Task<void> rename(QUuid id, QString title) = 0;
    // Removes a record with its captions; notFound for an unknown id.
    virtual Task<void> remove(QUuid id) = 0;
    // rename() and remove() of a record that `visible` keeps; one it leaves out is notFound, as
    // an unknown one is, before the title is looked at. A store that works on a thread of its
    // own looks the record up and changes it in one step there, so that the change is carried
    // out once it is handed over, whatever the caller's thread does meanwhile. These defaults,
    // for stores that answer on the caller's thread, read the record with record() first.
    virtual Task<void> renameVisible(QUuid id, QString title, RecordFilter visible);
    virtual Task<void> removeVisible(QUuid id, RecordFilter visible);

protected:
    // Throws notFound unless the record is there and `visible` keeps it.
    static void requireVisible(const std::optional<LessonRecord> &record,
                               const RecordFilter &visible);
};

} // namespace tarvex
