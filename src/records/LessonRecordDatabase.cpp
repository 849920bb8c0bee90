#include "records/LessonRecordDatabase.h"

#include "cloud/CloudRecordState.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordStoreError.h"
#include "records/RecordStoreFailure.h"
#include "support/Graphemes.h"
#include "support/PrivateFiles.h"
#include "support/StrictJson.h"
#include "support/TextSearch.h"
#include "support/UnicodeProperties.h"
#include "support/UuidText.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tarvex {

namespace {

[[noreturn]] void fail(const QString &what, const QSqlError &error)
{
    throw RecordStoreFailure(what + QStringLiteral(": ") + error.text());
}

void run(QSqlQuery &query, const char *what)
{
    if (!query.exec())
        fail(QString::fromLatin1(what), query.lastError());
}

QSqlQuery prepared(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        fail(QStringLiteral("Cannot prepare a record store statement"), query.lastError());
    return query;
}

// One write: BEGIN IMMEDIATE takes the write lock at once (a deferred transaction that later
// upgrades can fail with SQLITE_BUSY half-way); anything that leaves the scope without commit()
// rolls the whole write back.
class WriteTransaction
{
public:
    explicit WriteTransaction(const QSqlDatabase &db) : m_db(db)
    {
        QSqlQuery begin(m_db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            fail(QStringLiteral("Cannot begin a record store write"), begin.lastError());
    }
    ~WriteTransaction()
    {
        if (!m_done) {
            // A failed rollback leaves SQLite to roll back on its own when the connection
            // closes; there is nothing more to do here, and the original error is the one to
            // report.
            QSqlQuery rollback(m_db);
            rollback.exec(QStringLiteral("ROLLBACK"));
        }
    }
    void commit()
    {
        QSqlQuery commit(m_db);
        if (!commit.exec(QStringLiteral("COMMIT")))
            fail(QStringLiteral("Cannot save the record store"), commit.lastError());
        m_done = true;
    }

private:
    QSqlDatabase m_db;
    bool m_done = false;
};

// Qt Sql binds a null QString as NULL; the text columns that may not be NULL get "" instead.
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

QVariant optionalText(const std::optional<QString> &value)
{
    return value ? text(*value) : QVariant(QMetaType::fromType<QString>());
}

QVariant optionalDate(const std::optional<Date> &date)
{
    return date ? QVariant(date->secondsSince2001) : QVariant(QMetaType::fromType<double>());
}

std::optional<QString> readOptionalText(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

// SQLite stores a NaN as NULL; the non-optional numbers therefore read NULL back as NaN.
QVariant number(double value)
{
    return std::isnan(value) ? QVariant(QMetaType::fromType<double>()) : QVariant(value);
}

double readNumber(const QVariant &value)
{
    return value.isNull() ? std::numeric_limits<double>::quiet_NaN() : value.toDouble();
}

// The fields a later snapshot may change, in the column order both caption statements use.
void bindMergedFields(QSqlQuery &query, const StoredCaption &caption)
{
    query.addBindValue(number(caption.timestamp));
    query.addBindValue(text(caption.source));
    query.addBindValue(text(caption.translation));
    query.addBindValue(caption.sourceRevision);
    query.addBindValue(caption.translationRevision);
    query.addBindValue(caption.translationConfirmed);
    query.addBindValue(optionalText(caption.paragraphJSON));
}

const QString recordColumns = QStringLiteral(
    "rowid, id, title, startedAt, endedAt, duration, input, microphone, sourceLanguage, "
    "targetLanguage, status, ownerUserID, courseId, courseNameSnapshot");

constexpr int recordColumnCount = 14;

// A record's caption texts as one text for search: every source and translation, joined by
// U+FFFE, as UTF-16 in little-endian byte order (the file's own texts as a read gives them back,
// not the ones bound). A search reads all of them and decodes none: the bytes are the characters.
// A search cannot match across the joint unless the query itself holds one; such a query is
// looked for text by text. The order of the texts does not matter to a search.
constexpr QChar captionJoint = TextSearch::Query::joint;

QByteArray searchTextBytes(const QString &joined)
{
    QByteArray bytes(reinterpret_cast<const char *>(joined.utf16()), joined.size() * 2);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        qToLittleEndian<char16_t>(bytes.constData(), joined.size(), bytes.data());
    return bytes;
}

// A joined text as stored, read in place where it can be, else through one buffer kept for the
// next: a search reads tens of millions of characters. nullopt for a value that is not UTF-16.
std::optional<QStringView> searchText(const QByteArray &bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const qsizetype units = bytes.size() / 2;
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian &&
        quintptr(bytes.constData()) % alignof(char16_t) == 0)
        return QStringView(reinterpret_cast<const char16_t *>(bytes.constData()), units);
    thread_local QString buffer;
    buffer.resize(units);
    qFromLittleEndian<char16_t>(bytes.constData(), units, buffer.data());
    return QStringView(buffer);
}

const QString captionColumns =
    QStringLiteral("rowid, segmentID, \"order\", timestamp, source, translation, sourceRevision, "
                   "translationRevision, translationConfirmed, paragraphJSON");

StoredLessonRecord readRecord(const QSqlQuery &query)
{
    StoredLessonRecord row;
    row.rowID = query.value(0).toLongLong();
    row.id = UuidText::parse(query.value(1).toString()).value_or(QUuid());
    row.title = query.value(2).toString();
    row.startedAt = Date(query.value(3).toDouble());
    if (!query.value(4).isNull())
        row.endedAt = Date(query.value(4).toDouble());
    row.duration = readNumber(query.value(5));
    row.input = query.value(6).toString();
    row.microphone = readOptionalText(query.value(7));
    row.sourceLanguage = query.value(8).toString();
    row.targetLanguage = query.value(9).toString();
    row.status = query.value(10).toString();
    row.ownerUserID = readOptionalText(query.value(11));
    row.courseId = readOptionalText(query.value(12));
    row.courseNameSnapshot = readOptionalText(query.value(13));
    return row;
}

StoredCaption readCaption(const QSqlQuery &query, int first = 0)
{
    StoredCaption caption;
    caption.rowID = query.value(first + 0).toLongLong();
    caption.segmentID = query.value(first + 1).toString();
    caption.order = query.value(first + 2).toLongLong();
    caption.timestamp = readNumber(query.value(first + 3));
    caption.source = query.value(first + 4).toString();
    caption.translation = query.value(first + 5).toString();
    caption.sourceRevision = query.value(first + 6).toLongLong();
    caption.translationRevision = query.value(first + 7).toLongLong();
    caption.translationConfirmed = query.value(first + 8).toBool();
    caption.paragraphJSON = readOptionalText(query.value(first + 9));
    return caption;
}

// Earlier versions kept a stored cloud state that did not read in a file beside the store. Such
// a state holds the frozen copies of pending uploads, every caption of them, which nothing reads
// any more: the files are overwritten and removed like any deleted text.
void removeDamagedCloudStateCopies(const QString &filePath)
{
    const QFileInfo store(filePath);
    const QString prefix = store.fileName() + QStringLiteral(".damaged-cloud-state-");
    const QDir folder = store.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (!name.startsWith(prefix))
            continue;
        QFile copy(folder.filePath(name));
        if (copy.open(QIODevice::ReadWrite)) {
            const QByteArray zeros(qsizetype(copy.size()), '\0');
            copy.write(zeros);
            copy.flush();
            copy.close();
        }
        if (!copy.remove())
            qWarning("Cannot remove a damaged cloud state left beside the record store: %s",
                     qPrintable(copy.errorString()));
    }
}

} // namespace

