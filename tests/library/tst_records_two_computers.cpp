// ctest-labels: tls
#include "records/RecordTestSupport.h"
#include "support/AccountControllerProbe.h"
#include "support/FakeRecordService.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeTarvexService.h"
#include "support/JobResult.h"
#include "support/TestCertificateAuthority.h"

#include "account/AccountController.h"
#include "account/AuthenticatedEndpoints.h"
#include "account/DesktopAuthAPI.h"
#include "account/SecretServiceTokenStore.h"
#include "lesson/LiveCaptionSource.h"
#include "library/CloudRecordAPI.h"
#include "library/RecordsController.h"
#include "records/AccountScopedLessonRecordStore.h"
#include "records/PersistentLessonRecordStore.h"
#include "support/HttpsTransport.h"
#include "support/Iso8601.h"
#include "support/UuidText.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"
#include "views/library/RecordsViewModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvex;

namespace {

using AccountProbe = AccountControllerProbe;

const QString user = QStringLiteral("user-1");
const QString deletionConflictNotice =
    QStringLiteral("另一台设备刚修改过这份云端记录，请再删除一次。");
const QString discardedNotice = QStringLiteral("云端同步状态无法读取，已清除并重新开始同步。");

class FakeLesson final : public LiveCaptionSource
{
public:
    SessionPhase phase() const override { return SessionPhase::ready; }
    std::optional<QUuid> sessionID() const override { return std::nullopt; }
    std::optional<LessonConfiguration> configuration() const override { return std::nullopt; }
    QList<CaptionSegment> visibleSegments() const override { return {}; }
};

// The metadata of a cloud copy of `record` that the service holds from the start.
CloudRecordMetadata cloudCopy(const LessonRecord &record, const CloudContent &content)
{
    CloudRecordMetadata metadata = FakeRecordService::uploaded(record.title, content);
    metadata.cloudId = UuidText::lower(record.id);
    return metadata;
}

// A finished lesson as this computer's lesson core stores it.
LessonRecord lesson()
{
    LessonRecord value =
        lessonRecord(QStringLiteral("Mechanics"), user,
                     Iso8601::parseWithFractionalSeconds(QStringLiteral("2024-05-01T09:00:00.000Z"))
                         ->secondsSince2001);
    value.id = QUuid::createUuid();
    value.status = LessonRecordStatus::completed;
    value.duration = 120;
    value.endedAt = value.startedAt.addingSeconds(120);
    value.segments = {confirmedSegment(QStringLiteral("s1"), 0, QStringLiteral("Force and motion"),
                                       QStringLiteral("力与运动")),
                      confirmedSegment(QStringLiteral("s2"), 1,
                                       QStringLiteral("Newton's second law"),
                                       QStringLiteral("牛顿第二定律"))};
    return value;
}

// The names of the files in `folder` whose raw bytes hold `bytes`: the store file, its log and
// whatever else lies there, read as they are on disk.
QStringList filesHolding(const QString &folder, const QByteArray &bytes)
{
    const QDir dir(folder);
    QStringList holding;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly) || file.readAll().contains(bytes))
            holding.append(name);
    }
    return holding;
}

// The phrases of the record's captions that some file in `folder` holds, as UTF-8 or UTF-16.
QStringList phrasesOnDisk(const QString &folder, const LessonRecord &record)
{
    QStringList found;
    for (const CaptionSegment &segment : record.segments) {
        for (const QString &phrase : {segment.source, segment.translation}) {
            const QByteArray utf16(reinterpret_cast<const char *>(phrase.utf16()),
                                   phrase.size() * 2);
            if (!filesHolding(folder, phrase.toUtf8()).isEmpty() ||
                !filesHolding(folder, utf16).isEmpty())
                found.append(phrase);
        }
    }
    return found;
}

QStringList captions(const QList<CaptionSegment> &segments)
{
    QStringList lines;
    for (const CaptionSegment &segment : segments)
        lines.append(segment.source + u'|' + segment.translation);
    return lines;
}

QStringList captions(const LessonRecord &record)
{
    return captions(record.segments);
}

