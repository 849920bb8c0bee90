#pragma once

#include "lesson/CaptionSegment.h"
#include "lesson/LessonRecordSummary.h"
#include "records/StoredCaption.h"
#include "records/StoredCloudRecordState.h"
#include "records/StoredLessonRecord.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tarvex {

struct CloudRecordState;
struct LessonRecord;

// The SQLite file behind the persistent record store. One instance owns one Qt Sql connection,
// which belongs to the thread that made it: the store builds, uses and destroys it only on its
// own serial executor. Every write is one transaction, rolled back when any step fails.
class LessonRecordDatabase
{
public:
    // Schema 1.2.0, written to user_version as major * 10000 + minor * 100 + patch. 1.1.0 adds
    // each record's joined caption text for search, which 1.2.0 keeps as UTF-16 instead of
    // UTF-8; an older file gains or rewrites them when opened.
    static constexpr int schemaVersion = 10200;

    // Opens the file, creating it and its schema when missing, and removes what earlier versions
    // left beside it. Throws RecordStoreFailure.
    explicit LessonRecordDatabase(const QString &filePath);
    ~LessonRecordDatabase();

    LessonRecordDatabase(const LessonRecordDatabase &) = delete;
    LessonRecordDatabase &operator=(const LessonRecordDatabase &) = delete;

    // Records left "recording" by a run that ended during a lesson become "interrupted".
    void recoverInterrupted();

    // damagedCloudState, once, for a stored state that does not read: it is then removed from
    // the store like any deleted text.
    CloudRecordState cloudState(const QString &owner);
    void saveCloudState(const CloudRecordState &state, const QString &owner);

    void save(const LessonRecord &record);
    QList<LessonRecord> records(const QString &query);
    // The rows of records(query) that `listed` keeps (all without it): no caption is read for
    // an empty query, a record whose title matches or one left out, and only the caption texts
    // otherwise.
    QList<LessonRecordSummary>
    summaries(const QString &query,
              const std::function<bool(const LessonRecord &)> &listed = nullptr);
    std::optional<LessonRecord> record(const QUuid &id);
    void rename(const QUuid &id, const QString &title);
    void remove(const QUuid &id);

private:
    // The lesson of the last save as the file holds it. A running lesson saves its whole snapshot
    // after every confirmed caption; keeping the stored captions here lets the next save merge
    // into memory and write only what changed, instead of reading the whole lesson back.
    struct SavedLesson
    {
        StoredLessonRecord row;
        // The index in row.captions of the first caption with each segment id.
        QHash<QString, qsizetype> firstCaption;
        // Per caption, a segment whose merge is known to leave the caption as it is: its merge
        // is skipped when the same segment arrives again.
        QList<std::optional<CaptionSegment>> settledBy;
        // The file's data_version when the lesson was saved: another connection's write changes
        // it, and then the file is read again.
        qint64 dataVersion = 0;
    };

    SavedLesson savedLesson(const LessonRecord &record, qint64 dataVersion);
    qint64 dataVersion();
    std::optional<StoredLessonRecord> entity(const QUuid &id);
    std::optional<StoredCloudRecordState> cloudEntity(const QString &owner);
    void discardCloudState(const StoredCloudRecordState &row);
    // Copies the write-ahead log back into the file and empties it, so that no text a write
    // dropped stays readable there. Never throws: the drop itself has been committed.
    void truncateLog();
    QList<StoredCaption> captions(qint64 recordRowID);
    StoredCaption caption(qint64 rowID);
    void insert(StoredLessonRecord &row);
    void insert(StoredCaption &caption, qint64 recordRowID);
    void update(const StoredCaption &caption);
    void createSchema();
    void writeSearchText(qint64 recordRowID);
    // The search texts of the records whose rowids `records` gives, once it has run.
    void writeSearchTexts(QSqlQuery &records);
    void dropSearchText(qint64 recordRowID);
    bool hasSearchText(qint64 recordRowID);

    QString m_connectionName;
    QSqlDatabase m_db;
    // Only valid between saves: a failed save, a save whose text the file did not keep as bound
    // and any other write to records drop it.
    std::optional<SavedLesson> m_lastSaved;
};

} // namespace tarvex
