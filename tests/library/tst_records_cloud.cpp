/*
 * Runs the records controller's cloud operations (listing, upload, rename, deletion, download) in
 * one process and checks the requests sent, the state stored and the state published. Each test
 * builds a Harness, which puts a real controller and cloud API over an in-memory store, a fake
 * secret backend and a fake record service. A test puts copies into the service or records into
 * the store, calls the controller, then drains the main executor, since the operations are
 * asynchronous and their results can be read only after that. Failures are produced through the
 * service's intercept hook, where an empty optional lets the service answer by itself. Local
 * records are keyed by upper-case UUID text and cloud copies by lower-case text, so lookups have
 * to use the matching form.
 */
#include "records/RecordTestSupport.h"
#include "support/AccountControllerProbe.h"
#include "support/FakeRecordService.h"
#include "support/FakeSecretBackend.h"
#include "support/InMemoryLessonRecordStore.h"

#include "account/AccountController.h"
#include "account/SecretServiceTokenStore.h"
#include "lesson/LiveCaptionSource.h"
#include "library/CloudRecordAPI.h"
#include "library/RecordsController.h"
#include "support/Iso8601.h"
#include "support/StrictJson.h"
#include "support/UuidText.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "views/library/RecordsViewModel.h"

#include <QTest>

using namespace tarvex;

namespace {

using AccountProbe = AccountControllerProbe;
using Response = FakeRecordService::Response;
using ServiceRequest = FakeRecordService::Request;

// The identity given to the account and the owner under which states are saved and read. Both have
// to be the same text, or a state seeded by a test would not belong to the signed-in user.
const QString user = QStringLiteral("u1");
// Expected word for word, both after an expired cursor that could not be recovered and after
// replies that cannot be read.
const QString generalNotice = QStringLiteral("暂时无法连接云端，已保存的本机文字仍可阅读。");
// Used in two directions: the fake service sends it as its own failure code, and the controller is
// expected to report it for an unreadable failure, an unusable cursor, a listing that never ends
// and a download of the wrong record.
const QString unavailable = QStringLiteral("RECORDS_UNAVAILABLE");

// Makes a fixed UUID that a test can name by one character: 'a' gives
// aaaaaaaa-0000-4000-8000-00000000000a. The character must be a hexadecimal digit, because the
// parse result is dereferenced unchecked.
QUuid id(char digit)
{
    const QString hex(8, QLatin1Char(digit));
    return *UuidText::parse(hex + QStringLiteral("-0000-4000-8000-00000000000") + QChar(digit));
}

// Pads the hour to two digits, so 9 gives 2024-05-01T09:00:00.000Z. Hours from 0 to 23 give a
// valid time on the one fixed day, and a larger hour stands for a later lesson.
QString iso(int hour)
{
    return QStringLiteral("2024-05-01T%1:00:00.000Z").arg(hour, 2, 10, QLatin1Char('0'));
}

// Builds a completed lesson of one minute with a single confirmed caption. The source text is a
// parameter so that a test can recognise whose content it received.
LessonRecord record(char digit, const QString &title, int hour, const QString &source)
{
    LessonRecord value =
        lessonRecord(title, user, Iso8601::parseWithFractionalSeconds(iso(hour))->secondsSince2001);
    // Replaces the identifier from the helper, so that the digit alone decides which record this
    // is and which keys it has in the stored state.
    value.id = id(digit);
    value.status = LessonRecordStatus::completed;
    value.duration = 60;
    // Keeps the end in step with the duration of 60 seconds set above.
    value.endedAt = value.startedAt.addingSeconds(60);
    value.segments = {confirmedSegment(QStringLiteral("s"), 0, source, QStringLiteral("译文"))};
    return value;
}

// A cloud copy put in place by another device.
CloudRecordMetadata cloudCopy(char digit, const QString &title, int hour)
{
    // The title doubles as the caption text here. Tests that check downloaded text freeze a record
    // of their own and put that content beside this metadata.
    const CloudContent content = CloudContent::freeze(record(digit, title, hour, title));
    CloudRecordMetadata value = FakeRecordService::uploaded(title, content);
    // Sets a predictable cloud id, so a test can write the request path before anything is sent. A
    // local record made with the same digit has the same UUID, which ties the two together without
    // a stored binding.
    value.cloudId = UuidText::lower(id(digit));
    return value;
}

// A caption source with no session, configuration or segments, so no lesson in progress takes part
// in the record list or stands in the way of an operation.
class FakeLesson final : public LiveCaptionSource
{
public:
    SessionPhase phase() const override { return SessionPhase::ready; }
    std::optional<QUuid> sessionID() const override { return std::nullopt; }
    std::optional<LessonConfiguration> configuration() const override { return std::nullopt; }
    QList<CaptionSegment> visibleSegments() const override { return {}; }
};

// Wraps the synchronous reply in a task, which is the form the cloud API's transport returns. The
// request is taken by value so that it lives in the coroutine frame; the service is a plain
// pointer and has to outlive the task.
Task<HttpsReply> answer(FakeRecordService *service, HttpsRequest request)
{
    co_return service->reply(request);
}

// Uses the application's own service origin, which must be accepted because the optional is
// dereferenced. Nothing goes out to it: the transport given to the cloud API answers from the fake
// service.
DesktopAuthConfiguration configuration()
{
    return *DesktopAuthConfiguration::forOrigin(DesktopAuthConfiguration::serviceOrigin());
}

// The controller over an in-memory store and a signed-in account whose requests the record
// service answers in-process.
struct Harness
{
    // Order matters in the body: the identity is set before the controller sees the account, and
    // the account is set before the cloud API. The closing drain finishes whatever these steps
    // queued, so a test starts with an idle executor.
    Harness()
        : account(auth, nullptr,
                  std::make_shared<SecretServiceTokenStore>(
                      auth.secretService(), SecretServiceTokenStore::currentDeviceRefreshAccount(),
                      std::make_shared<FakeSecretBackend>(), mainExecutor()))
    {
        DesktopMeResult identity;
        identity.user.id = user;
        AccountProbe::setIdentity(account, identity);
        // The transport lambda captures this pointer rather than the harness. It stays valid
        // because the service is a member and the destructor ends the controller first.
        FakeRecordService *records = &service;
        controller = std::make_unique<RecordsController>(store, lesson, clock);
        controller->setAccount(&account);
        controller->setCloudAPI(std::make_shared<CloudRecordAPI>(
            account, auth, std::nullopt,
            [records](HttpsRequest request) { return answer(records, std::move(request)); }));
        drainMainExecutor();
    }

