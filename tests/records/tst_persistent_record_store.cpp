#include "RecordTestSupport.h"

#include "support/CaptionStep.h"

#include "cloud/CloudRecordState.h"
#include "lesson/CaptionMerger.h"
#include "lesson/LessonRecordStoreError.h"
#include "records/PersistentLessonRecordStore.h"
#include "records/RecordStoreFailure.h"
#include "support/StrictJson.h"
#include "support/TextSearch.h"
#include "support/UuidText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace tarvex;

namespace {

// Runs a query against the store file through a connection of its own, as another reader would.
QVariant scalar(const QString &file, const QString &sql)
{
    const QString name = QUuid::createUuid().toString();
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                result = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Every row of a table of the store file, in stored order, with every column.
QList<QVariantList> rows(const QString &file, const QString &table)
{
    const QString name = QUuid::createUuid().toString();
    QList<QVariantList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
            while (query.next()) {
                QVariantList row;
                for (int column = 0; column < query.record().count(); ++column)
                    row.append(query.value(column));
                rows.append(row);
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The names of the files in `folder` whose raw bytes hold `text`, as UTF-8 or as UTF-16.
QStringList filesHolding(const QString &folder, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QStringList holding;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("unreadable: ") + name};
        const QByteArray bytes = file.readAll();
        if (bytes.contains(utf8) || bytes.contains(utf16))
            holding.append(name);
    }
    return holding;
}

// The snapshots of a lesson whose captions arrive, are extended, revised with stale or rewritten
// text, confirmed, re-timed, left out of some snapshots, repeated within one and reordered, as
// late or reordered deliveries make them. Fixed by the seed.
QList<LessonRecord> revisedSnapshots()
{
    QRandomGenerator random(20240917);
    const LessonRecord record = lessonRecord();
    QList<CaptionSegment> latest;
    QList<LessonRecord> snapshots;
    for (int step = 0; step < 60; ++step) {
        if (step % 3 == 0) {
            const auto index = qint64(latest.size());
            CaptionSegment segment = confirmedSegment(QStringLiteral("s%1").arg(index), index,
                                                      QStringLiteral("Caption %1").arg(index));
            // Not confirmed on either side yet: not stored until it is.
            segment.sourceConfirmed = random.bounded(4) != 0;
            latest.append(segment);
        }
        for (int change = 0; change < 3; ++change) {
            CaptionSegment &segment = latest[random.bounded(qsizetype(latest.size()))];
            const auto ms = [&random] { return double(random.bounded(600000)); };
            switch (random.bounded(8)) {
            case 0:
                segment.source += QStringLiteral(" and more");
                segment.sourceConfirmedPrefix = segment.source;
                segment.sourceConfirmed = true;
                segment.sourceRevision += random.bounded(3) == 0 ? 0 : 1;
                break;
            case 1:
                segment.source = QStringLiteral("Rewritten %1").arg(step);
                segment.sourceConfirmedPrefix = segment.source;
                segment.sourceRevision += random.bounded(2);
                break;
            case 2:
                segment.translation += QStringLiteral("译");
                segment.translationConfirmed = true;
                segment.translationConfirmedPrefix = segment.translation;
                segment.translationRevision = random.bounded(4);
                break;
            case 3:
                segment.translation = QStringLiteral("临时");
                segment.translationConfirmed = false;
                segment.translationConfirmedPrefix.reset();
                break;
            case 4: {
                CaptionParagraphMetadata paragraph;
                if (random.bounded(2) == 0)
                    paragraph.sourceAudioStartMs = ms();
                segment.paragraph = paragraph;
                segment.timestamp =
                    random.bounded(8) == 0 ? std::numeric_limits<double>::quiet_NaN() : ms() / 1000;
                break;
            }
            case 5: {
                CaptionPairMetadata pair;
                if (random.bounded(2) == 0)
                    pair.sourceAudioStartMs = ms();
                // A bound that is not finite does not encode, and the metadata is not kept.
                if (random.bounded(3) == 0)
                    pair.sourceAudioEndMs =
                        random.bounded(4) == 0 ? std::numeric_limits<double>::infinity() : ms();
                pair.closed = random.bounded(2) == 0;
                segment.pair = pair;
                segment.timestamp = ms() / 1000;
                break;
            }
            case 6:
                segment.receivedAt = Date{760000000.0 + step};
                break;
            default:
                segment.pair.reset();
                segment.paragraph.reset();
                break;
            }
        }

        // Text that is not well-formed UTF-16 does not come back from the file as it was bound;
        // the extension that follows is judged against what the file keeps.
        const bool surrogate = step == 10 || step == 11;
        if (surrogate) {
            CaptionSegment &first = latest.first();
            first.source += step == 10 ? QString(QChar(0xD83D)) : QStringLiteral(" more");
            first.sourceConfirmedPrefix = first.source;
            first.sourceConfirmed = true;
            ++first.sourceRevision;
        }

        LessonRecord snapshot = record;
        snapshot.duration = double(step - random.bounded(5));
        for (const CaptionSegment &segment : std::as_const(latest)) {
            if (random.bounded(8) == 0 && !surrogate)
                continue;
            snapshot.segments.append(segment);
            if (random.bounded(12) == 0) {
                CaptionSegment repeated = segment;
                repeated.source += QStringLiteral(" again");
                repeated.sourceConfirmedPrefix = repeated.source;
                ++repeated.sourceRevision;
                snapshot.segments.append(repeated);
            }
        }
        if (step % 4 == 3) {
            std::shuffle(snapshot.segments.begin(), snapshot.segments.end(), random);
            for (qsizetype i = 0; i < snapshot.segments.size(); ++i)
                snapshot.segments[i].order = i;
        }
        snapshots.append(snapshot);
    }
    return snapshots;
}

template <class Operation>
std::optional<LessonRecordStoreError> storeError(Operation operation)
{
    try {
        operation();
    } catch (const LessonRecordStoreError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

class PersistentRecordStoreTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PersistentLessonRecordStore> m_store;

    QString file() const { return m_dir.filePath(QStringLiteral("ClassroomRecords.store")); }
    PersistentLessonRecordStore &store() { return *m_store; }
    LessonRecord stored(const QUuid &id)
    {
        const std::optional<LessonRecord> record = awaitTask(store().record(id));
        if (!record)
            throw std::logic_error("record missing");
        return *record;
    }
    void reopen()
    {
        m_store.reset();
        m_store = std::make_unique<PersistentLessonRecordStore>(file());
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(file());
        m_store = std::make_unique<PersistentLessonRecordStore>(file());
    }
    void cleanup() { m_store.reset(); }

    void nothingTouchesTheDiskBeforeTheFirstOperation()
    {
        QVERIFY(!QFile::exists(file()));
        awaitTask(store().records(QString()));
        QVERIFY(QFile::exists(file()));
        QCOMPARE(scalar(file(), QStringLiteral("PRAGMA journal_mode")).toString(),
                 QStringLiteral("wal"));
    }

    void savingTheSameSnapshotTwiceStoresItOnce()
    {
        LessonRecord record = lessonRecord();
        record.segments = {confirmedSegment(QStringLiteral("a"), 0, QStringLiteral("Hello"),
                                            QStringLiteral("你好")),
                           confirmedSegment(QStringLiteral("b"), 1, QStringLiteral("World"))};
        awaitTask(store().save(record));
        const LessonRecord once = stored(record.id);
        awaitTask(store().save(record));
        QCOMPARE(stored(record.id), once);
        QCOMPARE(scalar(file(), QStringLiteral("SELECT count(*) FROM StoredCaption")).toInt(), 2);
        QCOMPARE(once.segments.size(), 2);
        QCOMPARE(once.segments[0].translation, QStringLiteral("你好"));
        QVERIFY(once.segments[1].sourceConfirmed);
        QVERIFY(!once.segments[1].translationConfirmed);
    }

    void mergesACaptionThatArrivesAgain_data()
    {
        QTest::addColumn<CaptionSegment>("first");
        QTest::addColumn<CaptionSegment>("again");
        QTest::addColumn<QString>("source");
        QTest::addColumn<qint64>("sourceRevision");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<qint64>("translationRevision");

        const QString id = QStringLiteral("c");
        CaptionSegment sourceOnly = confirmedSegment(id, 0, QStringLiteral("Good"), {}, 1);
        QTest::newRow("an extension with a higher revision is applied")
            << sourceOnly << confirmedSegment(id, 0, QStringLiteral("Good morning"), {}, 2)
            << QStringLiteral("Good morning") << qint64(2) << QString() << qint64(-1);
        QTest::newRow("an extension with the same revision is not")
            << sourceOnly << confirmedSegment(id, 0, QStringLiteral("Good morning"), {}, 1)
            << QStringLiteral("Good") << qint64(1) << QString() << qint64(-1);
        QTest::newRow("a rewrite is never applied")
            << sourceOnly << confirmedSegment(id, 0, QStringLiteral("Hood"), {}, 9)
            << QStringLiteral("Good") << qint64(1) << QString() << qint64(-1);
        CaptionSegment unconfirmedPrefix =
            confirmedSegment(id, 0, QStringLiteral("Good day"), {}, 5);
        unconfirmedPrefix.sourceConfirmedPrefix = QStringLiteral("Good");
        QTest::newRow("text beyond the confirmed prefix is not applied")
            << sourceOnly << unconfirmedPrefix << QStringLiteral("Good") << qint64(1) << QString()
            << qint64(-1);

        CaptionSegment withTranslation =
            confirmedSegment(id, 0, QStringLiteral("Good"), QStringLiteral("好"), 3);
        withTranslation.translationRevision = 0;
        QTest::newRow("the first translation confirmation wins whatever its revision")
            << sourceOnly << withTranslation << QStringLiteral("Good") << qint64(3)
            << QStringLiteral("好") << qint64(0);
        CaptionSegment confirmed =
            confirmedSegment(id, 0, QStringLiteral("Good"), QStringLiteral("好"), 1);
        QTest::newRow("a confirmed translation is only extended")
            << confirmed << confirmedSegment(id, 0, QStringLiteral("Good"), QStringLiteral("坏"), 7)
            << QStringLiteral("Good") << qint64(7) << QStringLiteral("好") << qint64(1);
        QTest::newRow("a confirmed translation takes an extension with a higher revision")
            << confirmed
            << confirmedSegment(id, 0, QStringLiteral("Good"), QStringLiteral("好的"), 2)
            << QStringLiteral("Good") << qint64(2) << QStringLiteral("好的") << qint64(2);

        CaptionSegment provisional = sourceOnly;
        provisional.translation = QStringLiteral("临时");
        provisional.translationRevision = 4;
        QTest::newRow("a provisional translation is never stored")
            << provisional << provisional << QStringLiteral("Good") << qint64(1) << QString()
            << qint64(-1);
    }

    void mergesACaptionThatArrivesAgain()
    {
        QFETCH(CaptionSegment, first);
        QFETCH(CaptionSegment, again);
        LessonRecord record = lessonRecord();
        record.segments = {first};
        awaitTask(store().save(record));
        record.segments = {again};
        awaitTask(store().save(record));

        const LessonRecord result = stored(record.id);
        QCOMPARE(result.segments.size(), 1);
        const CaptionSegment &segment = result.segments.first();
        QTEST(segment.source, "source");
        QTEST(segment.sourceRevision, "sourceRevision");
        QTEST(segment.translation, "translation");
        QTEST(segment.translationRevision, "translationRevision");
        QCOMPARE(segment.translationConfirmed, segment.translationRevision >= 0);
    }

    // A save writes only the captions that change; what it stores must be exactly what a save
    // that reads the whole lesson back and merges every caption stores. The reference store is
    // opened afresh for every save, so it always reads the file. Two stores taking turns on one
    // file must each notice the other's writes.
    void incrementalSavesStoreWhatFullSavesStore_data()
    {
        QTest::addColumn<int>("writers");
        QTest::newRow("one store saves every snapshot") << 1;
        QTest::newRow("two stores take turns on one file") << 2;
    }

    void incrementalSavesStoreWhatFullSavesStore()
    {
        QFETCH(int, writers);
        m_store.reset();
        const QString reference = m_dir.filePath(QStringLiteral("Reference.store"));
        QFile::remove(reference);
        std::vector<std::unique_ptr<PersistentLessonRecordStore>> stores;
        for (int i = 0; i < writers; ++i)
            stores.push_back(std::make_unique<PersistentLessonRecordStore>(file()));

        const QList<LessonRecord> snapshots = revisedSnapshots();
        for (qsizetype i = 0; i < snapshots.size(); ++i) {
            awaitTask(stores[std::size_t(i) % stores.size()]->save(snapshots[i]));
            PersistentLessonRecordStore fresh(reference);
            awaitTask(fresh.save(snapshots[i]));
        }
        stores.clear();

        const QString captions = QStringLiteral("StoredCaption");
        QVERIFY(rows(file(), captions).size() > 15);
        QCOMPARE(rows(file(), captions), rows(reference, captions));
        const QString records = QStringLiteral("StoredLessonRecord");
        QCOMPARE(rows(file(), records), rows(reference, records));
    }

    // A running lesson saves only the captions whose final text changed since its last stored
    // save. Over every sequence of replies, the file must hold, row for row, what saving the
    // whole record each time holds; a save that fails is missing from both, and every failure
    // scripted befalls the next save, as a store's would.
    void changedCaptionsStoreWhatWholeRecordsStore_data() { CaptionStep::addSequenceRows(); }

    void changedCaptionsStoreWhatWholeRecordsStore()
    {
        QFETCH(QString, sequence);
        const QString whole = m_dir.filePath(QStringLiteral("Whole.store"));
        QFile::remove(whole);
        PersistentLessonRecordStore wholeStore(whole);
        CaptionMerger merger;
        LessonRecord record = lessonRecord();
        int failing = 0;
        const auto sameFiles = [&] {
            for (const QString &table :
                 {QStringLiteral("StoredLessonRecord"), QStringLiteral("StoredCaption"),
                  QStringLiteral("StoredSearchText")}) {
                if (rows(file(), table) != rows(whole, table))
                    return false;
            }
            return true;
        };
        // Both ways save now, unless this save fails.
        const auto save = [&] {
            record.duration += 4;
            if (failing > 0) {
                --failing;
                return;
            }
            LessonRecord changes = record;
            changes.segments = merger.unsavedConfirmedSegments();
            const qint64 revision = merger.confirmedRevision();
            awaitTask(store().save(changes));
            merger.markConfirmedSaved(revision);
            LessonRecord everything = record;
            everything.segments = merger.confirmedSegments();
            awaitTask(wholeStore.save(everything));
            QVERIFY(sameFiles());
        };

        qint64 cursor = 0;
        for (const CaptionStep &step : CaptionStep::sequence(sequence)) {
            if (step.kind == CaptionStep::Kind::failSave) {
                ++failing;
            } else if (step.kind == CaptionStep::Kind::discard) {
                merger.discardProvisionalText();
            } else if (step.kind == CaptionStep::Kind::event) {
                const CaptionEvent event{QUuid(), QUuid(),      cursor++, step.text,
                                         QUuid(), std::nullopt, step.pair};
                // A lesson saves after every change that involves final text.
                if (merger.merge(event) == CaptionMerger::Result::mergedFinal)
                    save();
            }
        }
        record.status = LessonRecordStatus::completed;
        record.endedAt = record.startedAt.addingSeconds(record.duration);
        failing = 0;
        save();
        QVERIFY(!rows(file(), QStringLiteral("StoredCaption")).isEmpty());
        QVERIFY(sameFiles());
        const std::optional<LessonRecord> stored = awaitTask(wholeStore.record(record.id));
        QVERIFY(stored);
        QCOMPARE(this->stored(record.id), *stored);
    }

    // A save that fails half-way leaves the lesson as it was, and the next save merges into what
    // the file holds, not into what the failed save had merged in memory.
    void aFailedSaveChangesNothing()
    {
        LessonRecord record = lessonRecord();
        record.segments = {confirmedSegment(QStringLiteral("a"), 0, QStringLiteral("Good"), {}, 1)};
        awaitTask(store().save(record));
        scalar(file(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON StoredCaption WHEN "
                                      "NEW.segmentID = 'refused' BEGIN SELECT RAISE(ABORT, "
                                      "'refused'); END"));
        awaitTask(store().save(record));

        record.segments = {
            confirmedSegment(QStringLiteral("a"), 0, QStringLiteral("Good morning"), {}, 2),
            confirmedSegment(QStringLiteral("refused"), 1, QStringLiteral("Never stored"))};
        record.duration = 30;
        QVERIFY_THROWS_EXCEPTION(RecordStoreFailure, awaitTask(store().save(record)));
        LessonRecord result = stored(record.id);
        QCOMPARE(result.duration, 0.0);
        QCOMPARE(result.segments.size(), 1);
        QCOMPARE(result.segments.first().source, QStringLiteral("Good"));

        record.segments.removeLast();
        awaitTask(store().save(record));
        result = stored(record.id);
        QCOMPARE(result.duration, 30.0);
        QCOMPARE(result.segments.first().source, QStringLiteral("Good morning"));
    }

    void aCaptionIsStoredOnlyOnceOneSideIsConfirmed()
    {
        LessonRecord record = lessonRecord();
        CaptionSegment pending;
        pending.id = QStringLiteral("p");
        pending.source = QStringLiteral("Still talking");
        record.segments = {pending};
        awaitTask(store().save(record));
        QVERIFY(stored(record.id).segments.isEmpty());

        record.segments = {
            confirmedSegment(QStringLiteral("p"), 0, QStringLiteral("Still talking."), {}, 3)};
        awaitTask(store().save(record));
        QCOMPARE(stored(record.id).segments.first().source, QStringLiteral("Still talking."));
    }

    void aTimestampAnchoredInTheAudioWins()
    {
        LessonRecord record = lessonRecord();
        CaptionSegment segment = confirmedSegment(QStringLiteral("t"), 0, QStringLiteral("Hi"));
        segment.timestamp = 5;
        record.segments = {segment};
        awaitTask(store().save(record));

        auto saveWith = [&](double timestamp, std::optional<CaptionParagraphMetadata> paragraph,
                            std::optional<CaptionPairMetadata> pair) {
            CaptionSegment again = segment;
            again.timestamp = timestamp;
            again.paragraph = paragraph;
            again.pair = pair;
            record.segments = {again};
            awaitTask(store().save(record));
            return stored(record.id).segments.first().timestamp;
        };
        QCOMPARE(saveWith(9, std::nullopt, std::nullopt), 5.0);
        CaptionParagraphMetadata anchored;
        anchored.side = CaptionEventSide::source;
        anchored.sourceAudioStartMs = 4200;
        QCOMPARE(saveWith(4.2, anchored, std::nullopt), 4.2);
        CaptionPairMetadata pair;
        pair.sourceAudioStartMs = 4100;
        QCOMPARE(saveWith(4.1, std::nullopt, pair), 4.1);
        QCOMPARE(saveWith(3.0, std::nullopt, pair), 4.1);
        QCOMPARE(saveWith(2.0, std::nullopt, std::nullopt), 4.1);
    }

    void theDurationNeverDecreases()
    {
        LessonRecord record = lessonRecord();
        record.duration = 120;
        awaitTask(store().save(record));
        record.duration = 60;
        record.status = LessonRecordStatus::completed;
        record.endedAt = Date{record.startedAt.secondsSince2001 + 120};
        record.courseId = QStringLiteral("course-1");
        awaitTask(store().save(record));
        LessonRecord result = stored(record.id);
        QCOMPARE(result.duration, 120.0);
        QCOMPARE(result.status, LessonRecordStatus::completed);
        QCOMPARE(result.endedAt, record.endedAt);
        QCOMPARE(result.courseId, record.courseId);

        record.duration = std::numeric_limits<double>::quiet_NaN();
        awaitTask(store().save(record));
        QCOMPARE(stored(record.id).duration, 120.0);
        record.duration = 180;
        record.title = QStringLiteral("Not applied: titles change only by renaming");
        awaitTask(store().save(record));
        result = stored(record.id);
        QCOMPARE(result.duration, 180.0);
        QCOMPARE(result.title, QStringLiteral("Lesson"));
    }

    void refusesRecordsItMayNotStore_data()
    {
        QTest::addColumn<std::optional<QString>>("storedOwner");
        QTest::addColumn<std::optional<QString>>("newOwner");
        QTest::newRow("signed out, then owned")
            << std::optional<QString>() << std::optional<QString>(QStringLiteral("u1"));
        QTest::newRow("owned, then signed out")
            << std::optional<QString>(QStringLiteral("u1")) << std::optional<QString>();
        QTest::newRow("another owner") << std::optional<QString>(QStringLiteral("u1"))
                                       << std::optional<QString>(QStringLiteral("u2"));
    }

    void refusesRecordsItMayNotStore()
    {
        QFETCH(std::optional<QString>, storedOwner);
        QFETCH(std::optional<QString>, newOwner);
        LessonRecord record = lessonRecord(QStringLiteral("Lesson"), storedOwner);
        record.duration = 10;
        awaitTask(store().save(record));
        record.ownerUserID = newOwner;
        record.duration = 20;
        record.segments = {confirmedSegment(QStringLiteral("x"), 0, QStringLiteral("Hijack"))};
        QCOMPARE(storeError([&] { awaitTask(store().save(record)); }),
                 LessonRecordStoreError::invalidRecord);
        const LessonRecord result = stored(record.id);
        QCOMPARE(result.duration, 10.0);
        QCOMPARE(result.ownerUserID, storedOwner);
        QVERIFY(result.segments.isEmpty());

        LessonRecord secret = lessonRecord();
        secret.configuration.saveText = false;
        QCOMPARE(storeError([&] { awaitTask(store().save(secret)); }),
                 LessonRecordStoreError::invalidRecord);
        QVERIFY(!awaitTask(store().record(secret.id)));
    }

    void searchIgnoresCaseAndDiacritics_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("empty") << QString() << QStringList{"Newest", "Café lecture", "Oldest"};
        QTest::newRow("spaces and newlines")
            << QStringLiteral("  \n ") << QStringList{"Newest", "Café lecture", "Oldest"};
        QTest::newRow("title without accent")
            << QStringLiteral("CAFE") << QStringList{"Café lecture"};
        QTest::newRow("source with accent") << QStringLiteral("naïve") << QStringList{"Newest"};
        QTest::newRow("translation") << QStringLiteral(" 物理 ") << QStringList{"Oldest"};
        QTest::newRow("nothing") << QStringLiteral("chemistry") << QStringList{};
        // Each text is searched on its own: a source and a translation do not run together.
        QTest::newRow("across two texts") << QStringLiteral("physics物理") << QStringList{};
    }

    void searchIgnoresCaseAndDiacritics()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        LessonRecord oldest = lessonRecord(QStringLiteral("Oldest"), std::nullopt, 1000);
        oldest.segments = {confirmedSegment(QStringLiteral("o"), 0, QStringLiteral("Physics"),
                                            QStringLiteral("物理学"))};
        LessonRecord cafe = lessonRecord(QStringLiteral("Café lecture"), std::nullopt, 2000);
        LessonRecord newest = lessonRecord(QStringLiteral("Newest"), std::nullopt, 3000);
        newest.segments = {
            confirmedSegment(QStringLiteral("n"), 0, QStringLiteral("A NAIVE question"))};
        for (const LessonRecord &record : {cafe, oldest, newest})
            awaitTask(store().save(record));

        QStringList found;
        QList<LessonRecordSummary> expectedRows;
        for (const LessonRecord &record : awaitTask(store().records(query))) {
            found.append(record.title);
            expectedRows.append(LessonRecordSummary::of(record));
        }
        QCOMPARE(found, titles);
        // The list rows hold the same records, without their captions but knowing of them.
        QCOMPARE(awaitTask(store().summaries(query)), expectedRows);
    }

    void searchFindsWhatTheCaptionsHoldNow()
    {
        // The list search reads a joined text kept beside the captions: it must follow every
        // save, whether the lesson is recording, stops, or changes after it stopped.
        LessonRecord other = lessonRecord(QStringLiteral("Other"), std::nullopt, 800000000);
        other.status = LessonRecordStatus::completed;
        other.segments = {confirmedSegment(QStringLiteral("o"), 0, QStringLiteral("Alpha rays"))};
        awaitTask(store().save(other));
        LessonRecord lesson = lessonRecord(QStringLiteral("Lesson"));
        const auto expect = [&](const QString &query, const QStringList &titles) {
            QList<LessonRecordSummary> expected;
            for (const LessonRecord &record : awaitTask(store().records(query)))
                expected.append(LessonRecordSummary::of(record));
            const QList<LessonRecordSummary> rows = awaitTask(store().summaries(query));
            QStringList found;
            for (const LessonRecordSummary &row : rows)
                found.append(row.record.title);
            QCOMPARE(found, titles);
            QCOMPARE(rows, expected);
        };
        const auto searchTexts = [&] {
            return scalar(file(), QStringLiteral("SELECT count(*) FROM StoredSearchText")).toInt();
        };

        lesson.segments = {
            confirmedSegment(QStringLiteral("c1"), 0, QStringLiteral("Alpha"), {}, 1)};
        awaitTask(store().save(lesson));
        expect(QStringLiteral("alpha"), {"Other", "Lesson"});
        expect(QStringLiteral("decay"), {});
        lesson.segments = {
            confirmedSegment(QStringLiteral("c1"), 0, QStringLiteral("Alpha decay"), {}, 2)};
        awaitTask(store().save(lesson));
        expect(QStringLiteral("decay"), {"Lesson"});
        QCOMPARE(searchTexts(), 1);

        // It stops with nothing new: the last snapshot again, now completed.
        lesson.status = LessonRecordStatus::completed;
        awaitTask(store().save(lesson));
        QCOMPARE(searchTexts(), 2);
        expect(QStringLiteral("DECAY"), {"Lesson"});

        lesson.segments = {
            confirmedSegment(QStringLiteral("c1"), 0, QStringLiteral("Alpha decay heat"), {}, 3),
            confirmedSegment(QStringLiteral("c2"), 1, QStringLiteral("Neutron"),
                             QStringLiteral("中子"), 1)};
        awaitTask(store().save(lesson));
        expect(QStringLiteral("heat"), {"Lesson"});
        expect(QStringLiteral("中子"), {"Lesson"});
        expect(QStringLiteral("alpha"), {"Other", "Lesson"});
        // Each text on its own, as the captions are searched.
        expect(QStringLiteral("heat neutron"), {});
        expect(QStringLiteral("neutron中子"), {});
        expect(QStringLiteral("decay\uFFFEheat"), {});

        awaitTask(store().remove(lesson.id));
        QCOMPARE(searchTexts(), 1);
        expect(QStringLiteral("alpha"), {"Other"});

        // A text that is not well-formed UTF-16 is searched as the file gives it back.
        LessonRecord broken = lessonRecord(QStringLiteral("Broken"), std::nullopt, 600000000);
        broken.status = LessonRecordStatus::completed;
        broken.segments = {
            confirmedSegment(QStringLiteral("b"), 0,
                             QStringLiteral("Muon") + QChar(0xD800) + QStringLiteral(" decay"))};
        awaitTask(store().save(broken));
        expect(QStringLiteral("muon"), {"Broken"});
        expect(QStringLiteral("rays"), {"Other"});
        expect(QStringLiteral("decay"), {"Broken"});
    }

    void searchesAStoreOfAnEarlierSchema_data()
    {
        // Each statement turns today's file into one of an earlier schema.
        QTest::addColumn<QStringList>("downgrade");
        QTest::newRow("1.0.0, without search texts")
            << QStringList{QStringLiteral("DROP TABLE StoredSearchText"),
                           QStringLiteral("PRAGMA user_version = 10000")};
        QTest::newRow("1.1.0, search texts in UTF-8")
            << QStringList{QStringLiteral("DELETE FROM StoredSearchText"),
                           QStringLiteral("INSERT INTO StoredSearchText (record, text) SELECT "
                                          "record, CAST(group_concat(source || char(65534) || "
                                          "translation, char(65534)) AS BLOB) FROM "
                                          "StoredCaption WHERE record IS NOT NULL GROUP BY record"),
                           QStringLiteral("PRAGMA user_version = 10100")};
    }

    void searchesAStoreOfAnEarlierSchema()
    {
        QFETCH(QStringList, downgrade);
        LessonRecord done = lessonRecord(QStringLiteral("Done"));
        done.status = LessonRecordStatus::completed;
        done.segments = {confirmedSegment(QStringLiteral("d"), 0, QStringLiteral("Photons"),
                                          QStringLiteral("光子")),
                         confirmedSegment(QStringLiteral("e"), 1, QStringLiteral("Électron"))};
        LessonRecord running = lessonRecord(QStringLiteral("Running"), std::nullopt, 800000000);
        running.segments = {confirmedSegment(QStringLiteral("r"), 0, QStringLiteral("Protons"))};
        LessonRecord empty = lessonRecord(QStringLiteral("Empty"), std::nullopt, 900000000);
        empty.status = LessonRecordStatus::completed;
        for (const LessonRecord &record : {done, running, empty})
            awaitTask(store().save(record));
        const QList<QVariantList> current = rows(file(), QStringLiteral("StoredSearchText"));
        m_store.reset();
        for (const QString &statement : downgrade)
            scalar(file(), statement);

        reopen();
        QCOMPARE(awaitTask(store().summaries(QStringLiteral("光子"))),
                 QList<LessonRecordSummary>{LessonRecordSummary::of(stored(done.id))});
        QCOMPARE(awaitTask(store().summaries(QStringLiteral("electron"))),
                 QList<LessonRecordSummary>{LessonRecordSummary::of(stored(done.id))});
        QCOMPARE(awaitTask(store().summaries(QStringLiteral("protons"))),
                 QList<LessonRecordSummary>{LessonRecordSummary::of(stored(running.id))});
        QCOMPARE(scalar(file(), QStringLiteral("PRAGMA user_version")).toInt(), 10200);
        // The upgrade writes the texts a save writes: the recording lesson's too, which its
        // next save drops.
        const QList<QVariantList> upgraded = rows(file(), QStringLiteral("StoredSearchText"));
        QCOMPARE(upgraded.size(), 2);
        QCOMPARE(upgraded.first(), current.first());
        const QString joined = QStringLiteral("Photons") + TextSearch::Query::joint +
                               QStringLiteral("光子") + TextSearch::Query::joint +
                               QStringLiteral("Électron") + TextSearch::Query::joint;
        QCOMPARE(upgraded.first().at(1).toByteArray(),
                 QByteArray(reinterpret_cast<const char *>(joined.utf16()), joined.size() * 2));
    }

    void searchesCaptionsWhenAStoredTextIsUnreadable()
    {
        LessonRecord done = lessonRecord(QStringLiteral("Done"));
        done.status = LessonRecordStatus::completed;
        done.segments = {confirmedSegment(QStringLiteral("d"), 0, QStringLiteral("Photons"))};
        awaitTask(store().save(done));
        // Half a UTF-16 unit, as only a damaged file holds.
        scalar(file(), QStringLiteral("UPDATE StoredSearchText SET text = X'504100'"));
        QCOMPARE(awaitTask(store().summaries(QStringLiteral("photons"))),
                 QList<LessonRecordSummary>{LessonRecordSummary::of(stored(done.id))});
        QCOMPARE(awaitTask(store().summaries(QStringLiteral("pa"))), QList<LessonRecordSummary>{});
    }

    void renameCountsUserPerceivedCharacters_data()
    {
        // "e" followed by a combining acute accent is one character of two code units.
        const QString accented = QStringLiteral("e\u0301");
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<LessonRecordStoreError>>("error");
        QTest::addColumn<QString>("stored");
        QTest::newRow("200 characters")
            << accented.repeated(200) << std::optional<LessonRecordStoreError>()
            << accented.repeated(200);
        QTest::newRow("201 characters")
            << accented.repeated(201)
            << std::optional<LessonRecordStoreError>(LessonRecordStoreError::invalidTitle)
            << QStringLiteral("Lesson");
        QTest::newRow("trimmed") << QStringLiteral("\n  Algebra  \t")
                                 << std::optional<LessonRecordStoreError>()
                                 << QStringLiteral("Algebra");
        QTest::newRow("blank") << QStringLiteral("  ")
                               << std::optional<LessonRecordStoreError>(
                                      LessonRecordStoreError::invalidTitle)
                               << QStringLiteral("Lesson");
    }

    void renameCountsUserPerceivedCharacters()
    {
        QFETCH(QString, title);
        QFETCH(std::optional<LessonRecordStoreError>, error);
        const LessonRecord record = lessonRecord();
        awaitTask(store().save(record));
        QCOMPARE(storeError([&] { awaitTask(store().rename(record.id, title)); }), error);
        QTEST(stored(record.id).title, "stored");
    }

    void unknownRecordsAreNotFound()
    {
        const QUuid unknown = QUuid::createUuid();
        QVERIFY(!awaitTask(store().record(unknown)));
        QCOMPARE(storeError([&] { awaitTask(store().rename(unknown, QStringLiteral("Title"))); }),
                 LessonRecordStoreError::notFound);
        QCOMPARE(storeError([&] { awaitTask(store().remove(unknown)); }),
                 LessonRecordStoreError::notFound);
    }

    void deletingARecordDeletesItsCaptions()
    {
        LessonRecord kept = lessonRecord(QStringLiteral("Kept"));
        kept.segments = {confirmedSegment(QStringLiteral("k"), 0, QStringLiteral("Stay"))};
        LessonRecord gone = lessonRecord(QStringLiteral("Gone"));
        gone.segments = {confirmedSegment(QStringLiteral("g1"), 0, QStringLiteral("Go")),
                         confirmedSegment(QStringLiteral("g2"), 1, QStringLiteral("Away"))};
        awaitTask(store().save(kept));
        awaitTask(store().save(gone));
        awaitTask(store().remove(gone.id));
        QVERIFY(!awaitTask(store().record(gone.id)));
        QCOMPARE(stored(kept.id).segments.size(), 1);
        QCOMPARE(scalar(file(), QStringLiteral("SELECT count(*) FROM StoredCaption")).toInt(), 1);
    }

    // A reader on another connection keeps SQLite from emptying the log as the store closes;
    // the store empties it itself, after a deletion and on close, and stays open between.
    void theLogKeepsNoDeletedTextAfterADeletionOrClose()
    {
        LessonRecord kept = lessonRecord(QStringLiteral("Kept"));
        kept.segments = {confirmedSegment(QStringLiteral("k"), 0, QStringLiteral("Ohm's law"))};
        LessonRecord gone = lessonRecord(QStringLiteral("Gone"));
        gone.segments = {confirmedSegment(QStringLiteral("g"), 0, QStringLiteral("Lenz's law"),
                                          QStringLiteral("楞次定律"))};
        awaitTask(store().save(kept));
        awaitTask(store().save(gone));
        const QString log = file() + QStringLiteral("-wal");
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            reader.setDatabaseName(file());
            QVERIFY(reader.open());
            QVERIFY(QFileInfo(log).size() > 0);

            awaitTask(store().remove(gone.id));
            QCOMPARE(QFileInfo(log).size(), 0);
            for (const QString &phrase : {QStringLiteral("Lenz's law"), QStringLiteral("楞次定律")})
                QCOMPARE(filesHolding(m_dir.path(), phrase), QStringList());
            QCOMPARE(filesHolding(m_dir.path(), QStringLiteral("Ohm's law")),
                     QStringList{QStringLiteral("ClassroomRecords.store")});

            // Still open for the next work, which the log holds until the store closes.
            LessonRecord later = lessonRecord(QStringLiteral("Later"));
            later.segments = {confirmedSegment(QStringLiteral("l"), 0, QStringLiteral("Later"))};
            awaitTask(store().save(later));
            QCOMPARE(stored(later.id).segments.size(), 1);
            QVERIFY(QFileInfo(log).size() > 0);
            m_store.reset();
            QCOMPARE(QFileInfo(log).size(), 0);
            reader.close();
        }
        QSqlDatabase::removeDatabase(name);
        reopen();
        QCOMPARE(awaitTask(store().records(QString())).size(), 2);
    }

