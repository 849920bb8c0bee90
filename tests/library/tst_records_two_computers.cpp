// ctest-labels: tls
#include "records/RecordTestSupport.h"
#include "support/DesktopAccountControllerProbe.h"
#include "support/FakeRecordService.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeTarvexService.h"
#include "support/JobResult.h"
#include "support/TestCertificateAuthority.h"

#include "account/DesktopAccountController.h"
#include "account/DesktopAuthAPI.h"
#include "account/DesktopKeychainTokenStore.h"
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

#include <QDateTime>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvex;

namespace {

using AccountProbe = DesktopAccountControllerProbe;

const QString user = QStringLiteral("user-1");

class FakeLesson final : public LiveCaptionSource
{
public:
    SessionPhase phase() const override { return SessionPhase::ready; }
    std::optional<QUuid> sessionID() const override { return std::nullopt; }
    std::optional<LessonConfiguration> configuration() const override { return std::nullopt; }
    QList<CaptionSegment> visibleSegments() const override { return {}; }
};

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
                  std::make_shared<DesktopKeychainTokenStore>(
                      configuration.keychainService(),
                      DesktopKeychainTokenStore::currentDeviceRefreshAccount(),
                      std::make_shared<FakeSecretBackend>()),
                  std::nullopt, {}, WallClock([] {
                      return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"),
                                                   Qt::ISODate);
                  }),
                  clock),
          store(std::make_shared<AccountScopedLessonRecordStore>(
              std::make_shared<PersistentLessonRecordStore>(
                  folder.filePath(PersistentLessonRecordStore::fileName())),
              [signedIn = QPointer<DesktopAccountController>(&account)]() {
                  return signedIn && signedIn->identity()
                             ? std::optional(signedIn->identity()->user.id)
                             : std::nullopt;
              },
              mainExecutor())),
          controller(store, lessonSource, clock)
    {
        DesktopMeResult identity;
        identity.user.id = user;
        AccountProbe::setIdentity(account, identity);
        AccountProbe::setPhase(account, DesktopAccountController::Phase::signedIn);
        AccountProbe::setAccess(account,
                                QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
                                *Date::fromDateTime(QDateTime::fromString(
                                    QStringLiteral("2030-01-01T13:00:00Z"), Qt::ISODate)));
        controller.setAccount(&account);
        controller.setCloudAPI(std::make_shared<CloudRecordAPI>(account, configuration));
        settle();
    }

    ~Computer() { settle(); }

    // Waits on the real sockets and the store's thread until nothing runs any more.
    bool settle()
    {
        const bool settled = QTest::qWaitFor(
            [this] {
                return !controller.cloudBusy() && !controller.loading() && !controller.mutating();
            },
            20000);
        drainMainExecutor();
        return settled && !controller.cloudBusy() && !controller.loading();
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
        return row ? controller.storageLabel(*row) : QString();
    }

    QTemporaryDir folder;
    ManualClock clock;
    FakeLesson lessonSource;
    HttpsTransport transport;
    DesktopAuthConfiguration configuration;
    DesktopAccountController account;
    std::shared_ptr<LessonRecordStoring> store;
    RecordsController controller;
};

} // namespace

class RecordsTwoComputersTest : public QObject
{
    Q_OBJECT
private slots:
    void twoComputersStayInStep();
    void recordRepliesMayBeAsLargeAsTheServicesSnapshots();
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
    CloudRecordMetadata metadata;
    metadata.cloudId = UuidText::lower(longLesson.id);
    metadata.originRecordKey = UuidText::lower(QUuid::createUuid());
    metadata.title = longLesson.title;
    metadata.startedAt = content.startedAt;
    metadata.endedAt = content.endedAt;
    metadata.durationMs = content.durationMs;
    metadata.status = content.status;
    metadata.sourceLanguage = content.sourceLanguage;
    metadata.targetLanguage = content.targetLanguage;
    metadata.audioSource = content.audioSource;
    metadata.revision = 1;
    records.put(metadata, content);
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

QTEST_GUILESS_MAIN(RecordsTwoComputersTest)
#include "tst_records_two_computers.moc"