// The captions a cloud copy shows wherever it is read.
QStringList captions(const CloudContent &content)
{
    return captions(content.segments());
}

// One computer: its own record store in a folder of its own, and an account controller signed
// in to the shared account of the fake service over TLS.
struct Computer
{
    explicit Computer(FakeTarvexService &service)
        : transport(clock, {service.origin()},
                    TestCertificateAuthority::shared().clientConfiguration()),
          configuration(*DesktopAuthConfiguration::forOrigin(service.origin(), {service.origin()})),
          account(configuration, std::make_shared<DesktopAuthAPI>(configuration, transport),
                  std::make_shared<SecretServiceTokenStore>(
                      configuration.secretService(),
                      SecretServiceTokenStore::currentDeviceRefreshAccount(),
                      std::make_shared<FakeSecretBackend>(), mainExecutor()),
                  std::nullopt, {}, WallClock([] {
                      return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"),
                                                   Qt::ISODate);
                  }),
                  clock),
          store(std::make_shared<AccountScopedLessonRecordStore>(
              std::make_shared<PersistentLessonRecordStore>(
                  folder.filePath(PersistentLessonRecordStore::fileName())),
              [signedIn = QPointer<AccountController>(&account)]() {
                  return signedIn && signedIn->identity()
                             ? std::optional(signedIn->identity()->user.id)
                             : std::nullopt;
              })),
          controller(store, lessonSource, clock)
    {
        DesktopMeResult identity;
        identity.user.id = user;
        AccountProbe::setIdentity(account, identity);
        AccountProbe::setPhase(account, AccountController::Phase::signedIn);
        AccountProbe::setAccess(account,
                                QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
                                *Date::fromDateTime(QDateTime::fromString(
                                    QStringLiteral("2030-01-01T13:00:00Z"), Qt::ISODate)));
        controller.setAccount(&account);
        controller.setCloudAPI(std::make_shared<CloudRecordAPI>(account, configuration));
        settle();
    }

    ~Computer() { settle(); }

    // Waits on the real sockets and the store's thread until nothing runs any more, work that
    // an ending operation leaves queued (a rename answer that waited for it) included.
    bool settle()
    {
        return QTest::qWaitFor(
            [this] {
                drainMainExecutor();
                return !controller.cloudBusy() && !controller.loading() && !controller.mutating();
            },
            20000);
    }

    bool sync()
    {
        controller.refreshCloud();
        return settle();
    }

    // Selects the list entry of `id` and waits until its whole record (or its download) is in.
    bool select(const QUuid &id)
    {
        for (const LessonRecordSummary &row : controller.records()) {
            if (row.record.id == id)
                controller.select(row);
        }
        const bool selected = QTest::qWaitFor(
            [&] { return controller.selected() && controller.selected()->id == id; }, 20000);
        return selected && settle();
    }

    // The selection shows these captions, once its record has been read again.
    bool shows(const QStringList &expected)
    {
        return QTest::qWaitFor(
            [&] { return controller.selected() && captions(*controller.selected()) == expected; },
            20000);
    }

    void save(const LessonRecord &record)
    {
        const JobHandle<void> saving =
            spawn(mainExecutor(), [this, record]() { return store->save(record); });
        QVERIFY(QTest::qWaitFor([&] { return saving.isFinished(); }, 20000));
        jobResult(saving);
        controller.refresh();
        settle();
    }

    std::optional<LessonRecordSummary> entry(const QUuid &id) const
    {
        for (const LessonRecordSummary &row : controller.records()) {
            if (row.record.id == id)
                return row;
        }
        return std::nullopt;
    }

    QString label(const QUuid &id) const
    {
        const std::optional<LessonRecordSummary> row = entry(id);
        return row ? RecordsViewModel::storageLabel(controller, *row) : QString();
    }

    // The owner's cloud state as the store gives it now.
    CloudRecordState stored()
    {
        const JobHandle<CloudRecordState> reading =
            spawn(mainExecutor(), [this]() { return store->cloudState(user); });
        // jobResult() throws should the store not answer in time.
        (void)QTest::qWaitFor([&] { return reading.isFinished(); }, 20000);
        return jobResult(reading);
    }

    void storeState(const CloudRecordState &state)
    {
        const JobHandle<void> saving =
            spawn(mainExecutor(), [this, state]() { return store->saveCloudState(state, user); });
        QVERIFY(QTest::qWaitFor([&] { return saving.isFinished(); }, 20000));
        jobResult(saving);
    }

    QString storePath() const { return folder.filePath(PersistentLessonRecordStore::fileName()); }

    // Runs one statement on the store file through a connection of the test's own.
    void execute(const QString &statement)
    {
        const QString name = QStringLiteral("test-") + UuidText::lower(QUuid::createUuid());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(storePath());
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QTemporaryDir folder;
    ManualClock clock;
    FakeLesson lessonSource;
    HttpsTransport transport;
    DesktopAuthConfiguration configuration;
    AccountController account;
    std::shared_ptr<LessonRecordStoring> store;
    RecordsController controller;
};