    void keepsOneCloudStatePerOwner()
    {
        QCOMPARE(awaitTask(store().cloudState(QStringLiteral("u1"))), CloudRecordState());
        CloudRecordState first;
        first.cursor = QStringLiteral("c1");
        first.origins.insert(QStringLiteral("A"), QStringLiteral("o"));
        awaitTask(store().saveCloudState(first, QStringLiteral("u1")));
        CloudRecordState second;
        second.cursor = QStringLiteral("c2");
        awaitTask(store().saveCloudState(second, QStringLiteral("u2")));
        CloudRecordState replaced = first;
        replaced.cursor = QString();
        awaitTask(store().saveCloudState(replaced, QStringLiteral("u1")));
        reopen();
        QCOMPARE(awaitTask(store().cloudState(QStringLiteral("u1"))), replaced);
        QCOMPARE(awaitTask(store().cloudState(QStringLiteral("u2"))), second);
    }

    void anUnreadableCloudStateIsDiscardedOnce_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("JSON that is no state")
            << QByteArray(R"({"lost":"Faraday law of induction"})");
        QTest::newRow("no JSON at all") << QByteArray(R"({"metadata":{"Faraday law of induction")");
    }

    void anUnreadableCloudStateIsDiscardedOnce()
    {
        QFETCH(QByteArray, stored);
        CloudRecordState other;
        other.cursor = QStringLiteral("c2");
        awaitTask(store().saveCloudState(CloudRecordState(), QStringLiteral("u1")));
        awaitTask(store().saveCloudState(other, QStringLiteral("u2")));
        QVERIFY(scalar(file(), QStringLiteral("UPDATE StoredCloudRecordState SET stateJSON = "
                                              "X'%1' WHERE ownerUserID = 'u1'")
                                   .arg(QString::fromLatin1(stored.toHex())))
                    .isNull());
        try {
            awaitTask(store().cloudState(QStringLiteral("u1")));
            QFAIL("an unreadable state was read");
        } catch (const LessonRecordStoreError &error) {
            QCOMPARE(error.value(), LessonRecordStoreError::damagedCloudState);
        }
        // Gone like deleted text, kept nowhere else: the owner starts afresh.
        QCOMPARE(filesHolding(m_dir.path(), QStringLiteral("Faraday law of induction")),
                 QStringList());
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*.damaged-*")}), QStringList());
        QCOMPARE(awaitTask(store().cloudState(QStringLiteral("u1"))), CloudRecordState());
        QCOMPARE(awaitTask(store().cloudState(QStringLiteral("u2"))), other);
    }

    // Earlier versions kept such states in files beside the store; opening it removes them.
    void damagedStatesLeftBesideTheStoreAreRemovedAtStart()
    {
        awaitTask(store().records(QString()));
        m_store.reset();
        const QDir dir(m_dir.path());
        const QStringList left = {
            QStringLiteral("ClassroomRecords.store.damaged-cloud-state-") +
                UuidText::lower(QUuid::createUuid()),
            QStringLiteral("ClassroomRecords.store.damaged-cloud-state-") +
                UuidText::lower(QUuid::createUuid()),
        };
        const QStringList others = {QStringLiteral("Notes.store.damaged-cloud-state-1"),
                                    QStringLiteral("ClassroomRecords.store.backup")};
        for (const QString &name : left + others) {
            QFile side(dir.filePath(name));
            QVERIFY(side.open(QIODevice::WriteOnly));
            side.write(R"({"uploads":{"A":{"title":"Faraday law of induction"}})");
        }
        reopen();
        QVERIFY(dir.exists(left.first()));
        awaitTask(store().records(QString()));
        for (const QString &name : left)
            QVERIFY2(!dir.exists(name), qPrintable(name));
        for (const QString &name : others) {
            QVERIFY2(dir.exists(name), qPrintable(name));
            QVERIFY(QFile::remove(dir.filePath(name)));
        }
    }

    void recordsLeftRecordingBecomeInterrupted()
    {
        LessonRecord running = lessonRecord(QStringLiteral("Running"));
        running.endedAt = Date{running.startedAt.secondsSince2001 + 5};
        running.segments = {confirmedSegment(QStringLiteral("r"), 0, QStringLiteral("Kept"))};
        LessonRecord done = lessonRecord(QStringLiteral("Done"));
        done.status = LessonRecordStatus::completed;
        done.endedAt = Date{done.startedAt.secondsSince2001 + 60};
        awaitTask(store().save(running));
        awaitTask(store().save(done));
        QCOMPARE(stored(running.id).status, LessonRecordStatus::recording);

        reopen();
        const LessonRecord recovered = stored(running.id);
        QCOMPARE(recovered.status, LessonRecordStatus::interrupted);
        QCOMPARE(recovered.endedAt, std::nullopt);
        QCOMPARE(recovered.segments.size(), 1);
        QCOMPARE(stored(done.id).status, LessonRecordStatus::completed);
        QCOMPARE(stored(done.id).endedAt, done.endedAt);
        // The recovered lesson is searched through a joined text of its own again.
        QCOMPARE(rows(file(), QStringLiteral("StoredSearchText")).size(), 1);
        QCOMPARE(awaitTask(store().summaries(QStringLiteral("kept"))),
                 QList<LessonRecordSummary>{LessonRecordSummary::of(recovered)});
    }

    void operationsStartedTogetherShareOneOpening()
    {
        awaitTask(store().save(lessonRecord(QStringLiteral("A"))));
        reopen();
        QList<JobHandle<QList<LessonRecord>>> jobs;
        for (int i = 0; i < 5; ++i)
            jobs.append(spawn(mainExecutor(), [this]() -> Task<QList<LessonRecord>> {
                co_return co_await store().records(QString());
            }));
        for (const auto &job : jobs) {
            const QList<LessonRecord> records = awaitTask(
                [job]() -> Task<QList<LessonRecord>> { co_return co_await job.value(); }());
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.first().status, LessonRecordStatus::interrupted);
        }
    }

    void aFailedOpeningIsRetriedByTheNextOperation()
    {
        const QString folder = m_dir.filePath(QStringLiteral("later"));
        PersistentLessonRecordStore store(
            QDir(folder).filePath(QStringLiteral("ClassroomRecords.store")));
        QVERIFY_THROWS_EXCEPTION(RecordStoreFailure, awaitTask(store.records(QString())));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(awaitTask(store.records(QString())).size(), 0);
    }

    void refusesAStoreWrittenByANewerVersion()
    {
        awaitTask(store().records(QString()));
        m_store.reset();
        scalar(file(), QStringLiteral("PRAGMA user_version = 20000"));
        reopen();
        QVERIFY_THROWS_EXCEPTION(RecordStoreFailure, awaitTask(store().records(QString())));
        QVERIFY_THROWS_EXCEPTION(RecordStoreFailure, awaitTask(store().records(QString())));
        QCOMPARE(scalar(file(), QStringLiteral("PRAGMA user_version")).toInt(), 20000);
    }

    void theDefaultFileIsInTheApplicationDataFolder()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir(folder).removeRecursively();
        {
            PersistentLessonRecordStore store;
            awaitTask(store.records(QString()));
        }
        QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("ClassroomRecords.store"))));
        QDir(folder).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(PersistentRecordStoreTest)
#include "tst_persistent_record_store.moc"