    // Drops the controller first and then drains, so tasks still queued run to their end while the
    // store, account and service they may refer to exist. Leaving this to member destruction would
    // let such tasks outlive those objects.
    ~Harness()
    {
        controller.reset();
        drainMainExecutor();
    }

    // Runs one whole synchronisation. The replies come from this process, so a single drain
    // carries it through all its pages. Tests that need a run still in progress call refreshCloud
    // themselves and leave out the drain.
    void sync()
    {
        controller->refreshCloud();
        drainMainExecutor();
    }

    // Reads what the store holds, which can differ from the state the controller publishes: a
    // pending upload, for example, is in the first and not in the second. The drain has to
    // complete the read before the return, because the task writes into a local variable that is
    // then dereferenced.
    CloudRecordState stored()
    {
        std::optional<CloudRecordState> state;
        spawn(mainExecutor(), [this, &state]() -> Task<void> {
            Task<CloudRecordState> reading = store->cloudState(user);
            state = co_await std::move(reading);
        });
        drainMainExecutor();
        return *state;
    }

    // Selects by identifier through the controller's own rows, as a list view would. An identifier
    // that is not listed selects nothing. The drain matters because selecting a cloud entry
    // without text starts its download.
    void select(const QUuid &recordID)
    {
        for (const LessonRecordSummary &row : controller->records()) {
            if (row.record.id == recordID)
                controller->select(row);
        }
        drainMainExecutor();
    }

    // Requests as "METHOD path?cursor", without the capabilities.
    QStringList sent() const
    {
        // Capabilities requests are left out so that indexes count listing and record requests
        // alone. The collection itself has an empty path, so a full listing reads "GET " with its
        // trailing space, and a later page reads "GET ?" followed by the cursor.
        QStringList lines;
        for (const ServiceRequest &request : service.requests()) {
            if (request.path == u"/capabilities")
                continue;
            lines.append(QString::fromLatin1(request.method) + u' ' + request.path +
                         (request.cursor ? u'?' + *request.cursor : QString()));
        }
        return lines;
    }