// Puts a cloud copy of `recorded` at the service, as another device would have uploaded it.
CloudRecordMetadata putCopy(FakeRecordService &records, const LessonRecord &recorded)
{
    const CloudContent content = CloudContent::freeze(recorded);
    const CloudRecordMetadata copy = cloudCopy(recorded, content);
    records.put(copy, content);
    return copy;
}

// Both computers show the cloud copy `id`, which the first then renames to "Mechanics I": the
// second holds a revision that is no longer current.
bool renameOnTheFirst(Computer &first, Computer &second, const QUuid &id)
{
    if (!first.sync() || !second.sync() || !first.select(id) || !second.select(id))
        return false;
    first.controller.renameSelected(QStringLiteral("Mechanics I"));
    return first.settle() && !first.controller.cloudNotice();
}

} // namespace

class RecordsTwoComputersTest : public QObject
{
    Q_OBJECT
private slots:
    void twoComputersStayInStep();
    void recordRepliesMayBeAsLargeAsTheServicesSnapshots();
    void announcedSnapshotLimitsAreBounded_data();
    void announcedSnapshotLimitsAreBounded();
    void aRenameAnswerIsNeverLost_data();
    void aRenameAnswerIsNeverLost();
    void aDeletedLessonLeavesNoTextOnDisk_data();
    void aDeletedLessonLeavesNoTextOnDisk();
    void aDeletionRefusedForAStaleRevision_data();
    void aDeletionRefusedForAStaleRevision();
    void aDamagedCloudStateIsDiscarded_data();
    void aDamagedCloudStateIsDiscarded();
    void aRecordBoundToAnUnlistedCopyIsLocalAgain_data();
    void aRecordBoundToAnUnlistedCopyIsLocalAgain();
};