LessonRecordDatabase::LessonRecordDatabase(const QString &filePath)
    : m_connectionName(QStringLiteral("tarvex-records-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // The lesson records are the user's own. SQLite gives its journal files the mode of the
    // database file, so a store made 0600 here stays private whatever the umask; a store left
    // readable by an earlier version is made private too.
    if (filePath != QStringLiteral(":memory:")) {
        QFile file(filePath);
        if (!file.exists())
            file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFile::ReadOwner | QFile::WriteOwner);
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            PrivateFiles::restrict(filePath + suffix);
        removeDamagedCloudStateCopies(filePath);
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(filePath);
    // Another process (or a second store object) may hold the write lock for a moment.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    try {
        if (!m_db.open())
            fail(QStringLiteral("Cannot open the record store"), m_db.lastError());
        QSqlQuery pragma(m_db);
        if (!pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON")))
            fail(QStringLiteral("Cannot enable foreign keys"), pragma.lastError());
        // A deleted lesson must leave none of its text behind in freed pages of the file.
        if (!pragma.exec(QStringLiteral("PRAGMA secure_delete = ON")) || !pragma.next())
            fail(QStringLiteral("Cannot enable secure deletion"), pragma.lastError());
        if (pragma.value(0).toInt() != 1)
            throw RecordStoreFailure(QStringLiteral("The record store refused secure deletion"));
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !pragma.next())
            fail(QStringLiteral("Cannot enable write-ahead logging"), pragma.lastError());
        if (pragma.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            throw RecordStoreFailure(
                QStringLiteral("The record store refused write-ahead logging"));
        if (!pragma.exec(QStringLiteral("PRAGMA user_version")) || !pragma.next())
            fail(QStringLiteral("Cannot read the record store version"), pragma.lastError());
        const int version = pragma.value(0).toInt();
        pragma.finish();
        if (version > schemaVersion)
            throw RecordStoreFailure(
                QStringLiteral("The record store was written by a newer version of Tarvex"));
        if (version < schemaVersion)
            createSchema();
    } catch (...) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
}

LessonRecordDatabase::~LessonRecordDatabase()
{
    // Another connection that stays open keeps SQLite from emptying the log as this one closes.
    if (m_db.isOpen())
        truncateLog();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void LessonRecordDatabase::truncateLog()
{
    // The log keeps every page a write replaced, deleted text included, until its frames are
    // copied back into the file (where secure deletion has zeroed that text) and the log is
    // emptied. A reader on another connection can hold the copy back; it is tried again after the
    // next write that drops text, and on close.
    QSqlQuery checkpoint(m_db);
    const bool done = checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) &&
                      checkpoint.next() && checkpoint.value(0).toInt() == 0;
    checkpoint.finish();
    if (!done)
        qWarning("The record store's log could not be emptied yet: %s",
                 qPrintable(checkpoint.lastError().text()));
}

namespace {

// A record's row here, when there is one, holds the joined text of its captions as they are now:
// every write of a caption replaces or drops it in the same transaction. A record without a row
// is searched through its captions.
const QString searchTextTable = QStringLiteral(
    "CREATE TABLE StoredSearchText ("
    " record INTEGER PRIMARY KEY REFERENCES StoredLessonRecord(rowid) ON DELETE CASCADE,"
    " text BLOB NOT NULL)");

} // namespace

void LessonRecordDatabase::createSchema()
{
    // The version check and the creation happen under one write lock, so two processes opening
    // a new file at once cannot both create the tables.
    WriteTransaction transaction(m_db);
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        fail(QStringLiteral("Cannot read the record store version"), query.lastError());
    const int version = query.value(0).toInt();
    query.finish();
    if (version == schemaVersion) {
        transaction.commit();
        return;
    }
    if (version == 10000 || version == 10100) {
        // A search text exists for every record with captions, including one still recording
        // (its next save drops it again). A 1.1.0 file's texts are written again as UTF-16.
        const QStringList statements = {
            version == 10000 ? searchTextTable : QStringLiteral("DELETE FROM StoredSearchText"),
            QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion),
        };
        for (const QString &statement : statements) {
            if (!query.exec(statement))
                fail(QStringLiteral("Cannot upgrade the record store"), query.lastError());
        }
        QSqlQuery records = prepared(
            m_db,
            QStringLiteral("SELECT DISTINCT record FROM StoredCaption WHERE record IS NOT NULL"));
        run(records, "Cannot upgrade the record store");
        writeSearchTexts(records);
        transaction.commit();
        return;
    }
    if (version != 0)
        throw RecordStoreFailure(QStringLiteral("The record store has an unknown schema version"));
    const QStringList statements = {
        QStringLiteral("CREATE TABLE StoredLessonRecord ("
                       " rowid INTEGER PRIMARY KEY,"
                       " id TEXT NOT NULL UNIQUE,"
                       " title TEXT NOT NULL,"
                       " startedAt REAL NOT NULL,"
                       " endedAt REAL,"
                       // NULL stands for NaN, which SQLite cannot keep as a number.
                       " duration REAL,"
                       " input TEXT NOT NULL,"
                       " microphone TEXT,"
                       " sourceLanguage TEXT NOT NULL,"
                       " targetLanguage TEXT NOT NULL,"
                       " status TEXT NOT NULL,"
                       " ownerUserID TEXT,"
                       " courseId TEXT,"
                       " courseNameSnapshot TEXT)"),
        QStringLiteral("CREATE TABLE StoredCaption ("
                       " rowid INTEGER PRIMARY KEY,"
                       " segmentID TEXT NOT NULL,"
                       " \"order\" INTEGER NOT NULL,"
                       " timestamp REAL,"
                       " source TEXT NOT NULL,"
                       " translation TEXT NOT NULL,"
                       " sourceRevision INTEGER NOT NULL,"
                       " translationRevision INTEGER NOT NULL,"
                       " translationConfirmed INTEGER NOT NULL,"
                       " paragraphJSON TEXT,"
                       " record INTEGER REFERENCES StoredLessonRecord(rowid) ON DELETE CASCADE)"),
        QStringLiteral("CREATE INDEX StoredCaptionByRecord ON StoredCaption(record)"),
        QStringLiteral("CREATE INDEX StoredLessonRecordByStart ON StoredLessonRecord(startedAt)"),
        QStringLiteral("CREATE TABLE StoredCloudRecordState ("
                       " rowid INTEGER PRIMARY KEY,"
                       " ownerUserID TEXT NOT NULL UNIQUE,"
                       " stateJSON BLOB NOT NULL)"),
        searchTextTable,
        QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion),
    };
    for (const QString &statement : statements) {
        if (!query.exec(statement))
            fail(QStringLiteral("Cannot create the record store"), query.lastError());
    }
    transaction.commit();
}