    // Members are destroyed from the last to the first, and the initialisation order counts too:
    // auth comes before account, whose token store is built from it. The controller comes last
    // because it uses the store, lesson, clock and account above it.
    ManualClock clock;
    FakeLesson lesson;
    std::shared_ptr<InMemoryLessonRecordStore> store =
        std::make_shared<InMemoryLessonRecordStore>();
    DesktopAuthConfiguration auth = configuration();
    AccountController account;
    FakeRecordService service;
    std::unique_ptr<RecordsController> controller;
};

// The titles in the order shown. Comparing the whole list also proves that a record and its cloud
// copy do not appear as two rows.
QStringList titles(const RecordsController &controller)
{
    QStringList list;
    for (const LessonRecordSummary &row : controller.records())
        list.append(row.record.title);
    return list;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and the suffix _data. Since
// every test has a harness of its own, no stored state or request log passes from one row to the
// next.
class RecordsCloudTest : public QObject
{
    Q_OBJECT
private slots:
    void aFirstRunListsEverythingAndLaterRunsOnlyChanges();
    void anExpiredCursorFallsBackToOneFullListing();
    void aFullListingKeepsOnlyDownloadedCopiesItNoLongerNames();
    void longListings_data();
    void longListings();
    void unusableCursorsAreNeverStored_data();
    void unusableCursorsAreNeverStored();
    void disabledCloudRecords();
    void operationsWaitForTheRunningOne_data();
    void operationsWaitForTheRunningOne();
    void failuresAreReported_data();
    void failuresAreReported();
    void anAccountChangeDropsARunningMutation();
    void uploadBindsTheRecord();
    void aRepeatedUploadResendsThePendingOne();
    void uploadAsNewAfterAnOriginConflict();
    void renameRoutes_data();
    void renameRoutes();
    void renameConflict_data();
    void renameConflict();
    void aDeletionConflictIsNoChoiceOfNames();
    void keepMyNameAnswersOnlyItsOwnConflict();
    void localDeletionKeepsStoredKeys();
    void cloudDeletionReusesItsKey();
    void cloudDeletionNeedsMetadata();
    void downloadCachesTheContent();
    void aDownloadOfAnotherRecordIsRefused();
    void aDeletedCopyIsNotDownloaded();
};

void RecordsCloudTest::aFirstRunListsEverythingAndLaterRunsOnlyChanges()
{
    Harness harness;
    // Five copies at two a page need three requests. The cursors sent with the second and third
    // carry the positions 2 and 4.
    harness.service.pageSize = 2;
    for (char digit : {'a', 'b', 'c', 'd', 'e'})
        harness.service.put(cloudCopy(digit, QStringLiteral("Lesson ") + QChar(digit), 9),
                            CloudContent());
    harness.sync();

    RecordsController &controller = *harness.controller;
    QCOMPARE(controller.cloudBusy(), false);
    QCOMPARE(controller.cloudNotice(), std::nullopt);
    QCOMPARE(harness.sent(), (QStringList{"GET ", "GET ?f.1.2.5", "GET ?f.1.4.5"}));
    QCOMPARE(controller.records().size(), 5);
    // The stored and published states must agree after a run. The sync cursor ends in 5 after five
    // puts, and the put further down moves it to 6.
    const CloudRecordState first = harness.stored();
    QCOMPARE(first.cursor, QStringLiteral("s.1.5"));
    QCOMPARE(controller.cloudState(), first);

    // Another device renames one copy; the next run asks only for what changed since.
    CloudRecordMetadata renamed = *harness.service.metadata(UuidText::lower(id('c')));
    renamed.title = QStringLiteral("Renamed elsewhere");
    harness.service.put(renamed, CloudContent());
    harness.sync();
    // The first three requests belong to the full listing, so exactly one request may follow them.
    // Five entries remaining in the metadata shows that the change was merged by cloud id instead
    // of added or put in place of the rest.
    QCOMPARE(harness.sent().mid(3), QStringList{"GET /changes?s.1.5"});
    QCOMPARE(harness.stored().cursor, QStringLiteral("s.1.6"));
    QCOMPARE(harness.stored().metadata.size(), 5);
    QVERIFY(titles(controller).contains(QStringLiteral("Renamed elsewhere")));
}

void RecordsCloudTest::anExpiredCursorFallsBackToOneFullListing()
{
    Harness harness;
    harness.service.put(cloudCopy('a', QStringLiteral("Kept"), 9), CloudContent());
    harness.sync();
    // Makes the cursor s.1.1 from the first run unusable. The next run tries it once, is refused,
    // and lists everything from the start, which yields s.2.1.
    harness.service.expireCursors();
    harness.sync();
    QCOMPARE(harness.sent().mid(1), (QStringList{"GET /changes?s.1.1", "GET "}));
    QCOMPARE(harness.stored().cursor, QStringLiteral("s.2.1"));
    QCOMPARE(harness.controller->cloudFailureCode(), std::nullopt);

    // A second expiry in one run ends it with that code and stores nothing.
    harness.service.intercept = [](const ServiceRequest &request) -> std::optional<Response> {
        // Both listing roads are refused while the capabilities request still gets its normal
        // answer, so the run gets as far as the fallback and fails there. Without the limit of one
        // fallback this service would keep the run going for ever.
        if (request.method == "GET" && (request.path.isEmpty() || request.path == u"/changes"))
            return FakeRecordService::failure(410, QStringLiteral("CURSOR_EXPIRED"));
        return std::nullopt;
    };
    harness.sync();
    QCOMPARE(harness.sent().mid(3), (QStringList{"GET /changes?s.2.1", "GET "}));
    QCOMPARE(harness.controller->cloudFailureCode(), QStringLiteral("CURSOR_EXPIRED"));
    QCOMPARE(harness.controller->cloudNotice(), generalNotice);
    QCOMPARE(harness.stored().cursor, QStringLiteral("s.2.1"));
    QCOMPARE(harness.controller->cloudBusy(), false);
}

void RecordsCloudTest::aFullListingKeepsOnlyDownloadedCopiesItNoLongerNames()
{
    Harness harness;
    // Two copies are known beforehand, and only b has downloaded content. The listing names c
    // alone, so a is dropped, while b survives because its text would otherwise be lost from this
    // computer.
    CloudRecordState known;
    for (char digit : {'a', 'b'})
        known.metadata.insert(UuidText::lower(id(digit)), cloudCopy(digit, "Gone", 9));
    known.caches.insert(UuidText::lower(id('b')),
                        CloudContent::freeze(record('b', "Gone", 9, "text")));
    // The save is spawned before the synchronisation and needs no drain of its own, because the
    // one in sync finishes both. The lambda refers to the local state, which lives until the test
    // returns.
    spawn(mainExecutor(), [&]() { return harness.store->saveCloudState(known, user); });
    harness.service.put(cloudCopy('c', QStringLiteral("Listed"), 9), CloudContent());
    harness.sync();
    QCOMPARE(harness.stored().metadata.keys(),
             (QList{UuidText::lower(id('b')), UuidText::lower(id('c'))}));
}

void RecordsCloudTest::longListings_data()
{
    // The third column holds requests 220 and 221, the two on either side of the limit. The last
    // row announces 1000 pages, more than a run may ask for, so its end is set by the controller
    // and not by the service.
    QTest::addColumn<bool>("changes");
    QTest::addColumn<int>("pagesBeforeTheEnd");
    QTest::addColumn<QStringList>("from220");
    QTest::addColumn<std::optional<QString>>("code");

    // Request 221 of a changes listing still unfinished starts one full listing.
    QTest::newRow("changes past 220 pages restart as a full listing")
        << true << 300 << QStringList{"GET /changes?n219", "GET "} << std::optional<QString>();
    QTest::newRow("a full listing goes on past 220 pages")
        << false << 300 << QStringList{"GET ?n219", "GET ?n220"} << std::optional<QString>();
    QTest::newRow("a 440th page with a next cursor gives up")
        << false << 1000 << QStringList{"GET ?n219", "GET ?n220"} << std::optional(unavailable);
}

void RecordsCloudTest::longListings()
{
    QFETCH(bool, changes);
    QFETCH(int, pagesBeforeTheEnd);
    QFETCH(QStringList, from220);
    QFETCH(std::optional<QString>, code);

    Harness harness;
    CloudRecordState known;
    // A stored cursor is what makes the run begin with changes. With n0 the first request carries
    // n0 and request 220 carries n219; a full listing starts without a cursor, yet its request 220
    // carries n219 as well.
    if (changes)
        known.cursor = QStringLiteral("n0");
    spawn(mainExecutor(), [&]() { return harness.store->saveCloudState(known, user); });
    int served = 0;
    harness.service.intercept = [&](const ServiceRequest &request) -> std::optional<Response> {
        if (request.method != "GET" || request.path == u"/capabilities")
            return std::nullopt;
        CloudRecordPage page;
        page.syncCursor = QStringLiteral("done");
        // Page k names the cursor nk until the last page, which has none and so ends the listing.
        // The count runs on across a restart: with 300 pages, the full listing begun at request
        // 221 ends after 80 pages.
        if (++served < pagesBeforeTheEnd)
            page.nextCursor = QStringLiteral("n%1").arg(served);
        return FakeRecordService::ready(page.toJson());
    };
    harness.sync();

    const QStringList sent = harness.sent();
    QCOMPARE(sent.mid(219, 2), from220);
    QCOMPARE(harness.controller->cloudFailureCode(), code);
    // Giving up comes after 440 requests, twice the 220 pages of the changes limit. The old cursor
    // has to stay, because storing one from an unfinished listing would skip the records that were
    // not reached.
    if (code) {
        QCOMPARE(sent.size(), 440);
        QCOMPARE(harness.stored().cursor, known.cursor);
    } else {
        QCOMPARE(harness.stored().cursor, QStringLiteral("done"));
    }
}

void RecordsCloudTest::unusableCursorsAreNeverStored_data()
{
    QTest::addColumn<bool>("next");
    QTest::addColumn<QString>("cursor");
    // Each row breaks one rule for a cursor: its characters, its presence or its length. The last
    // would add a parameter of its own if it were placed in the query of the following request.
    QTest::newRow("a sync cursor with a space") << false << QStringLiteral("s 1");
    QTest::newRow("an empty sync cursor") << false << QString();
    QTest::newRow("a sync cursor of 2049 bytes") << false << QString(2049, u'a');
    QTest::newRow("a next cursor with a query of its own") << true << QStringLiteral("a&limit=1");
}

void RecordsCloudTest::unusableCursorsAreNeverStored()
{
    QFETCH(bool, next);
    QFETCH(QString, cursor);

    Harness harness;
    harness.service.intercept = [&](const ServiceRequest &request) -> std::optional<Response> {
        if (request.method != "GET" || request.path == u"/capabilities")
            return std::nullopt;
        CloudRecordPage page;
        page.records.append(cloudCopy('a', QStringLiteral("Listed"), 9));
        // Only one of the two cursors is at fault in a row. With a bad next cursor the sync cursor
        // is sound, so the refusal can come from nothing else.
        page.syncCursor = next ? QStringLiteral("fine") : cursor;
        if (next)
            page.nextCursor = cursor;
        return FakeRecordService::ready(page.toJson());
    };
    harness.sync();
    // The run ends at the first page. The record on that page is valid, yet it is neither stored
    // nor listed, because a page is accepted as a whole or not at all.
    QCOMPARE(harness.sent().size(), 1);
    QCOMPARE(harness.controller->cloudFailureCode(), unavailable);
    QCOMPARE(harness.stored(), CloudRecordState());
    QVERIFY(harness.controller->records().isEmpty());
    // A sound cursor makes the next run whole again.
    harness.service.intercept = {};
    harness.sync();
    QCOMPARE(harness.controller->cloudFailureCode(), std::nullopt);
}

void RecordsCloudTest::disabledCloudRecords()
{
    Harness harness;
    // The run stops after reading the capabilities. They are still published, so the interface can
    // tell a service that is switched off from one that failed, and no listing request is made.
    harness.service.capabilities.enabled = false;
    harness.sync();
    QCOMPARE(harness.controller->cloudNotice(),
             QStringLiteral("云端记录暂未开放，本机记录仍可阅读。"));
    QCOMPARE(harness.controller->capabilities()->enabled, false);
    QVERIFY(harness.sent().isEmpty());
    QCOMPARE(harness.controller->cloudBusy(), false);
}

void RecordsCloudTest::operationsWaitForTheRunningOne_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("a synchronisation runs") << QStringLiteral("busy");
    QTest::newRow("the account is blocked here") << QStringLiteral("blocked");
    QTest::newRow("an update installs") << QStringLiteral("gate");
}

void RecordsCloudTest::operationsWaitForTheRunningOne()
{
    QFETCH(QString, obstacle);
    Harness harness;
    harness.service.put(cloudCopy('a', QStringLiteral("Cloud"), 9), CloudContent());
    harness.sync();
    // Every request fails from here on, capabilities included. This gives the controller a notice,
    // and the checks below can then tell whether a refused operation touched it.
    harness.service.intercept = [](const ServiceRequest &) -> std::optional<Response> {
        return FakeRecordService::failure(500, QStringLiteral("RECORDS_UNAVAILABLE"));
    };
    harness.controller->refreshCloud(); // fails and sets a notice
    drainMainExecutor();
    const std::optional<QString> notice = harness.controller->cloudNotice();
    QVERIFY(notice);
    harness.select(id('a'));
    // Counted after the selection, because selecting a copy without text may send a download
    // request of its own.
    const qsizetype before = harness.service.requests().size();

    if (obstacle == u"busy")
        harness.controller->refreshCloud(); // left running while the others are asked for
    else if (obstacle == u"blocked")
        AccountProbe::setLocalBlocked(harness.account, true);
    else
        harness.controller->setCanStartOperation([] { return false; });
    // All three are asked for without a drain between them. Each must be turned away at once
    // rather than queued, or its request would appear after the drain below.
    harness.controller->downloadSelected();
    harness.controller->deleteCloudSelected();
    harness.controller->renameSelected(QStringLiteral("New"));
    // A refused refresh must leave the earlier notice in place. The busy row is excluded because
    // its refresh was accepted and may change the notice itself.
    if (obstacle != u"busy") {
        harness.controller->refreshCloud();
        QCOMPARE(harness.controller->cloudNotice(), notice);
    }
    drainMainExecutor();
    const QString recordPath = u'/' + UuidText::lower(id('a'));
    // In the busy row the running refresh adds requests, so the paths are checked instead of the
    // number: none may address the record. In the other two rows the number must not change
    // either.
    for (const ServiceRequest &request : harness.service.requests().mid(before))
        QVERIFY(request.path != recordPath);
    if (obstacle != u"busy")
        QCOMPARE(harness.service.requests().size(), before);
}

void RecordsCloudTest::failuresAreReported_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("code");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("conflictKept");