void RecordsTwoComputersTest::twoComputersStayInStep()
{
    FakeTarvexService service;
    FakeRecordService records;
    service.serveRecords(&records);
    Computer first(service);
    Computer second(service);

    // A lesson kept on the first computer is uploaded.
    const LessonRecord recorded = lesson();
    first.save(recorded);
    QVERIFY(first.sync());
    QVERIFY(first.select(recorded.id));
    QVERIFY(first.controller.canUploadSelection());
    first.controller.uploadSelected(false);
    QVERIFY(first.settle());
    QCOMPARE(first.controller.cloudNotice(), std::nullopt);
    QCOMPARE(first.label(recorded.id), QStringLiteral("已上传 · 可离线阅读"));
    const QString cloudId =
        first.controller.cloudState().bindings.value(UuidText::upper(recorded.id));
    QVERIFY(records.metadata(cloudId));

    // It appears on the second after a refresh, and downloads with the same captions.
    QVERIFY(second.sync());
    const QUuid cloudEntry = *UuidText::parse(cloudId);
    QCOMPARE(second.label(cloudEntry), QStringLiteral("云端 · 尚未下载"));
    QCOMPARE(second.entry(cloudEntry)->record.title, QStringLiteral("Mechanics"));
    QVERIFY(second.select(cloudEntry));
    QCOMPARE(second.controller.cloudNotice(), std::nullopt);
    const CloudContent uploaded = CloudContent::freeze(recorded);
    QCOMPARE(second.controller.cloudState().caches.value(cloudId), uploaded);
    QVERIFY(second.shows(captions(uploaded)));
    QCOMPARE(second.label(cloudEntry), QStringLiteral("已上传 · 可离线阅读"));

    // Both rename it; the one that comes second meets the first one's name.
    first.controller.renameSelected(QStringLiteral("Mechanics I"));
    QVERIFY(first.settle());
    second.controller.renameSelected(QStringLiteral("Dynamics"));
    QVERIFY(second.settle());
    QCOMPARE(second.controller.cloudFailureCode(), QStringLiteral("REVISION_CONFLICT"));
    QCOMPARE(second.controller.renameConflict()->title, QStringLiteral("Mechanics I"));
    second.controller.resolveRename(true);
    QVERIFY(second.settle());
    QCOMPARE(second.controller.renameConflict(), std::nullopt);
    QCOMPARE(second.entry(cloudEntry)->record.title, QStringLiteral("Dynamics"));
    QVERIFY(first.sync());
    QCOMPARE(first.entry(recorded.id)->record.title, QStringLiteral("Dynamics"));

    // The first deletes the cloud copy; the second shows it deleted and keeps its copy.
    QVERIFY(first.controller.canDeleteCloud());
    first.controller.deleteCloudSelected();
    QVERIFY(first.settle());
    QCOMPARE(first.controller.cloudNotice(), std::nullopt);
    QCOMPARE(first.label(recorded.id), QStringLiteral("本机副本 · 云端已删除"));
    QVERIFY(second.sync());
    QCOMPARE(second.label(cloudEntry), QStringLiteral("本机副本 · 云端已删除"));
    QVERIFY(second.select(cloudEntry));
    QVERIFY(second.shows(captions(uploaded)));
    QVERIFY(!second.controller.canDeleteCloud());
    // The first computer's own record is untouched.
    QVERIFY(first.select(recorded.id));
    QVERIFY(first.shows(captions(recorded)));
}

void RecordsTwoComputersTest::recordRepliesMayBeAsLargeAsTheServicesSnapshots()
{
    FakeTarvexService service;
    FakeRecordService records;
    service.serveRecords(&records);
    // A long lesson whose snapshot is far larger than the snapshot limit announced first.
    LessonRecord longLesson = lesson();
    longLesson.segments.clear();
    for (int index = 0; index < 400; ++index) {
        longLesson.segments.append(confirmedSegment(QStringLiteral("s%1").arg(index), index,
                                                    QString(300, u'a'), QString(100, u'字')));
    }
    const CloudContent content = CloudContent::freeze(longLesson);
    QVERIFY(content.canonicalJSON().toUtf8().size() > 300000);
    const CloudRecordMetadata metadata = putCopy(records, longLesson);
    records.capabilities.limits.snapshotBytes = 1000;

    Computer computer(service);
    QVERIFY(computer.sync());
    QVERIFY(computer.select(longLesson.id));
    // The reply is larger than the limit allows: the download is cut off, not stored.
    QCOMPARE(computer.controller.cloudNotice(),
             QStringLiteral("暂时无法连接云端，已保存的本机文字仍可阅读。"));
    QVERIFY(computer.controller.cloudState().caches.isEmpty());

    records.capabilities.limits.snapshotBytes = 1024 * 1024;
    QVERIFY(computer.sync());
    computer.controller.downloadSelected();
    QVERIFY(computer.settle());
    QCOMPARE(computer.controller.cloudNotice(), std::nullopt);
    QCOMPARE(computer.controller.cloudState().caches.value(metadata.cloudId), content);
}

void RecordsTwoComputersTest::announcedSnapshotLimitsAreBounded_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<qint64>("limit");
    constexpr qint64 room = AuthenticatedEndpoints::recordEnvelopeRoom;
    constexpr qint64 bound = AuthenticatedEndpoints::maximumRecordSnapshotBytes;
    QTest::newRow("a lesson-sized limit") << qint64(1000) << 1000 + room;
    QTest::newRow("the bound itself") << bound << bound + room;
    QTest::newRow("one byte past the bound") << bound + 1 << bound + room;
    QTest::newRow("2^62 bytes") << (qint64(1) << 62) << bound + room;
}