void LessonRecordDatabase::recoverInterrupted()
{
    m_lastSaved.reset();
    WriteTransaction transaction(m_db);
    // A lesson saved while recording has no search text: it gets one as it stops recording.
    QSqlQuery recording =
        prepared(m_db, QStringLiteral("SELECT rowid FROM StoredLessonRecord WHERE status = ?"));
    recording.addBindValue(storedString(LessonRecordStatus::recording));
    run(recording, "Cannot index interrupted records");
    writeSearchTexts(recording);
    QSqlQuery query = prepared(
        m_db, QStringLiteral(
                  "UPDATE StoredLessonRecord SET status = ?, endedAt = NULL WHERE status = ?"));
    query.addBindValue(storedString(LessonRecordStatus::interrupted));
    query.addBindValue(storedString(LessonRecordStatus::recording));
    run(query, "Cannot recover interrupted records");
    transaction.commit();
}

std::optional<StoredLessonRecord> LessonRecordDatabase::entity(const QUuid &id)
{
    QSqlQuery query =
        prepared(m_db, QStringLiteral("SELECT ") + recordColumns +
                           QStringLiteral(" FROM StoredLessonRecord WHERE id = ? LIMIT 1"));
    query.addBindValue(UuidText::upper(id));
    run(query, "Cannot look up a record");
    if (!query.next())
        return std::nullopt;
    return readRecord(query);
}