    // The last column says whether a conflict already waiting for an answer survives the new
    // failure. It does for the first three rows; a new revision conflict replaces it, and as this
    // one brings no current copy, there is nothing left to choose from.
    QTest::newRow("a code of the service")
        << 410 << QByteArray(R"({"code":"RECORD_DELETED"})")
        << std::optional(QStringLiteral("RECORD_DELETED"))
        << QStringLiteral("这份云端记录已删除，本机副本仍可阅读。") << true;
    QTest::newRow("an unreadable failure")
        << 502 << QByteArray("<html>") << std::optional(unavailable) << generalNotice << true;
    // A reply with status 200 whose data cannot be read carries no failure code, so the code stays
    // empty and the notice alone tells the user.
    QTest::newRow("a success that does not read")
        << 200 << QByteArray(R"({"status":"ready","data":{}})") << std::optional<QString>()
        << generalNotice << true;
    QTest::newRow("a revision conflict without the current copy")
        << 409 << QByteArray(R"({"code":"REVISION_CONFLICT"})")
        << std::optional(QStringLiteral("REVISION_CONFLICT"))
        << QStringLiteral("另一台设备修改了名称，请选择要保留的名称。") << false;
}

void RecordsCloudTest::failuresAreReported()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, code);
    QFETCH(QString, notice);
    QFETCH(bool, conflictKept);

    Harness harness;
    harness.service.put(cloudCopy('a', QStringLiteral("Cloud"), 9), CloudContent());
    harness.sync();
    harness.select(id('a'));
    drainMainExecutor();
    // An earlier conflict is waiting for an answer.
    CloudRecordMetadata theirs = cloudCopy('a', QStringLiteral("Elsewhere"), 9);
    // Puts the service ahead of the revision the controller learned in its synchronisation, so the
    // rename that follows is refused as a conflict.
    theirs.revision = 2;
    harness.service.put(theirs, CloudContent());
    harness.controller->renameSelected(QStringLiteral("Mine"));
    drainMainExecutor();
    QVERIFY(harness.controller->renameConflict());
    // Taken after the first conflict, so that the comparison below isolates the second rename: a
    // failed attempt may change the code, the notice and the conflict, but not the published cloud
    // state.
    const CloudRecordState published = harness.controller->cloudState();

    harness.service.intercept = [&](const ServiceRequest &) -> std::optional<Response> {
        return Response{status, body};
    };
    harness.controller->renameSelected(QStringLiteral("Mine again"));
    drainMainExecutor();
    QCOMPARE(harness.controller->cloudFailureCode(), code);
    QCOMPARE(harness.controller->cloudNotice(), notice);
    QCOMPARE(harness.controller->renameConflict().has_value(), conflictKept);
    QCOMPARE(harness.controller->cloudState(), published);
    QCOMPARE(harness.controller->cloudBusy(), false);
}