void RecordsTwoComputersTest::announcedSnapshotLimitsAreBounded()
{
    QFETCH(qint64, announced);
    QFETCH(qint64, limit);
    FakeTarvexService service;
    FakeRecordService records;
    service.serveRecords(&records);
    records.capabilities.limits.snapshotBytes = announced;
    Computer computer(service);
    QVERIFY(computer.sync());
    QCOMPARE(computer.controller.capabilities()->limits.snapshotBytes, announced);
    QCOMPARE(AccountProbe::recordReplyLimit(computer.account), limit);
}

void RecordsTwoComputersTest::aRenameAnswerIsNeverLost_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("keepLocal");
    // Neither while a synchronisation runs nor while an update installs is an answer taken:
    // the question stands until the answer would be carried out.
    QTest::newRow("keep my name during a synchronisation") << QStringLiteral("sync") << true;
    QTest::newRow("take the cloud's name during a synchronisation")
        << QStringLiteral("sync") << false;
    QTest::newRow("keep my name while an update installs") << QStringLiteral("update") << true;
    QTest::newRow("take the cloud's name while an update installs")
        << QStringLiteral("update") << false;
}

void RecordsTwoComputersTest::aRenameAnswerIsNeverLost()
{
    QFETCH(QString, obstacle);
    QFETCH(bool, keepLocal);

    // The update gate, as the composition root gives it.
    bool open = true;
    FakeTarvexService service;
    FakeRecordService records;
    service.serveRecords(&records);
    const LessonRecord recorded = lesson();
    const CloudRecordMetadata copy = putCopy(records, recorded);
    Computer first(service);
    Computer second(service);
    QVERIFY(renameOnTheFirst(first, second, recorded.id));
    second.controller.renameSelected(QStringLiteral("Dynamics"));
    QVERIFY(second.settle());
    QCOMPARE(second.controller.renameConflict()->title, QStringLiteral("Mechanics I"));
    const QString path = u'/' + copy.cloudId;
    const qsizetype patches = records.requests("PATCH", path).size();

    if (obstacle == u"sync") {
        second.controller.refreshCloud();
        QVERIFY(second.controller.cloudBusy());
    } else {
        second.controller.setCanStartOperation([&open] { return open; });
        open = false;
    }
    QVERIFY(!second.controller.canResolveRename());
    second.controller.resolveRename(keepLocal);
    // Not taken: the question stands, with the name asked for here, and nothing was sent.
    QCOMPARE(second.controller.renameConflict()->title, QStringLiteral("Mechanics I"));
    QVERIFY(second.settle());
    QCOMPARE(second.controller.renameConflict()->title, QStringLiteral("Mechanics I"));
    QCOMPARE(second.controller.renameCandidate(), std::optional<QString>("Dynamics"));
    QCOMPARE(records.requests("PATCH", path).size(), patches);
    // The synchronisation has ended, or the install ends without a restart: the answers are
    // offered again, and the one given now is carried out.
    if (obstacle == u"update") {
        QVERIFY(!second.controller.canResolveRename());
        open = true;
        second.controller.operationGateChanged();
    }
    QVERIFY(second.controller.canResolveRename());
    second.controller.resolveRename(keepLocal);
    QVERIFY(second.settle());

    const QString kept = keepLocal ? QStringLiteral("Dynamics") : QStringLiteral("Mechanics I");
    QCOMPARE(second.controller.renameConflict(), std::nullopt);
    QCOMPARE(records.requests("PATCH", path).size(), patches + (keepLocal ? 1 : 0));
    QCOMPARE(records.metadata(copy.cloudId)->title, kept);
    QCOMPARE(second.entry(recorded.id)->record.title, kept);
    QCOMPARE(second.controller.cloudNotice(), std::nullopt);
}