std::optional<StoredCloudRecordState> LessonRecordDatabase::cloudEntity(const QString &owner)
{
    QSqlQuery query =
        prepared(m_db, QStringLiteral("SELECT rowid, ownerUserID, stateJSON FROM "
                                      "StoredCloudRecordState WHERE ownerUserID = ? LIMIT 1"));
    query.addBindValue(text(owner));
    run(query, "Cannot look up a cloud state");
    if (!query.next())
        return std::nullopt;
    StoredCloudRecordState row(query.value(1).toString(), query.value(2).toByteArray());
    row.rowID = query.value(0).toLongLong();
    return row;
}

StoredCaption LessonRecordDatabase::caption(qint64 rowID)
{
    QSqlQuery query = prepared(m_db, QStringLiteral("SELECT ") + captionColumns +
                                         QStringLiteral(" FROM StoredCaption WHERE rowid = ?"));
    query.addBindValue(rowID);
    run(query, "Cannot read a caption");
    if (!query.next())
        throw RecordStoreFailure(QStringLiteral("A caption vanished while it was saved"));
    return readCaption(query);
}

QList<StoredCaption> LessonRecordDatabase::captions(qint64 recordRowID)
{
    // Row order is insertion order: the order in which the record's captions were added.
    QSqlQuery query =
        prepared(m_db, QStringLiteral("SELECT ") + captionColumns +
                           QStringLiteral(" FROM StoredCaption WHERE record = ? ORDER BY rowid"));
    query.addBindValue(recordRowID);
    run(query, "Cannot read a record's captions");
    QList<StoredCaption> result;
    while (query.next())
        result.append(readCaption(query));
    return result;
}