void RecordsCloudTest::anAccountChangeDropsARunningMutation()
{
    Harness harness;
    harness.service.put(cloudCopy('a', QStringLiteral("Cloud"), 9), CloudContent());
    harness.sync();
    harness.select(id('a'));
    const CloudRecordState before = harness.stored();
    // Deliberately not drained: the rename has been accepted but has not yet sent anything when
    // the account generation goes up. It has to notice the change when it resumes and stop without
    // a request.
    harness.controller->renameSelected(QStringLiteral("Too late"));
    // The account moves on before the rename's request is made.
    AccountProbe::setGeneration(harness.account, AccountProbe::generation(harness.account) + 1);
    harness.controller->accountChanged();
    drainMainExecutor();
    QVERIFY(harness.service.requests("PATCH", u'/' + UuidText::lower(id('a'))).isEmpty());
    // The stored state of the user stays as it was, while the published state is emptied. The
    // dropped rename sets no notice either, since its outcome no longer concerns the account now
    // shown.
    QCOMPARE(harness.stored(), before);
    QCOMPARE(harness.controller->cloudNotice(), std::nullopt);
    QCOMPARE(harness.controller->cloudState(), CloudRecordState());
}

void RecordsCloudTest::uploadBindsTheRecord()
{
    Harness harness;
    harness.store->insertStored(record('a', QStringLiteral("Mechanics"), 9, QStringLiteral("F")));
    // Needed before the upload: it fetches the capabilities and lists the record just put into the
    // store, so that the record can be selected.
    harness.sync();
    harness.select(id('a'));
    QVERIFY(harness.controller->canUploadSelection());
    QVERIFY(!RecordsViewModel::uploadSizeDescription(harness.controller->selected(),
                                                     InterfaceLanguage::english)
                 .isEmpty());
    harness.controller->uploadSelected(false);
    drainMainExecutor();

    const QList<ServiceRequest> posts = harness.service.requests("POST", QString());
    QCOMPARE(posts.size(), 1);
    const CloudRecordState state = harness.stored();
    const QString localKey = UuidText::upper(id('a'));
    const QString cloudId = state.bindings.value(localKey);
    // The key has the length of a UUID with its hyphens: 32 digits and 4 hyphens make 36
    // characters.
    QCOMPARE(QString::fromLatin1(*posts[0].idempotencyKey).size(), 36);
    QVERIFY(harness.service.metadata(cloudId));
    // The pending entry exists only while an upload is unsettled. A missing map and an empty one
    // both count as settled here.
    QCOMPARE(state.uploads.value_or(QMap<QString, CloudRecordState::PendingUpload>()).size(), 0);
    // The uploaded content is cached under its cloud id straight away, so the record counts as
    // readable offline without a download. The origin key in the metadata matches the one kept for
    // the local record, which links the two.
    QCOMPARE(state.caches.value(cloudId), *harness.service.content(cloudId));
    QCOMPARE(state.metadata.value(cloudId).originRecordKey, state.origins.value(localKey));
    QCOMPARE(harness.controller->cloudState(), state);
    QCOMPARE(
        RecordsViewModel::storageLabel(*harness.controller, harness.controller->records().first()),
        QStringLiteral("已上传 · 可离线阅读"));
    QVERIFY(!harness.controller->canUploadSelection());
}

void RecordsCloudTest::aRepeatedUploadResendsThePendingOne()
{
    Harness harness;
    harness.store->insertStored(record('a', QStringLiteral("Mechanics"), 9, QStringLiteral("F")));
    harness.sync();
    harness.select(id('a'));
    // Only the upload fails. The outcome of a 503 is uncertain for the client, since the service
    // may have stored the record before failing, so the same request must be repeatable.
    harness.service.intercept = [](const ServiceRequest &request) -> std::optional<Response> {
        if (request.method == "POST")
            return FakeRecordService::failure(503, QStringLiteral("RECORDS_UNAVAILABLE"));
        return std::nullopt;
    };
    harness.controller->uploadSelected(false);
    drainMainExecutor();
    QCOMPARE(harness.controller->cloudFailureCode(), unavailable);
    // The pending upload is in the store, not in the published state.
    QVERIFY(harness.stored().uploads->contains(UuidText::upper(id('a'))));
    QVERIFY(!harness.controller->cloudState().uploads);

    // There is no cloud copy yet, so this renames the record in the local store. It makes the
    // record differ from the pending upload, which shows whether the repeat is built afresh or
    // sent as it was stored.
    harness.controller->renameSelected(QStringLiteral("Renamed since"));
    drainMainExecutor();
    harness.select(id('a'));
    harness.service.intercept = {};
    harness.controller->uploadSelected(false);
    drainMainExecutor();
    const QList<ServiceRequest> posts = harness.service.requests("POST", QString());
    QCOMPARE(posts.size(), 2);
    // An idempotency key stands for one particular request, so the key and the body have to be
    // repeated together. The body still says Mechanics although the record has a new title by now.
    QCOMPARE(posts[1].idempotencyKey, posts[0].idempotencyKey);
    QCOMPARE(posts[1].body, posts[0].body);
    QVERIFY(posts[1].body.contains("Mechanics"));
}

void RecordsCloudTest::uploadAsNewAfterAnOriginConflict()
{
    Harness harness;
    harness.store->insertStored(record('a', QStringLiteral("Mechanics"), 9, QStringLiteral("F")));
    harness.sync();
    harness.select(id('a'));
    harness.service.intercept = [](const ServiceRequest &request) -> std::optional<Response> {
        if (request.method == "POST")
            return FakeRecordService::failure(409, QStringLiteral("ORIGIN_CONFLICT"));
        return std::nullopt;
    };
    harness.controller->uploadSelected(false);
    drainMainExecutor();
    QCOMPARE(harness.controller->cloudFailureCode(), QStringLiteral("ORIGIN_CONFLICT"));
    harness.service.intercept = {};
    // With true the upload is a new one: both the idempotency key and the origin key are replaced.
    // Sending the old origin key again would describe the same origin that the service has just
    // refused.
    harness.controller->uploadSelected(true);
    drainMainExecutor();

    const QList<ServiceRequest> posts = harness.service.requests("POST", QString());
    QCOMPARE(posts.size(), 2);
    QVERIFY(posts[1].idempotencyKey != posts[0].idempotencyKey);
    // Reads the origin key out of the body that was sent, so the check covers the request itself
    // and not just the stored state.
    const auto origin = [](const ServiceRequest &request) {
        return JsonObjectReader(StrictJson::parseObject(request.body))
            .string(QStringLiteral("originRecordKey"));
    };
    QVERIFY(origin(posts[1]) != origin(posts[0]));
    // The new origin key takes the place of the refused one in the stored state, so later
    // operations on this record refer to the copy that was created.
    QCOMPARE(harness.stored().origins.value(UuidText::upper(id('a'))), origin(posts[1]));
    QVERIFY(harness.stored().bindings.contains(UuidText::upper(id('a'))));
}