void RecordsTwoComputersTest::aDeletedLessonLeavesNoTextOnDisk_data()
{
    QTest::addColumn<QString>("cloud");
    QTest::newRow("never uploaded") << QStringLiteral("none");
    QTest::newRow("an upload the service refused") << QStringLiteral("refused");
    QTest::newRow("bound to its cloud copy") << QStringLiteral("uploaded");
    QTest::newRow("bound, then uploaded as new after a refusal")
        << QStringLiteral("uploaded, refused");
    QTest::newRow("deleted from the cloud, then here") << QStringLiteral("uploaded, deleted");
}

// The store stays open throughout, as in a running Tarvex, and nothing but the store itself
// writes the file: every file of the data folder is read as it lies on disk.
void RecordsTwoComputersTest::aDeletedLessonLeavesNoTextOnDisk()
{
    QFETCH(QString, cloud);
    FakeTarvexService service;
    FakeRecordService records;
    service.serveRecords(&records);
    Computer computer(service);
    const LessonRecord recorded = lesson();
    computer.save(recorded);
    QVERIFY(computer.sync());
    QVERIFY(computer.select(recorded.id));
    const QString localKey = UuidText::upper(recorded.id);
    if (cloud.startsWith(u"uploaded")) {
        computer.controller.uploadSelected(false);
        QVERIFY(computer.settle());
        QVERIFY(computer.controller.cloudID(recorded));
        QVERIFY(computer.stored().caches.contains(*computer.controller.cloudID(recorded)));
    }
    if (cloud == u"refused" || cloud == u"uploaded, refused") {
        // The frozen copy of every caption waits in the stored state for a repeat.
        service.script("POST", FakeRecordService::recordsPath(),
                       FakeTarvexService::Reply::json(503, R"({"code":"RECORDS_UNAVAILABLE"})"));
        computer.controller.uploadSelected(true);
        QVERIFY(computer.settle());
        QCOMPARE(computer.controller.cloudFailureCode(), QStringLiteral("RECORDS_UNAVAILABLE"));
        QVERIFY(computer.stored().uploads->contains(localKey));
    }
    if (cloud == u"uploaded, deleted") {
        QVERIFY(computer.controller.canDeleteCloud());
        computer.controller.deleteCloudSelected();
        QVERIFY(computer.settle());
        QCOMPARE(computer.controller.cloudNotice(), std::nullopt);
        QVERIFY(computer.select(recorded.id));
    }
    QVERIFY(!phrasesOnDisk(computer.folder.path(), recorded).isEmpty());

    QVERIFY(computer.controller.canDeleteSelection());
    computer.controller.deleteSelected();
    QVERIFY(computer.settle());
    QCOMPARE(computer.controller.failure(), std::nullopt);
    const CloudRecordState after = computer.stored();
    QVERIFY(!after.uploads || !after.uploads->contains(localKey));
    QVERIFY(after.caches.isEmpty());
    QCOMPARE(after.origins.contains(localKey), cloud.startsWith(u"uploaded"));
    QCOMPARE(phrasesOnDisk(computer.folder.path(), recorded), QStringList());

    // The store is still open for the next work.
    const LessonRecord next = lesson();
    computer.save(next);
    QVERIFY(computer.entry(next.id));
}

void RecordsTwoComputersTest::aDeletionRefusedForAStaleRevision_data()
{
    // What the other computer does after the refusal; the revision of the last deletion sent:
    // the repeat's, or with nothing left to delete, the other computer's own; and what the
    // repeat then reports.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QByteArray>("ifMatch");
    QTest::addColumn<std::optional<QString>>("code");
    QTest::newRow("renamed on the other computer")
        << QString() << QByteArray("\"2\"") << std::optional<QString>();
    QTest::newRow("renamed there once more after the refusal")
        << QStringLiteral("rename") << QByteArray("\"3\"") << std::optional<QString>();
    QTest::newRow("deleted there after the refusal")
        << QStringLiteral("delete") << QByteArray("\"2\"")
        << std::optional<QString>("RECORD_DELETED");
}