CloudRecordState LessonRecordDatabase::cloudState(const QString &owner)
{
    const std::optional<StoredCloudRecordState> row = cloudEntity(owner);
    if (!row)
        return CloudRecordState();
    try {
        return CloudRecordState::fromStored(row->stateJSON);
    } catch (const StrictJsonError &) {
        // Discarded below: a state that never reads again would refuse every synchronisation,
        // every cloud change and every deletion of a bound record of this owner for good.
    } catch (const LessonRecordStoreError &) {
        // The same: a cached copy or a pending upload that no longer forms a record.
    }
    discardCloudState(*row);
    throw LessonRecordStoreError(LessonRecordStoreError::damagedCloudState);
}

void LessonRecordDatabase::discardCloudState(const StoredCloudRecordState &row)
{
    // Nothing can read it back, and it may hold the frozen copies of pending uploads: it goes
    // like any deleted text, and the owner starts from a fresh state.
    WriteTransaction transaction(m_db);
    // Only the bytes that did not read: another connection may have written a sound state since.
    QSqlQuery query = prepared(
        m_db,
        QStringLiteral(
            "DELETE FROM StoredCloudRecordState WHERE rowid = ? AND CAST(stateJSON AS BLOB) = ?"));
    query.addBindValue(row.rowID);
    query.addBindValue(row.stateJSON);
    run(query, "Cannot remove a damaged cloud state");
    transaction.commit();
    query.finish();
    truncateLog();
}

void LessonRecordDatabase::saveCloudState(const CloudRecordState &state, const QString &owner)
{
    const QByteArray json = state.toStored();
    WriteTransaction transaction(m_db);
    const std::optional<StoredCloudRecordState> row = cloudEntity(owner);
    QSqlQuery query(m_db);
    if (row) {
        query = prepared(
            m_db,
            QStringLiteral("UPDATE StoredCloudRecordState SET stateJSON = ? WHERE rowid = ?"));
        query.addBindValue(json);
        query.addBindValue(row->rowID);
    } else {
        const StoredCloudRecordState fresh(owner, json);
        query = prepared(
            m_db, QStringLiteral(
                      "INSERT INTO StoredCloudRecordState (ownerUserID, stateJSON) VALUES (?, ?)"));
        query.addBindValue(text(fresh.ownerUserID));
        query.addBindValue(fresh.stateJSON);
    }
    run(query, "Cannot write a cloud state");
    transaction.commit();
    // The state replaced may have held captions that are gone now: a dropped download, the
    // frozen copy of an upload that ended.
    query.finish();
    truncateLog();
}