void RecordsCloudTest::renameRoutes_data()
{
    QTest::addColumn<QString>("copy");
    QTest::addColumn<bool>("patched");
    QTest::addColumn<QString>("storedTitle");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<std::optional<RecordsController::Failure>>("failure");

    // The titles show which road was taken. The cloud road sends the text as typed, so the spaces
    // around New remain and the stored record keeps Local; the local road stores the trimmed New.
    QTest::newRow("a live cloud copy is renamed in the cloud only")
        << QStringLiteral("live") << true << QStringLiteral("Local") << QStringLiteral("  New  ")
        << std::optional<RecordsController::Failure>();
    QTest::newRow("a record whose copy is deleted is renamed here")
        << QStringLiteral("deleted") << false << QStringLiteral("New") << QStringLiteral("New")
        << std::optional<RecordsController::Failure>();
    // Nothing names the copy's revision any more: the record on this computer is renamed.
    QTest::newRow("a copy whose metadata is gone leaves the local road")
        << QStringLiteral("forgotten") << false << QStringLiteral("New") << QStringLiteral("New")
        << std::optional<RecordsController::Failure>();
    // Uses a title made of spaces, which leaves nothing after trimming. There is no cloud copy in
    // this row, so the refusal comes from the local road, and both titles stay as they were.
    QTest::newRow("a title the store refuses")
        << QStringLiteral("none") << false << QStringLiteral("Local") << QStringLiteral("Local")
        << std::optional(RecordsController::Failure::rename);
}

void RecordsCloudTest::renameRoutes()
{
    QFETCH(QString, copy);
    QFETCH(bool, patched);
    QFETCH(QString, storedTitle);
    QFETCH(QString, shownTitle);
    QFETCH(std::optional<RecordsController::Failure>, failure);

    Harness harness;
    harness.store->insertStored(record('a', QStringLiteral("Local"), 9, QStringLiteral("F")));
    // The record is a and its copy is b, so nothing but the binding connects them. That lets the
    // forgotten row keep a binding to a copy for which no metadata arrives.
    const QString cloudId = UuidText::lower(id('b'));
    CloudRecordState known;
    if (copy != u"none")
        known.bindings.insert(UuidText::upper(id('a')), cloudId);
    if (copy == u"live" || copy == u"deleted") {
        CloudRecordMetadata metadata = cloudCopy('b', QStringLiteral("Local"), 9);
        // One hour after the lesson's start. A deletion time turns the copy into a marker that
        // still arrives in listings but can no longer be renamed in the cloud.
        if (copy == u"deleted")
            metadata.deletedAt = iso(10);
        harness.service.put(metadata, CloudContent());
    }
    spawn(mainExecutor(), [&]() { return harness.store->saveCloudState(known, user); });
    harness.sync();
    harness.select(id('a'));
    harness.controller->renameSelected(failure ? QStringLiteral("   ") : QStringLiteral("  New  "));
    drainMainExecutor();

    QCOMPARE(harness.service.requests("PATCH", u'/' + cloudId).size(), patched ? 1 : 0);
    QCOMPARE(harness.store->storedRecords().first().title, storedTitle);
    // One row is expected throughout: a bound copy has to be merged with its local record instead
    // of being listed beside it.
    QCOMPARE(titles(*harness.controller), QStringList{shownTitle});
    QCOMPARE(harness.controller->selected()->title, shownTitle);
    QCOMPARE(harness.controller->failure(), failure);
    QCOMPARE(harness.controller->mutating(), false);
}

void RecordsCloudTest::renameConflict_data()
{
    QTest::addColumn<bool>("keepLocal");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("patches");
    // Keeping the local name costs a second PATCH. Taking the cloud's name needs none, since the
    // conflict reply already brought the current copy.
    QTest::newRow("keep my name") << true << QStringLiteral("Mine") << 2;
    QTest::newRow("take the cloud's") << false << QStringLiteral("Theirs") << 1;
}

void RecordsCloudTest::renameConflict()
{
    QFETCH(bool, keepLocal);
    QFETCH(QString, title);
    QFETCH(int, patches);

    Harness harness;
    harness.service.put(cloudCopy('a', QStringLiteral("First"), 9), CloudContent());
    harness.sync();
    harness.select(id('a'));
    CloudRecordMetadata theirs = *harness.service.metadata(UuidText::lower(id('a')));
    theirs.title = QStringLiteral("Theirs");
    // The controller still holds the earlier revision from its synchronisation, so its first PATCH
    // is refused and the reply carries this newer copy.
    theirs.revision = 2;
    harness.service.put(theirs, CloudContent());
    harness.controller->renameSelected(QStringLiteral("Mine"));
    drainMainExecutor();
    QCOMPARE(harness.controller->cloudFailureCode(), QStringLiteral("REVISION_CONFLICT"));
    QCOMPARE(harness.controller->renameConflict()->title, QStringLiteral("Theirs"));

    harness.controller->resolveRename(keepLocal);
    drainMainExecutor();
    const QList<ServiceRequest> sent = harness.service.requests("PATCH", u'/' + theirs.cloudId);
    QCOMPARE(sent.size(), patches);
    // The second attempt must name revision 2 from the conflict, in the quoted form of an entity
    // tag. Repeating the revision of the first attempt would meet the same conflict again.
    if (keepLocal)
        QCOMPARE(sent.last().ifMatch, QByteArray("\"2\""));
    QCOMPARE(harness.controller->renameConflict(), std::nullopt);
    // Only the rename sent again still has a title that a new conflict could keep.
    QCOMPARE(harness.controller->renameCandidate(),
             keepLocal ? std::optional(title) : std::nullopt);
    QCOMPARE(titles(*harness.controller), QStringList{title});
    QCOMPARE(harness.stored().metadata.value(theirs.cloudId).title, title);
}