void RecordsTwoComputersTest::aDeletionRefusedForAStaleRevision()
{
    QFETCH(QString, meanwhile);
    QFETCH(QByteArray, ifMatch);
    QFETCH(std::optional<QString>, code);

    FakeTarvexService service;
    FakeRecordService records;
    service.serveRecords(&records);
    const LessonRecord recorded = lesson();
    const CloudRecordMetadata copy = putCopy(records, recorded);
    Computer first(service);
    Computer second(service);
    QVERIFY(renameOnTheFirst(first, second, recorded.id));

    second.controller.deleteCloudSelected();
    QVERIFY(second.settle());
    QCOMPARE(second.controller.cloudFailureCode(), QStringLiteral("REVISION_CONFLICT"));
    QCOMPARE(second.controller.cloudNotice(), deletionConflictNotice);
    QCOMPARE(second.controller.renameConflict(), std::nullopt);
    if (meanwhile == u"rename")
        first.controller.renameSelected(QStringLiteral("Mechanics II"));
    else if (meanwhile == u"delete")
        first.controller.deleteCloudSelected();
    QVERIFY(first.settle());
    QCOMPARE(first.controller.cloudNotice(), std::nullopt);

    // The repeat reads the copy first and deletes the revision it finds, without a refresh; a
    // copy deleted meanwhile is reported so, and nothing more is sent.
    const QString path = u'/' + copy.cloudId;
    const qsizetype reads = records.requests("GET", path).size();
    QVERIFY(second.controller.canDeleteCloud());
    second.controller.deleteCloudSelected();
    QVERIFY(second.settle());
    QCOMPARE(second.controller.cloudFailureCode(), code);
    QCOMPARE(second.controller.cloudNotice().has_value(), code.has_value());
    QCOMPARE(records.requests("GET", path).size(), reads + 1);
    const QList<FakeRecordService::Request> deletions = records.requests("DELETE", path);
    QCOMPARE(deletions.size(), 2);
    QCOMPARE(deletions[1].ifMatch, std::optional(ifMatch));
    QVERIFY(deletions[1].idempotencyKey != deletions[0].idempotencyKey);
    QVERIFY(records.metadata(copy.cloudId)->deletedAt);
    QVERIFY(second.sync());
    const CloudRecordState state = second.stored();
    QVERIFY(state.metadata.value(copy.cloudId).deletedAt);
    // No key of a refused attempt is left behind.
    QVERIFY(!state.deletions || state.deletions->isEmpty());
    QCOMPARE(second.label(recorded.id), QStringLiteral("本机副本 · 云端已删除"));
}

void RecordsTwoComputersTest::aDamagedCloudStateIsDiscarded_data()
{
    QTest::addColumn<QString>("first");
    QTest::newRow("a local deletion of a bound record") << QStringLiteral("delete");
    QTest::newRow("a synchronisation") << QStringLiteral("sync");
    QTest::newRow("an upload") << QStringLiteral("upload");
}