void LessonRecordDatabase::insert(StoredLessonRecord &row)
{
    QSqlQuery query = prepared(
        m_db,
        QStringLiteral(
            "INSERT INTO StoredLessonRecord (id, title, startedAt, endedAt, duration, input, "
            "microphone,"
            " sourceLanguage, targetLanguage, status, ownerUserID, courseId, courseNameSnapshot)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(UuidText::upper(row.id));
    query.addBindValue(text(row.title));
    query.addBindValue(row.startedAt.secondsSince2001);
    query.addBindValue(optionalDate(row.endedAt));
    query.addBindValue(number(row.duration));
    query.addBindValue(text(row.input));
    query.addBindValue(optionalText(row.microphone));
    query.addBindValue(text(row.sourceLanguage));
    query.addBindValue(text(row.targetLanguage));
    query.addBindValue(text(row.status));
    query.addBindValue(optionalText(row.ownerUserID));
    query.addBindValue(optionalText(row.courseId));
    query.addBindValue(optionalText(row.courseNameSnapshot));
    run(query, "Cannot insert a record");
    row.rowID = query.lastInsertId().toLongLong();
}

void LessonRecordDatabase::insert(StoredCaption &caption, qint64 recordRowID)
{
    QSqlQuery query =
        prepared(m_db, QStringLiteral("INSERT INTO StoredCaption (segmentID, \"order\", timestamp, "
                                      "source, translation, sourceRevision,"
                                      " translationRevision, translationConfirmed, paragraphJSON, "
                                      "record) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(text(caption.segmentID));
    query.addBindValue(caption.order);
    bindMergedFields(query, caption);
    query.addBindValue(recordRowID);
    run(query, "Cannot insert a caption");
    caption.rowID = query.lastInsertId().toLongLong();
}

void LessonRecordDatabase::update(const StoredCaption &caption)
{
    QSqlQuery query =
        prepared(m_db, QStringLiteral("UPDATE StoredCaption SET timestamp = ?, source = ?, "
                                      "translation = ?, sourceRevision = ?,"
                                      " translationRevision = ?, translationConfirmed = ?, "
                                      "paragraphJSON = ? WHERE rowid = ?"));
    bindMergedFields(query, caption);
    query.addBindValue(caption.rowID);
    run(query, "Cannot update a caption");
}

void LessonRecordDatabase::writeSearchText(qint64 recordRowID)
{
    QSqlQuery captions = prepared(
        m_db, QStringLiteral("SELECT source, translation FROM StoredCaption WHERE record = ?"));
    captions.setForwardOnly(true);
    captions.addBindValue(recordRowID);
    run(captions, "Cannot index a record's captions");
    QString joined;
    bool any = false;
    while (captions.next()) {
        if (any)
            joined += captionJoint;
        joined += captions.value(0).toString() + captionJoint + captions.value(1).toString();
        any = true;
    }
    captions.finish();
    // A record without captions gets no row.
    if (!any) {
        dropSearchText(recordRowID);
        return;
    }
    QSqlQuery query = prepared(
        m_db,
        QStringLiteral("INSERT OR REPLACE INTO StoredSearchText (record, text) VALUES (?, ?)"));
    query.addBindValue(recordRowID);
    query.addBindValue(searchTextBytes(joined));
    run(query, "Cannot index a record's captions");
}

void LessonRecordDatabase::writeSearchTexts(QSqlQuery &records)
{
    QList<qint64> rowIDs;
    while (records.next())
        rowIDs.append(records.value(0).toLongLong());
    records.finish();
    for (const qint64 rowID : std::as_const(rowIDs))
        writeSearchText(rowID);
}

void LessonRecordDatabase::dropSearchText(qint64 recordRowID)
{
    QSqlQuery query =
        prepared(m_db, QStringLiteral("DELETE FROM StoredSearchText WHERE record = ?"));
    query.addBindValue(recordRowID);
    run(query, "Cannot drop a record's search text");
}

bool LessonRecordDatabase::hasSearchText(qint64 recordRowID)
{
    QSqlQuery query =
        prepared(m_db, QStringLiteral("SELECT 1 FROM StoredSearchText WHERE record = ?"));
    query.addBindValue(recordRowID);
    run(query, "Cannot read a record's search text");
    return query.next();
}

qint64 LessonRecordDatabase::dataVersion()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        fail(QStringLiteral("Cannot read the record store's data version"), query.lastError());
    return query.value(0).toLongLong();
}

LessonRecordDatabase::SavedLesson LessonRecordDatabase::savedLesson(const LessonRecord &record,
                                                                    qint64 dataVersion)
{
    SavedLesson lesson;
    lesson.dataVersion = dataVersion;
    std::optional<StoredLessonRecord> found = entity(record.id);
    if (found) {
        lesson.row = std::move(*found);
        lesson.row.captions = captions(lesson.row.rowID);
    } else {
        lesson.row = StoredLessonRecord(record);
        insert(lesson.row);
    }
    // The first caption with a segment's id is the one it merges into, as a scan of the
    // captions in stored order would find it.
    const QList<StoredCaption> &stored = lesson.row.captions;
    for (qsizetype i = stored.size() - 1; i >= 0; --i)
        lesson.firstCaption[stored[i].segmentID] = i;
    lesson.settledBy.resize(stored.size());
    return lesson;
}

void LessonRecordDatabase::save(const LessonRecord &record)
{
    if (!record.configuration.saveText)
        throw LessonRecordStoreError(LessonRecordStoreError::invalidRecord);
    // Out of the cache while it is written: a save that fails must not leave its merge behind
    // for the next one, since the file rolls back.
    std::optional<SavedLesson> saved = std::exchange(m_lastSaved, std::nullopt);
    WriteTransaction transaction(m_db);
    const qint64 version = dataVersion();
    SavedLesson lesson = saved && saved->row.id == record.id && saved->dataVersion == version
                             ? std::move(*saved)
                             : savedLesson(record, version);
    StoredLessonRecord &row = lesson.row;
    if (row.ownerUserID != record.ownerUserID)
        throw LessonRecordStoreError(LessonRecordStoreError::invalidRecord);

    // Title, start, input, microphone, languages and owner are fixed once inserted; the title
    // changes only through rename().
    row.endedAt = record.endedAt;
    if (record.duration > row.duration) // false for a NaN on either side: the stored value stays
        row.duration = record.duration;
    row.status = storedString(record.status);
    row.courseId = record.courseId;
    row.courseNameSnapshot = record.courseNameSnapshot;
    QSqlQuery query = prepared(
        m_db,
        QStringLiteral(
            "UPDATE StoredLessonRecord SET endedAt = ?, duration = ?, status = ?, courseId = ?,"
            " courseNameSnapshot = ? WHERE rowid = ?"));
    query.addBindValue(optionalDate(row.endedAt));
    query.addBindValue(number(row.duration));
    query.addBindValue(text(row.status));
    query.addBindValue(optionalText(row.courseId));
    query.addBindValue(optionalText(row.courseNameSnapshot));
    query.addBindValue(row.rowID);
    run(query, "Cannot update a record");

    QList<qsizetype> written;
    for (const CaptionSegment &segment : record.segments) {
        if (!segment.sourceConfirmed && !segment.translationConfirmed)
            continue;
        const auto found = lesson.firstCaption.constFind(segment.id);
        if (found == lesson.firstCaption.constEnd()) {
            StoredCaption caption(segment);
            insert(caption, row.rowID);
            lesson.firstCaption.insert(caption.segmentID, row.captions.size());
            written.append(row.captions.size());
            row.captions.append(std::move(caption));
            lesson.settledBy.append(std::nullopt);
            continue;
        }
        // A snapshot repeats every caption it already sent; most come unchanged, and merging
        // one that is known to change nothing is skipped.
        std::optional<CaptionSegment> &settled = lesson.settledBy[*found];
        if (settled == segment)
            continue;
        StoredCaption &caption = row.captions[*found];
        const StoredCaption before = caption;
        caption.merge(segment);
        if (caption == before) {
            settled = segment;
        } else {
            update(caption);
            written.append(*found);
            // Whether a second merge of the same segment changes it again is left to the next
            // save to find out.
            settled.reset();
        }
    }

    // The joined text a search reads follows the captions. A recording lesson's captions change
    // with almost every save, and joining all of them each time would make a save's cost grow
    // with the lesson: its text is dropped instead, and written once it stops recording.
    if (record.status == LessonRecordStatus::recording) {
        if (!written.isEmpty())
            dropSearchText(row.rowID);
    } else if (!written.isEmpty() || !hasSearchText(row.rowID)) {
        writeSearchText(row.rowID);
    }

    // The file may keep a text other than the one bound (text that is not well-formed UTF-16
    // does not survive the round trip); the next save then reads the lesson back, so that its
    // merges start from what the file keeps.
    const bool kept = std::all_of(written.cbegin(), written.cend(), [&](qsizetype index) {
        return caption(row.captions[index].rowID) == row.captions[index];
    });
    transaction.commit();
    if (kept)
        m_lastSaved = std::move(lesson);
}

QList<LessonRecord> LessonRecordDatabase::records(const QString &queryText)
{
    QSqlQuery query = prepared(
        m_db, QStringLiteral("SELECT ") + recordColumns +
                  QStringLiteral(" FROM StoredLessonRecord ORDER BY startedAt DESC, rowid"));
    run(query, "Cannot list records");
    QList<StoredLessonRecord> rows;
    QHash<qint64, qsizetype> byRowID;
    while (query.next()) {
        byRowID.insert(query.value(0).toLongLong(), rows.size());
        rows.append(readRecord(query));
    }
    QSqlQuery captionQuery =
        prepared(m_db, QStringLiteral("SELECT record, ") + captionColumns +
                           QStringLiteral(" FROM StoredCaption ORDER BY rowid"));
    run(captionQuery, "Cannot read captions");
    while (captionQuery.next()) {
        const auto owner = byRowID.constFind(captionQuery.value(0).toLongLong());
        if (owner != byRowID.constEnd())
            rows[*owner].captions.append(readCaption(captionQuery, 1));
    }

    QList<LessonRecord> result;
    result.reserve(rows.size());
    for (const StoredLessonRecord &row : rows) {
        LessonRecord value = row.value();
        if (value.matches(queryText))
            result.append(std::move(value));
    }
    return result;
}

QList<LessonRecordSummary>
LessonRecordDatabase::summaries(const QString &queryText,
                                const std::function<bool(const LessonRecord &)> &listed)
{
    QSqlQuery query = prepared(
        m_db, QStringLiteral("SELECT ") + recordColumns +
                  QStringLiteral(", EXISTS (SELECT 1 FROM StoredCaption"
                                 " WHERE StoredCaption.record = StoredLessonRecord.rowid)"
                                 " FROM StoredLessonRecord ORDER BY startedAt DESC, rowid"));
    query.setForwardOnly(true);
    run(query, "Cannot list records");
    const QString trimmed = queryText.trimmed();
    QList<LessonRecordSummary> rows;
    QList<qint64> rowIDs;
    while (query.next()) {
        LessonRecordSummary row;
        row.record = readRecord(query).value();
        if (listed && !listed(row.record))
            continue;
        row.hasCaptions = query.value(recordColumnCount).toBool();
        rows.append(std::move(row));
        rowIDs.append(query.value(0).toLongLong());
    }
    query.finish();
    if (trimmed.isEmpty())
        return rows;

    // One search over all of a record's texts joined is far cheaper than one search per
    // caption. The joined texts are read as they are stored, UTF-16.
    const TextSearch::Query search(trimmed);
    QList<bool> matched(rows.size(), false);
    QList<bool> searched(rows.size(), false);
    for (qsizetype index = 0; index < rows.size(); ++index) {
        matched[index] = search.isContainedIn(rows[index].record.title);
        searched[index] = matched[index] || !rows[index].hasCaptions;
    }
    if (!trimmed.contains(captionJoint)) {
        // Read one by one, so that no text is read for a record whose title matched.
        QSqlQuery textQuery =
            prepared(m_db, QStringLiteral("SELECT text FROM StoredSearchText WHERE record = ?"));
        textQuery.setForwardOnly(true);
        for (qsizetype index = 0; index < rows.size(); ++index) {
            if (searched[index])
                continue;
            textQuery.addBindValue(rowIDs[index]);
            run(textQuery, "Cannot read captions");
            if (textQuery.next()) {
                const QByteArray bytes = textQuery.value(0).toByteArray();
                if (const std::optional<QStringView> texts = searchText(bytes)) {
                    matched[index] = search.isContainedInJoined(*texts);
                    searched[index] = true;
                }
            }
            textQuery.finish();
        }
    }

    // The rest are read caption by caption: a lesson still recording, a stored text that is not
    // UTF-16, or a query that holds the joint.
    QSqlQuery captionQuery = prepared(
        m_db, QStringLiteral("SELECT source, translation FROM StoredCaption WHERE record = ?"));
    captionQuery.setForwardOnly(true);
    QList<LessonRecordSummary> found;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        bool matches = matched[index];
        if (!searched[index]) {
            captionQuery.addBindValue(rowIDs[index]);
            run(captionQuery, "Cannot read captions");
            while (!matches && captionQuery.next()) {
                for (int column = 0; column < 2 && !matches; ++column)
                    matches = search.isContainedIn(captionQuery.value(column).toString());
            }
            captionQuery.finish();
        }
        if (matches)
            found.append(std::move(rows[index]));
    }
    return found;
}

std::optional<LessonRecord> LessonRecordDatabase::record(const QUuid &id)
{
    std::optional<StoredLessonRecord> row = entity(id);
    if (!row)
        return std::nullopt;
    row->captions = captions(row->rowID);
    return row->value();
}

void LessonRecordDatabase::rename(const QUuid &id, const QString &title)
{
    const QString trimmed = UnicodeProperties::trimmedWhitespaceAndNewlines(title);
    if (trimmed.isEmpty() || Graphemes::count(trimmed) > 200)
        throw LessonRecordStoreError(LessonRecordStoreError::invalidTitle);
    m_lastSaved.reset();
    WriteTransaction transaction(m_db);
    const std::optional<StoredLessonRecord> row = entity(id);
    if (!row)
        throw LessonRecordStoreError(LessonRecordStoreError::notFound);
    QSqlQuery query =
        prepared(m_db, QStringLiteral("UPDATE StoredLessonRecord SET title = ? WHERE rowid = ?"));
    query.addBindValue(text(trimmed));
    query.addBindValue(row->rowID);
    run(query, "Cannot rename a record");
    transaction.commit();
}

void LessonRecordDatabase::remove(const QUuid &id)
{
    m_lastSaved.reset();
    WriteTransaction transaction(m_db);
    const std::optional<StoredLessonRecord> row = entity(id);
    if (!row)
        throw LessonRecordStoreError(LessonRecordStoreError::notFound);
    // The captions go with the record through the foreign key's ON DELETE CASCADE.
    QSqlQuery query =
        prepared(m_db, QStringLiteral("DELETE FROM StoredLessonRecord WHERE rowid = ?"));
    query.addBindValue(row->rowID);
    run(query, "Cannot delete a record");
    transaction.commit();
    query.finish();
    truncateLog();
}

} // namespace tarvex