void RecordsCloudTest::aDeletionConflictIsNoChoiceOfNames()
{
    Harness harness;
    harness.service.put(cloudCopy('a', QStringLiteral("First"), 9), CloudContent());
    harness.sync();
    harness.select(id('a'));
    CloudRecordMetadata theirs = *harness.service.metadata(UuidText::lower(id('a')));
    // Raised without the controller knowing, so the deletion is refused for an outdated revision.
    // The code is the same as for a rename, but the notice asks for another deletion and no choice
    // of names is offered.
    theirs.revision = 5;
    harness.service.put(theirs, CloudContent());
    harness.controller->deleteCloudSelected();
    drainMainExecutor();
    QCOMPARE(harness.controller->cloudFailureCode(), QStringLiteral("REVISION_CONFLICT"));
    QCOMPARE(harness.controller->cloudNotice(),
             QStringLiteral("另一台设备刚修改过这份云端记录，请再删除一次。"));
    QCOMPARE(harness.controller->renameConflict(), std::nullopt);
    // After a synchronisation too, the deletion goes through under a key of its own.
    harness.sync();
    harness.controller->deleteCloudSelected();
    drainMainExecutor();
    const QList<ServiceRequest> sent = harness.service.requests("DELETE", u'/' + theirs.cloudId);
    QCOMPARE(sent.size(), 2);
    // The second deletion names another revision and is therefore a different request, which needs
    // a different key. Compare the unreadable failure in cloudDeletionReusesItsKey, where the
    // request is unchanged and the key is kept.
    QVERIFY(sent[1].idempotencyKey != sent[0].idempotencyKey);
    QVERIFY(harness.stored().metadata.value(theirs.cloudId).deletedAt);
    // The refused attempt's key, never to be sent again, is not left behind.
    QVERIFY(harness.stored().deletions->isEmpty());
}

void RecordsCloudTest::keepMyNameAnswersOnlyItsOwnConflict()
{
    Harness harness;
    harness.service.put(cloudCopy('a', QStringLiteral("A"), 9), CloudContent());
    harness.service.put(cloudCopy('b', QStringLiteral("B"), 10), CloudContent());
    harness.sync();
    // A rename of A succeeds and leaves its title as the candidate.
    harness.select(id('a'));
    harness.controller->renameSelected(QStringLiteral("A renamed"));
    drainMainExecutor();
    // B then meets a conflict without a rename of its own being kept: keeping "my name" must
    // not give B the title asked for A.
    harness.select(id('b'));
    CloudRecordMetadata theirs = *harness.service.metadata(UuidText::lower(id('b')));
    theirs.title = QStringLiteral("B elsewhere");
    theirs.revision = 4;
    harness.service.put(theirs, CloudContent());
    // The reply includes the current copy of B, which is what makes a later answer possible: it
    // supplies the cloud id and the revision for the repeated rename.
    harness.service.intercept = [&](const ServiceRequest &request) -> std::optional<Response> {
        if (request.method == "PATCH")
            return FakeRecordService::failure(409, QStringLiteral("REVISION_CONFLICT"), theirs);
        return std::nullopt;
    };
    harness.controller->renameSelected(QStringLiteral("B renamed"));
    drainMainExecutor();
    harness.service.intercept = {};
    // A is selected when the answer is given, so the repeat has to take its record and title from
    // the conflict and not from the selection. B ends as "B renamed", and A keeps "A renamed".
    harness.select(id('a'));
    harness.controller->resolveRename(true);
    drainMainExecutor();
    const QList<ServiceRequest> patches = harness.service.requests("PATCH", u'/' + theirs.cloudId);
    QCOMPARE(patches.size(), 2);
    QVERIFY(patches.last().body.contains("B renamed"));
    QCOMPARE(harness.service.metadata(theirs.cloudId)->title, QStringLiteral("B renamed"));
    QCOMPARE(harness.service.metadata(UuidText::lower(id('a')))->title,
             QStringLiteral("A renamed"));

    // After an account change nothing is left to keep: the cloud's name is adopted.
    harness.controller->renameSelected(QStringLiteral("A again"));
    harness.controller->accountChanged();
    drainMainExecutor();
    QCOMPARE(harness.controller->renameCandidate(), std::nullopt);
}

void RecordsCloudTest::localDeletionKeepsStoredKeys()
{
    Harness harness;
    // Record a starts at hour 9 and b at hour 8. The later lesson comes first in the list, so the
    // label check on the first row below reads a.
    harness.store->insertStored(record('a', QStringLiteral("Uploaded"), 9, QStringLiteral("F")));
    harness.store->insertStored(record('b', QStringLiteral("Pending"), 8, QStringLiteral("G")));
    harness.sync();
    harness.select(id('a'));
    harness.controller->uploadSelected(false);
    drainMainExecutor();
    // B's upload fails, so its pending upload and key live only in the store.
    harness.select(id('b'));
    harness.service.intercept = [](const ServiceRequest &request) -> std::optional<Response> {
        if (request.method == "POST")
            return FakeRecordService::failure(503, QStringLiteral("RECORDS_UNAVAILABLE"));
        return std::nullopt;
    };
    harness.controller->uploadSelected(false);
    drainMainExecutor();
    harness.service.intercept = {};
    // Holds the pending upload of B that the controller has not published. A deletion of A that
    // wrote back the published state would lose it, and with it the key that a repeat needs.
    const CloudRecordState before = harness.stored();
    const QString cloudA = before.bindings.value(UuidText::upper(id('a')));

    harness.select(id('a'));
    QVERIFY(harness.controller->canDeleteSelection());
    harness.controller->deleteSelected();
    drainMainExecutor();
    const CloudRecordState after = harness.stored();
    // Only the downloaded content of A goes. The pending uploads and origin keys of both records
    // stay untouched, and the published state catches up with the stored one.
    QVERIFY(!after.caches.contains(cloudA));
    QCOMPARE(after.uploads, before.uploads);
    QCOMPARE(after.origins, before.origins);
    QCOMPARE(harness.controller->cloudState(), after);
    QCOMPARE(harness.controller->selected(), std::nullopt);
    QCOMPARE(harness.controller->cloudBusy(), false);
    // A stays listed as a cloud copy to download; B's repeat sends the key it was given.
    QCOMPARE(
        RecordsViewModel::storageLabel(*harness.controller, harness.controller->records().first()),
        QStringLiteral("云端 · 尚未下载"));
    harness.select(id('b'));
    harness.controller->uploadSelected(false);
    drainMainExecutor();
    const QList<ServiceRequest> posts = harness.service.requests("POST", QString());
    // One request for A, one failed request for B and its repeat. The last two must share a key,
    // which shows that deleting A did not disturb B.
    QCOMPARE(posts.size(), 3);
    QCOMPARE(posts[2].idempotencyKey, posts[1].idempotencyKey);
}