void RecordsTwoComputersTest::aDamagedCloudStateIsDiscarded()
{
    QFETCH(QString, first);
    FakeTarvexService service;
    FakeRecordService records;
    service.serveRecords(&records);
    Computer computer(service);
    const LessonRecord recorded = lesson();
    LessonRecord other = lesson();
    other.segments = {confirmedSegment(QStringLiteral("o1"), 0, QStringLiteral("Work and energy"),
                                       QStringLiteral("功与能"))};
    computer.save(recorded);
    computer.save(other);
    QVERIFY(computer.sync());
    QVERIFY(computer.select(recorded.id));
    computer.controller.uploadSelected(false);
    QVERIFY(computer.settle());
    QVERIFY(computer.controller.cloudID(recorded));
    // The state as stored, with the uploaded copy of every caption, cut short: it no longer
    // reads.
    const QByteArray damaged = computer.stored().toStored().chopped(1);
    QVERIFY(damaged.contains(recorded.segments.first().translation.toUtf8()));
    computer.execute(QStringLiteral("UPDATE StoredCloudRecordState SET stateJSON = X'%1'")
                         .arg(QString::fromLatin1(damaged.toHex())));

    if (first == u"delete") {
        computer.controller.deleteSelected();
        QVERIFY(computer.settle());
        QCOMPARE(computer.controller.failure(), std::nullopt);
        QCOMPARE(computer.controller.selected(), std::nullopt);
    } else if (first == u"sync") {
        QVERIFY(computer.sync());
    } else {
        QVERIFY(computer.select(other.id));
        QVERIFY(computer.controller.canUploadSelection());
        computer.controller.uploadSelected(false);
        QVERIFY(computer.settle());
        QCOMPARE(computer.controller.cloudFailureCode(), std::nullopt);
    }
    QCOMPARE(computer.controller.cloudNotice(), discardedNotice);
    // Nothing is kept of it, beside the store or in it.
    QCOMPARE(QDir(computer.folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({PersistentLessonRecordStore::fileName(),
                          PersistentLessonRecordStore::fileName() + QStringLiteral("-shm"),
                          PersistentLessonRecordStore::fileName() + QStringLiteral("-wal")}));
    QCOMPARE(filesHolding(computer.folder.path(), damaged), QStringList());
    if (first == u"delete")
        QCOMPARE(phrasesOnDisk(computer.folder.path(), recorded), QStringList());

    // Told once: the owner goes on from a fresh state that synchronises like any other.
    computer.stored();
    QVERIFY(computer.sync());
    QCOMPARE(computer.controller.cloudNotice(), std::nullopt);
    QCOMPARE(computer.controller.cloudFailureCode(), std::nullopt);
    QVERIFY(computer.stored().cursor);
    QCOMPARE(computer.stored().metadata.size(), records.cloudIds().size());
    // The deleted lesson is gone; its cloud copy is listed as a cloud record of its own.
    QCOMPARE(computer.entry(recorded.id).has_value(), first != u"delete");
}

void RecordsTwoComputersTest::aRecordBoundToAnUnlistedCopyIsLocalAgain_data()
{
    QTest::addColumn<bool>("asNew");
    QTest::newRow("the upload offered") << false;
    QTest::newRow("uploaded as new") << true;
}

void RecordsTwoComputersTest::aRecordBoundToAnUnlistedCopyIsLocalAgain()
{
    QFETCH(bool, asNew);
    FakeTarvexService service;
    FakeRecordService records;
    service.serveRecords(&records);
    Computer computer(service);
    const LessonRecord recorded = lesson();
    computer.save(recorded);
    // Bound to a copy that the service no longer lists, under an origin that copy had.
    const QString localKey = UuidText::upper(recorded.id);
    const QString gone = UuidText::lower(QUuid::createUuid());
    const QString formerOrigin = UuidText::lower(QUuid::createUuid());
    CloudRecordState known;
    known.bindings.insert(localKey, gone);
    known.origins.insert(localKey, formerOrigin);
    computer.storeState(known);
    QVERIFY(computer.sync());
    QVERIFY(computer.select(recorded.id));

    QCOMPARE(computer.label(recorded.id), QStringLiteral("本机"));
    QVERIFY(!computer.controller.canDownload(*computer.controller.selected()));
    QVERIFY(computer.controller.canUploadSelection());
    computer.controller.uploadSelected(asNew);
    QVERIFY(computer.settle());
    QCOMPARE(computer.controller.cloudNotice(), std::nullopt);
    const QList<FakeRecordService::Request> posts = records.requests("POST", QString());
    QCOMPARE(posts.size(), 1);
    QVERIFY(!posts[0].body.contains(formerOrigin.toUtf8()));
    const CloudRecordState state = computer.stored();
    const QString cloudId = state.bindings.value(localKey);
    QVERIFY(cloudId != gone);
    QVERIFY(records.metadata(cloudId));
    QVERIFY(state.origins.value(localKey) != formerOrigin);
    QCOMPARE(computer.label(recorded.id), QStringLiteral("已上传 · 可离线阅读"));
    QVERIFY(!computer.controller.canUploadSelection());
}

QTEST_GUILESS_MAIN(RecordsTwoComputersTest)
#include "tst_records_two_computers.moc"