void RecordsCloudTest::cloudDeletionReusesItsKey()
{
    Harness harness;
    harness.store->insertStored(record('a', QStringLiteral("Lesson"), 9, QStringLiteral("F")));
    // The copy has the same UUID as the local record, so the two belong together although no
    // binding was stored.
    harness.service.put(cloudCopy('a', QStringLiteral("Lesson"), 9), CloudContent());
    harness.sync();
    harness.select(id('a'));
    QVERIFY(harness.controller->canDeleteCloud());
    harness.service.intercept = [](const ServiceRequest &request) -> std::optional<Response> {
        if (request.method == "DELETE")
            return Response{502, "<html>"};
        return std::nullopt;
    };
    harness.controller->deleteCloudSelected();
    drainMainExecutor();
    harness.service.intercept = {};
    harness.controller->deleteCloudSelected();
    drainMainExecutor();

    const QString cloudId = UuidText::lower(id('a'));
    const QList<ServiceRequest> sent = harness.service.requests("DELETE", u'/' + cloudId);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[1].idempotencyKey, sent[0].idempotencyKey);
    QCOMPARE(sent[1].ifMatch, QByteArray("\"1\""));
    const CloudRecordState state = harness.stored();
    // The metadata stays with a deletion time instead of being removed, which is what lets the
    // local record be shown as one whose cloud copy is gone. The key is dropped once the deletion
    // has succeeded.
    QVERIFY(state.metadata.value(cloudId).deletedAt);
    QVERIFY(state.deletions->isEmpty());
    // The local record stays, shown as a copy whose cloud copy is gone, renamed here.
    QCOMPARE(
        RecordsViewModel::storageLabel(*harness.controller, harness.controller->records().first()),
        QStringLiteral("本机副本 · 云端已删除"));
    QVERIFY(!harness.controller->canDeleteCloud());
    harness.controller->renameSelected(QStringLiteral("Kept here"));
    drainMainExecutor();
    QCOMPARE(harness.store->storedRecords().first().title, QStringLiteral("Kept here"));
}

void RecordsCloudTest::cloudDeletionNeedsMetadata()
{
    Harness harness;
    harness.store->insertStored(record('a', QStringLiteral("Lesson"), 9, QStringLiteral("F")));
    CloudRecordState known;
    // The binding names a copy the service does not list, so no metadata arrives. A deletion has
    // to state the revision it applies to, and without one it must not be sent.
    known.bindings.insert(UuidText::upper(id('a')), UuidText::lower(id('b')));
    spawn(mainExecutor(), [&]() { return harness.store->saveCloudState(known, user); });
    harness.sync();
    harness.select(id('a'));
    QVERIFY(!harness.controller->canDeleteCloud());
    harness.controller->deleteCloudSelected();
    drainMainExecutor();
    QVERIFY(harness.service.requests("DELETE", u'/' + UuidText::lower(id('b'))).isEmpty());
}

void RecordsCloudTest::downloadCachesTheContent()
{
    Harness harness;
    // Its caption differs from the title, unlike the content made by cloudCopy, so the text found
    // in the selection can only have come from the download.
    const LessonRecord elsewhere =
        record('a', QStringLiteral("Elsewhere"), 9, QStringLiteral("Taught on another computer"));
    harness.service.put(cloudCopy('a', QStringLiteral("Elsewhere"), 9),
                        CloudContent::freeze(elsewhere));
    harness.sync();
    QVERIFY(harness.controller->canDownload(harness.controller->records().first().record));
    // Selecting a cloud entry without text fetches it at once.
    harness.select(id('a'));
    const QString cloudId = UuidText::lower(id('a'));
    QCOMPARE(harness.service.requests("GET", u'/' + cloudId).size(), 1);
    // The content is stored under the cloud id and is also put into the current selection, so the
    // captions can be read without selecting the entry again.
    QCOMPARE(harness.stored().caches.value(cloudId), *harness.service.content(cloudId));
    QCOMPARE(harness.controller->selected()->segments.first().source,
             QStringLiteral("Taught on another computer"));
    QVERIFY(!harness.controller->canDownload(*harness.controller->selected()));
    // Removing what this computer holds makes it downloadable again.
    harness.controller->deleteSelected();
    drainMainExecutor();
    QVERIFY(harness.controller->canDownload(harness.controller->records().first().record));
}

void RecordsCloudTest::aDownloadOfAnotherRecordIsRefused()
{
    Harness harness;
    harness.service.put(cloudCopy('a', QStringLiteral("Asked for"), 9), CloudContent());
    harness.service.put(cloudCopy('b', QStringLiteral("Another"), 10),
                        CloudContent::freeze(record('b', "Another", 10, "Other captions")));
    harness.sync();
    const QString asked = UuidText::lower(id('a'));
    const QString other = u'/' + UuidText::lower(id('b'));
    harness.service.intercept = [&](const ServiceRequest &request) -> std::optional<Response> {
        if (request.method == "GET" && request.path == u'/' + asked) {
            // Answers the request for a with the complete record b. The reply is well formed and
            // successful, so comparing the identity it carries with the one asked for is what
            // exposes it.
            ServiceRequest redirected = request;
            redirected.path = other;
            return harness.service.handle(redirected);
        }
        return std::nullopt;
    };
    harness.select(id('a'));
    QCOMPARE(harness.controller->cloudFailureCode(), unavailable);
    // Nothing of the wrong reply may be kept: no content is cached, and the metadata of a still
    // has its own title instead of the one of b.
    QVERIFY(harness.stored().caches.isEmpty());
    QCOMPARE(harness.stored().metadata.value(asked).title, QStringLiteral("Asked for"));
}

void RecordsCloudTest::aDeletedCopyIsNotDownloaded()
{
    Harness harness;
    harness.store->insertStored(record('a', QStringLiteral("Lesson"), 9, QStringLiteral("F")));
    CloudRecordMetadata gone = cloudCopy('a', QStringLiteral("Lesson"), 9);
    // The listing still delivers this copy, marked as deleted, so the controller knows the cloud
    // id and has to decide by the deletion time.
    gone.deletedAt = iso(10);
    harness.service.put(gone, CloudContent());
    harness.sync();
    harness.select(id('a'));
    QVERIFY(!harness.controller->canDownload(*harness.controller->selected()));
    // Asks for the download directly, past the check above that an interface would use. The
    // request list then covers both this call and the selection before it.
    harness.controller->downloadSelected();
    drainMainExecutor();
    QVERIFY(harness.service.requests("GET", u'/' + gone.cloudId).isEmpty());
}

// Runs under a core application without a display. The moc output is included after it because the
// test class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(RecordsCloudTest)
#include "tst_records_cloud.moc"
