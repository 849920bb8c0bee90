/*
 * Checks how a records controller lists locally stored lesson records together with cloud
 * metadata, follows the selected record, and changes a record's course. Each test function builds
 * its own Harness, which joins the controller to an in-memory store, probe-driven accounts and a
 * course directory restored from a cache. The controller's work runs on the main executor, so
 * results show only after a drain, and the store can hold, answer or fail its operations so that a
 * test decides their order. Records put in before start() are part of the first load, while later
 * changes to the store or the cloud state need reload() to reach the list. The _data functions
 * state the merging, labelling and course rules as tables of expected values.
 */
#include "library/RecordsControllerProbe.h"
#include "records/RecordTestSupport.h"
#include "support/AccountControllerProbe.h"
#include "support/FakeSecretBackend.h"
#include "support/InMemoryLessonRecordStore.h"

#include "account/AccountController.h"
#include "account/SecretServiceTokenStore.h"
#include "lesson/AppPreferences.h"
#include "lesson/LessonRecordStoreError.h"
#include "lesson/LiveCaptionSource.h"
#include "library/CourseDirectoryController.h"
#include "support/Iso8601.h"
#include "support/MemoryDefaultsStore.h"
#include "support/StrictJson.h"
#include "support/UuidText.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "views/library/RecordsViewModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvex;

// Lets QFETCH and addColumn carry a CloudRecordState in a test table. The macro has to stand at
// global scope, outside the namespace below, and before the first use of the type as a column.
Q_DECLARE_METATYPE(CloudRecordState)

namespace {

using Probe = RecordsControllerProbe;
using AccountProbe = AccountControllerProbe;

// Both the default owner in record() and the default identity in signIn(), so a record made
// without further arguments belongs to the signed-in account.
const QString user = QStringLiteral("u1");
// The expected storage labels, compared word for word: uploaded and readable offline, in the cloud
// but not downloaded, a local copy whose cloud copy is deleted, this device only, and an old local
// record. A change of wording in the view model must be repeated here.
const QString uploaded = QStringLiteral("已上传 · 可离线阅读");
const QString notDownloaded = QStringLiteral("云端 · 尚未下载");
const QString deletedInCloud = QStringLiteral("本机副本 · 云端已删除");
const QString local = QStringLiteral("本机");
const QString legacy = QStringLiteral("旧本机记录");
// The id under which Harness lists the course "Physics". Choosing it therefore also yields a
// course-name snapshot, unlike an id the directory does not hold.
const QString physics = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// Builds a readable, fixed UUID from one digit: 'a' gives aaaaaaaa-0000-4000-8000-00000000000a.
// The digit must be hexadecimal, because the parse result is dereferenced directly.
QUuid id(char digit)
{
    const QString hex(8, QLatin1Char(digit));
    return *UuidText::parse(hex + QStringLiteral("-0000-4000-8000-00000000000") + QChar(digit));
}

// The form a cloud id takes when a record has no binding.
QString lower(char digit)
{
    return UuidText::lower(id(digit));
}

// The form in which bindings and pending uploads are keyed by record, and in which the list model
// reports ids.
QString upper(char digit)
{
    return UuidText::upper(id(digit));
}

// Start times as the service writes them, one hour apart from 08:00 on.
QString iso(int hour)
{
    // Pads the hour to two digits, so 9 gives 2024-05-01T09:00:00.000Z. A deleted meta() entry
    // asks for hour + 2, so an hour passed there must not exceed 21.
    return QStringLiteral("2024-05-01T%1:00:00.000Z").arg(hour, 2, 10, QLatin1Char('0'));
}

// Goes through the same text as the cloud metadata, so a local record and a cloud entry given the
// same hour start at exactly the same moment. The tie-breaking row of mergesCloudEntries depends
// on that.
Date date(int hour)
{
    return *Iso8601::parseWithFractionalSeconds(iso(hour));
}

// A completed one-minute record. With captions it holds one segment, whose English text lets a
// query for "motion" match a record with any title. Passing std::nullopt as the owner makes it
// ownerless.
LessonRecord record(char digit, const QString &title, int hour, std::optional<QString> owner = user,
                    bool captions = true)
{
    LessonRecord value = lessonRecord(title, std::move(owner), date(hour).secondsSince2001);
    value.id = id(digit);
    // Only a finished record may be uploaded or given a course; courseChoiceGuards changes this to
    // recording to see it refused.
    value.status = LessonRecordStatus::completed;
    value.duration = 60;
    value.endedAt = value.startedAt.addingSeconds(60);
    if (captions) {
        value.segments = {confirmedSegment(QStringLiteral("s"), 0,
                                           QStringLiteral("Force and motion"),
                                           QStringLiteral("力与运动"))};
    }
    return value;
}

// Metadata of a one-hour cloud record. A deleted entry differs from a live one only by its
// deletedAt, so rows that compare the two test that field alone.
CloudRecordMetadata meta(const QString &cloudId, const QString &title, int hour,
                         std::optional<QString> courseId = std::nullopt, bool deleted = false)
{
    CloudRecordMetadata value;
    value.cloudId = cloudId;
    value.originRecordKey = QStringLiteral("origin-") + cloudId;
    value.title = title;
    value.startedAt = iso(hour);
    value.endedAt = iso(hour + 1);
    // The hour between startedAt and endedAt, in milliseconds: 60 * 60 * 1000.
    value.durationMs = 3600000;
    value.status = QStringLiteral("completed");
    value.sourceLanguage = QStringLiteral("en");
    value.targetLanguage = QStringLiteral("zh-Hans");
    value.audioSource = QStringLiteral("MICROPHONE");
    value.revision = 1;
    value.courseId = std::move(courseId);
    if (deleted)
        value.deletedAt = iso(hour + 2);
    return value;
}

// Frozen text to stand in a cloud cache. The inner record's id and title belong to no listed
// entry, so what a test sees of it is its caption, "Force and motion".
CloudContent content(int hour)
{
    return CloudContent::freeze(record('f', QStringLiteral("Content"), hour));
}

// Keys the metadata by cloud id, so a second entry with the same id would replace the first.
// Bindings lead from a local record id to a cloud id, and caches from a cloud id to downloaded
// content.
CloudRecordState state(QList<CloudRecordMetadata> metadata, QMap<QString, QString> bindings = {},
                       QMap<QString, CloudContent> caches = {})
{
    CloudRecordState value;
    for (const CloudRecordMetadata &entry : metadata)
        value.metadata.insert(entry.cloudId, entry);
    value.bindings = std::move(bindings);
    value.caches = std::move(caches);
    return value;
}

// Usage figures are filled in even when enabled is false, so a test of disabled capabilities
// differs from the enabled case in that one flag.
CloudRecordCapabilities enabledCapabilities(bool enabled = true)
{
    CloudRecordCapabilities capabilities;
    capabilities.enabled = enabled;
    capabilities.usedBytes = 1500000;
    capabilities.limits.storageBytes = 100000000;
    return capabilities;
}

// A list entry as the tests compare it: the id's first group, title, course, course-name
// snapshot and storage label.
QStringList describe(const RecordsController &controller)
{
    // Lines keep the controller's order, so comparing them checks the sorting too. A missing
    // course or snapshot is written as "-", which keeps it apart from an empty string. The label
    // is worked out from the cloud state at the time of the call.
    QStringList lines;
    for (const LessonRecordSummary &row : controller.records()) {
        const LessonRecord &value = row.record;
        lines.append(QStringList{UuidText::upper(value.id).left(8), value.title,
                                 value.courseId.value_or(QStringLiteral("-")),
                                 value.courseNameSnapshot.value_or(QStringLiteral("-")),
                                 RecordsViewModel::storageLabel(controller, row)}
                         .join(QLatin1Char('|')));
    }
    return lines;
}

// A lesson that stays ready, without configuration or captions. Only its session id can change,
// which is enough to make a stored record count as the current lesson.
class FakeLesson final : public LiveCaptionSource
{
public:
    SessionPhase phase() const override { return SessionPhase::ready; }
    std::optional<QUuid> sessionID() const override { return m_sessionID; }
    std::optional<LessonConfiguration> configuration() const override { return std::nullopt; }
    QList<CaptionSegment> visibleSegments() const override { return {}; }

    // Emits the change signal after the new id is in place, so a listener that reads sessionID()
    // in response gets the new value.
    void setSessionID(std::optional<QUuid> sessionID)
    {
        m_sessionID = sessionID;
        emit sessionIDChanged();
    }

private:
    std::optional<QUuid> m_sessionID;
};

AccountCourse course(const QString &courseId, const QString &name)
{
    AccountCourse value;
    value.id = courseId;
    value.name = name;
    value.color = QStringLiteral("green");
    value.revision = 1;
    value.createdAt = iso(8);
    value.updatedAt = iso(8);
    return value;
}

DesktopAuthConfiguration configuration()
{
    return *DesktopAuthConfiguration::forOrigin(DesktopAuthConfiguration::serviceOrigin());
}

// Each call creates its own fake backend, so the two accounts of a Harness share no stored tokens
// and the desktop's secret service is not touched.
std::shared_ptr<SecretServiceTokenStore> tokens(const DesktopAuthConfiguration &configuration)
{
    return std::make_shared<SecretServiceTokenStore>(
        configuration.secretService(), SecretServiceTokenStore::currentDeviceRefreshAccount(),
        std::make_shared<FakeSecretBackend>(), mainExecutor());
}

// The controller over an in-memory store, a signed-in account that never sends, and a course
// directory restored from its cache (its account is simulated, so it never refreshes).
struct Harness
{
    // The body runs after the course directory has been constructed, so the cache written here is
    // read when start() calls courses.accountChanged(), not on construction. It is stored under
    // the key of the default user, so another identity would not find it.
    Harness()
        : account(auth, nullptr, tokens(auth)),
          directoryAccount(auth, nullptr, tokens(auth), AccountSummary{{}, {}, {}, true})
    {
        AccountCourseDirectory directory;
        directory.courses = {course(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7"),
                                    QStringLiteral("Chemistry")),
                             course(physics, QStringLiteral("Physics"))};
        directory.version = 1;
        directory.limits = {20, 50, 40};
        directory.palette = AccountCourseDirectory::paletteNames();
        // Both counts match the two courses listed above, so the cached directory agrees with
        // itself.
        directory.activeCount = 2;
        directory.metadataCount = 2;
        storage.setValue(
            CourseDirectoryController::cacheKey(user),
            StrictJson::write(CourseDirectoryController::Cache{directory, {}}.toJson()));
    }

    // Destroys the controller first, then runs what is still queued while the store, accounts and
    // clock exist. Without the drain, such work could run after the members it refers to are gone.
    ~Harness()
    {
        controller.reset();
        drainMainExecutor();
    }

    // Gives both accounts the same identity: the controller reads one of them and the course
    // directory the other. The parameter hides the id() helper within this method.
    void signIn(const QString &id = user)
    {
        DesktopMeResult identity;
        identity.user.id = id;
        AccountProbe::setIdentity(account, identity);
        AccountProbe::setIdentity(directoryAccount, identity);
    }

    // Signs in before the controller exists, so its first load already runs for that user. One
    // list load is left behind: finished on return, or still waiting if the store's operation was
    // held beforehand. The tests that count two waiting loads rely on this.
    RecordsController &start(bool signedIn = true)
    {
        if (signedIn)
            signIn();
        controller = std::make_unique<RecordsController>(store, lesson, clock);
        controller->setAccount(&account);
        controller->setCourses(&courses);
        // Makes the directory take up the cached courses for the identity set above. Until then no
        // course name could be found for a snapshot.
        courses.accountChanged();
        drainMainExecutor();
        return *controller;
    }

    // Writes past the controller, so the list shows these records only after its next load. They
    // are not counted in store->saves either, which lets tests use that list to count the
    // controller's own saves.
    void put(const QList<LessonRecord> &records)
    {
        for (const LessonRecord &value : records)
            store->insertStored(value);
    }

    // Reloads and runs the load to its end.
    void reload()
    {
        controller->refresh();
        drainMainExecutor();
    }

    // Selects through the listed row, as a click would, and drains so that the whole record has
    // been read. An id that is not in the list leaves the selection unchanged. start() must have
    // run before.
    void selectStored(const QUuid &recordID)
    {
        for (const LessonRecordSummary &row : controller->records()) {
            if (row.record.id == recordID)
                controller->select(row);
        }
        drainMainExecutor();
    }

    // A signed-in list with one record of the user's that may be uploaded, selected.
    RecordsController &startWithUploadable()
    {
        // Put in before start(), so the first load finds both. 'a' starts an hour after 'b' and is
        // therefore listed first.
        put({record('a', QStringLiteral("Mechanics"), 9),
             record('b', QStringLiteral("Optics"), 8)});
        RecordsController &started = start();
        // Without enabled capabilities the selected record could not be uploaded, and
        // chooseCourse() would do nothing.
        Probe::setCapabilities(started, enabledCapabilities());
        selectStored(id('a'));
        return started;
    }

    ManualClock clock;
    FakeLesson lesson;
    std::shared_ptr<InMemoryLessonRecordStore> store =
        std::make_shared<InMemoryLessonRecordStore>();
    // Declared before the accounts, because the constructor builds them from it. The course
    // directory comes after the account and the storage it refers to, for the same reason.
    DesktopAuthConfiguration auth = configuration();
    AccountController account;
    AccountController directoryAccount;
    MemoryDefaultsStore storage;
    CourseDirectoryController courses{directoryAccount, storage, auth};
    // Empty until start(), so reload() and selectStored() may not be called earlier. As the last
    // member it would also be the first destroyed.
    std::unique_ptr<RecordsController> controller;
};

// Reads the store's own copy, past the controller's list, so a test can tell what was saved from
// what is merely shown. Gives nothing for an unknown id, and callers dereference it only for
// records they put in.
std::optional<LessonRecord> stored(const InMemoryLessonRecordStore &store, const QUuid &recordID)
{
    for (const LessonRecord &value : store.storedRecords()) {
        if (value.id == recordID)
            return value;
    }
    return std::nullopt;
}

// Operation and origin are derived from the title, so two pending uploads never compare equal by
// accident. The course is set, so an upload left behind would carry a course that the record
// itself may lack.
CloudRecordState::PendingUpload pending(const QString &title)
{
    CloudRecordState::PendingUpload upload;
    upload.operation = QStringLiteral("op-") + title;
    upload.origin = QStringLiteral("origin-") + title;
    upload.title = title;
    upload.content = content(9);
    upload.courseId = physics;
    return upload;
}

} // namespace

// Qt Test runs the private slots as tests and uses a slot named X_data to fill the table for X.
// Since each test makes its own Harness, no state passes from one to the next.
class RecordsControllerTest : public QObject
{
    Q_OBJECT
private slots:
    void mergesCloudEntries_data();
    void mergesCloudEntries();
    void storageLabels_data();
    void storageLabels();
    void aSlowRefreshNeverPublishesOverANewerOne();
    void aRefreshFromBeforeAnAccountChangeNeverPublishes();
    void aFailedLoadKeepsTheList();
    void selectionReadsTheWholeRecord();
    void aChangedEntryReplacesTheSelection();
    void openShowsTheRecordOfALessonJustEnded();
    void selectDuringOpenWins();
    void accountChangeForgetsTheFormerAccount();
    void courseChoiceGuards_data();
    void courseChoiceGuards();
    void courseChoiceOutcomes_data();
    void courseChoiceOutcomes();
    void courseChoiceRemovesOnlyThatRecordsPendingUpload();
    void courseChoiceKeepsAnotherSelection();
    void courseChoiceHoldsTheCloudFlag();
    void aFailedCloudStepLeavesTheRecordAsItWas();
    void aFailedRecordSaveAfterTheCloudStep();
    void courseChoiceAfterAnAccountChangeStops();
    void listRowsAndLabels();
    void cloudCapacity();
};

// Each row gives the stored records, the cloud state, the query and whether a user is signed in,
// then the exact lines describe() must return. A cloud entry belongs to a record through a binding
// or, failing that, through the record's lower-case id.
void RecordsControllerTest::mergesCloudEntries_data()
{
    QTest::addColumn<QList<LessonRecord>>("locals");
    QTest::addColumn<CloudRecordState>("cloud");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("listed");

    // Has its own course and snapshot, both different from the cloud's, so each expected line
    // shows which side every field came from.
    LessonRecord a = record('a', QStringLiteral("Local A"), 9);
    a.courseId = QStringLiteral("c-old");
    a.courseNameSnapshot = QStringLiteral("Old");
    const LessonRecord b = record('b', QStringLiteral("Local B"), 8);
    // Matches neither record's own id, so only a binding can connect it to one.
    const QString cloudA = lower('1');

    // The binding leads from AAAAAAAA to the cloud entry, whose title and c-new replace "Local A"
    // and c-old. The snapshot "Old" is still the local one, and since captions are stored here the
    // label is the uploaded one.
    QTest::newRow("a bound record takes the cloud title and course, keeps its snapshot")
        << QList{a}
        << state({meta(cloudA, QStringLiteral("Cloud A"), 9, QStringLiteral("c-new"))},
                 {{upper('a'), cloudA}})
        << QString() << true << QStringList{"AAAAAAAA|Cloud A|c-new|Old|" + uploaded};
    // A missing course in the cloud counts as a value: c-old is removed, not kept as a fallback.
    QTest::newRow("a bound record takes no course from the cloud")
        << QList{a} << state({meta(cloudA, QStringLiteral("Cloud A"), 9)}, {{upper('a'), cloudA}})
        << QString() << true << QStringList{"AAAAAAAA|Cloud A|-|Old|" + uploaded};
    QTest::newRow("the lower-case id is the cloud id without a binding")
        << QList{b} << state({meta(lower('b'), QStringLiteral("Cloud B"), 8)}) << QString() << true
        << QStringList{"BBBBBBBB|Cloud B|-|-|" + uploaded};
    QTest::newRow("a binding's key is read in either case")
        << QList{b} << state({meta(cloudA, QStringLiteral("Cloud B"), 8)}, {{lower('b'), cloudA}})
        << QString() << true << QStringList{"BBBBBBBB|Cloud B|-|-|" + local};
    // The cloud's deleted copy no longer names the record: a rename here must show.
    QTest::newRow("a deleted copy leaves the local title and course")
        << QList{a}
        << state({meta(cloudA, QStringLiteral("Cloud A"), 9, QStringLiteral("c-new"), true)},
                 {{upper('a'), cloudA}})
        << QString() << true << QStringList{"AAAAAAAA|Local A|c-old|Old|" + deletedInCloud};
    // Without cached text there is nothing left to read, so the entry is dropped although its
    // 10:00 start would put it first.
    QTest::newRow("a deleted cloud-only copy without content is not listed")
        << QList{b} << state({meta(lower('c'), QStringLiteral("Gone"), 10, {}, true)}) << QString()
        << true << QStringList{"BBBBBBBB|Local B|-|-|" + local};
    // The same deleted entry, now with a cache under its cloud id, is listed ahead of the 08:00
    // record, since later start times come first.
    QTest::newRow("a deleted cloud-only copy with content is listed")
        << QList{b}
        << state({meta(lower('c'), QStringLiteral("Kept"), 10, {}, true)}, {},
                 {{lower('c'), content(10)}})
        << QString() << true
        << QStringList{"CCCCCCCC|Kept|-|-|" + deletedInCloud, "BBBBBBBB|Local B|-|-|" + local};
    // No record 'd' is stored, yet the entry is listed as DDDDDDDD and not as 11111111: the
    // binding decides the id a cloud-only entry takes.
    QTest::newRow("a cloud entry takes its bound local id")
        << QList<LessonRecord>{}
        << state({meta(cloudA, QStringLiteral("Elsewhere"), 10, QStringLiteral("c-1"))},
                 {{upper('d'), cloudA}})
        << QString() << true << QStringList{"DDDDDDDD|Elsewhere|c-1|-|" + notDownloaded};
    // Its cloud id is a valid UUID, so the start time is the only reason for it to be left out.
    CloudRecordMetadata unreadable = meta(lower('e'), QStringLiteral("Unreadable"), 10);
    unreadable.startedAt = QStringLiteral("yesterday");
    // Of three entries one is listed. "not-a-uuid" gives no record id, and "yesterday" gives no
    // start time to sort by.
    QTest::newRow("a cloud entry without a binding is its cloud id read as a UUID")
        << QList<LessonRecord>{}
        << state({meta(lower('c'), QStringLiteral("Mine"), 10),
                  meta(QStringLiteral("not-a-uuid"), QStringLiteral("No id"), 11), unreadable})
        << QString() << true << QStringList{"CCCCCCCC|Mine|-|-|" + notDownloaded};
    // The query is trimmed and compared without regard to case. "Downloaded" matches through its
    // cached caption, "Force and motion", and "Local B" through its stored one. The other two
    // entries have neither a matching title nor any content, so they drop out.
    QTest::newRow("the query filters cloud entries by title and content")
        << QList{b}
        << state({meta(lower('c'), QStringLiteral("Mechanics"), 10),
                  meta(lower('d'), QStringLiteral("Optics"), 11),
                  meta(lower('e'), QStringLiteral("Downloaded"), 12)},
                 {}, {{lower('e'), content(12)}})
        << QStringLiteral(" MOTION ") << true
        << QStringList{"EEEEEEEE|Downloaded|-|-|" + uploaded, "BBBBBBBB|Local B|-|-|" + local};
    QTest::newRow("a query nothing matches lists nothing")
        << QList{b} << state({meta(lower('c'), QStringLiteral("Mechanics"), 10)})
        << QStringLiteral("chemistry") << true << QStringList{};
    // Start hours are 11, 10, 10 and 8. At the tie the stored record comes before the cloud entry,
    // and the rest is newest first.
    QTest::newRow("equal start times keep local records before cloud entries")
        << QList{record('b', QStringLiteral("Local"), 10), record('a', QStringLiteral("Older"), 8)}
        << state({meta(lower('c'), QStringLiteral("Same hour"), 10),
                  meta(lower('d'), QStringLiteral("Newest"), 11)})
        << QString() << true
        << QStringList{"DDDDDDDD|Newest|-|-|" + notDownloaded, "BBBBBBBB|Local|-|-|" + local,
                       "CCCCCCCC|Same hour|-|-|" + notDownloaded, "AAAAAAAA|Older|-|-|" + local};
    // No title is taken from the cloud and no cloud-only entry is added while signed out. The
    // label still follows the cloud state, where the record's lower-case id is found, and so reads
    // as uploaded.
    QTest::newRow("signed out, the store's list as it is")
        << QList{record('b', QStringLiteral("Ownerless"), 8, std::nullopt)}
        << state({meta(lower('b'), QStringLiteral("Cloud B"), 8),
                  meta(lower('c'), QStringLiteral("Cloud C"), 10)})
        << QString() << false << QStringList{"BBBBBBBB|Ownerless|-|-|" + uploaded};
}

void RecordsControllerTest::mergesCloudEntries()
{
    QFETCH(QList<LessonRecord>, locals);
    QFETCH(CloudRecordState, cloud);
    QFETCH(QString, query);
    QFETCH(bool, signedIn);
    QFETCH(QStringList, listed);

    Harness harness;
    harness.put(locals);
    RecordsController &controller = harness.start(signedIn);
    // Placed after start() and before the reload, because the merge takes place as the list is
    // loaded.
    Probe::setCloudState(controller, cloud);
    // Setting the query does not itself start a load at once; the reload that follows applies it.
    controller.setQuery(query);
    harness.reload();
    QCOMPARE(describe(controller), listed);
    QVERIFY(!controller.loading());
    // The store's records themselves are not changed by the merge.
    for (const LessonRecord &value : locals)
        QCOMPARE(stored(*harness.store, value.id)->title, value.title);
}

void RecordsControllerTest::storageLabels_data()
{
    QTest::addColumn<std::optional<QString>>("owner");
    // How the record reaches a cloud id: empty for not at all, "binding" through a bound id of its
    // own, "lower" through its lower-case id.
    QTest::addColumn<QString>("cloudKey");
    QTest::addColumn<int>("metadata"); // 0 none, 1 live, 2 deleted
    QTest::addColumn<bool>("captions");
    QTest::addColumn<QString>("label");

    const auto owned = std::optional(user);
    const auto ownerless = std::optional<QString>();
    QTest::newRow("made without an owner") << ownerless << QString() << 0 << true << legacy;
    QTest::newRow("the user's") << owned << QString() << 0 << true << local;
    // A binding alone proves no cloud copy, so the label stays local, though cloudID() still
    // returns the bound id.
    QTest::newRow("bound, but the cloud copy is unknown")
        << owned << "binding" << 0 << true << local;
    QTest::newRow("cloud copy without text here")
        << owned << "binding" << 1 << false << notDownloaded;
    // The cloud copy is considered before the owner: without it this ownerless record would be
    // labelled as an old local one.
    QTest::newRow("cloud copy with text here") << ownerless << "lower" << 1 << true << uploaded;
    // Deletion is considered before the missing captions, which would otherwise give the label for
    // a copy not yet downloaded.
    QTest::newRow("cloud copy deleted") << owned << "lower" << 2 << false << deletedInCloud;
}

void RecordsControllerTest::storageLabels()
{
    QFETCH(std::optional<QString>, owner);
    QFETCH(QString, cloudKey);
    QFETCH(int, metadata);
    QFETCH(bool, captions);
    QFETCH(QString, label);

    Harness harness;
    RecordsController &controller = harness.start();
    // With an empty key this id is not used, because those rows have no metadata and no binding is
    // added.
    const QString cloudId = cloudKey == u"binding" ? lower('9') : lower('a');
    CloudRecordState cloud;
    if (cloudKey == u"binding")
        cloud.bindings.insert(upper('a'), cloudId);
    if (metadata > 0)
        cloud.metadata.insert(cloudId,
                              meta(cloudId, QStringLiteral("Cloud"), 9, {}, metadata == 2));
    Probe::setCloudState(controller, cloud);
    // The row is built here and never stored, so the label can depend only on the row itself and
    // the controller's cloud state.
    const LessonRecordSummary entry =
        LessonRecordSummary::of(record('a', QStringLiteral("Record"), 9, owner, captions));
    QCOMPARE(RecordsViewModel::storageLabel(controller, entry), label);
    // A bound id is returned even when its metadata is unknown, while the lower-case id counts
    // only when the metadata contains it.
    QCOMPARE(controller.cloudID(entry.record),
             cloudKey.isEmpty() || (cloudKey == u"lower" && metadata == 0)
                 ? std::nullopt
                 : std::optional(cloudId));
}

void RecordsControllerTest::aSlowRefreshNeverPublishesOverANewerOne()
{
    Harness harness;
    harness.put(
        {record('a', QStringLiteral("Mechanics"), 9), record('b', QStringLiteral("Optics"), 8)});
    // Held before start(), so the very first load is already left waiting.
    harness.store->operation.hold();
    RecordsController &controller = harness.start();
    controller.setQuery(QStringLiteral("optics"));
    controller.refresh();
    drainMainExecutor();
    QCOMPARE(harness.store->operation.waiting(), 2);

    // The first load (every record) answers first, after the second has started.
    QVERIFY(harness.store->operation.answer());
    drainMainExecutor();
    // The first answer holds both records but belongs to an outdated load, so it is dropped.
    // Loading stays true because the newer request is still open; clearing it here would show an
    // empty list as the final result.
    QVERIFY(controller.records().isEmpty());
    QVERIFY(controller.loading());

    QVERIFY(harness.store->operation.answer());
    drainMainExecutor();
    QCOMPARE(describe(controller), QStringList{"BBBBBBBB|Optics|-|-|" + local});
    QVERIFY(!controller.loading());
}

void RecordsControllerTest::aRefreshFromBeforeAnAccountChangeNeverPublishes()
{
    Harness harness;
    // One record belongs to the next account and one to the former, so a result for either would
    // not be empty.
    harness.put({record('a', QStringLiteral("Mechanics"), 9, QStringLiteral("u2")),
                 record('b', QStringLiteral("Optics"), 8)});
    harness.store->operation.hold();
    RecordsController &controller = harness.start();
    DesktopMeResult identity;
    identity.user.id = QStringLiteral("u2");
    // Replaced before accountChanged(), so the load which that call starts is made for "u2".
    AccountProbe::setIdentity(harness.account, identity);
    controller.accountChanged();
    drainMainExecutor();
    QCOMPARE(harness.store->operation.waiting(), 2);
    QVERIFY(harness.store->operation.answer());
    drainMainExecutor();
    // This answer belongs to the load started for the former account. Publishing it would show one
    // user's records to another.
    QVERIFY(controller.records().isEmpty());
    QVERIFY(controller.loading());
    QVERIFY(harness.store->operation.answer());
    drainMainExecutor();
    // The in-memory store shows every owner; the account-scoped store does the hiding.
    QCOMPARE(controller.records().size(), 2);
    QVERIFY(!controller.loading());
}

void RecordsControllerTest::aFailedLoadKeepsTheList()
{
    Harness harness;
    harness.put({record('a', QStringLiteral("Mechanics"), 9)});
    RecordsController &controller = harness.start();
    QCOMPARE(controller.records().size(), 1);
    // Strikes the next operation only, so the reload fails and the later retry goes through.
    harness.store->operation.failNext(LessonRecordStoreError(LessonRecordStoreError::notFound));
    harness.reload();
    QCOMPARE(controller.failure(), RecordsController::Failure::load);
    QVERIFY(!controller.loading());
    // The failure is reported beside the list, which keeps its last good rows.
    QCOMPARE(controller.records().size(), 1);

    controller.retry();
    drainMainExecutor();
    QCOMPARE(controller.failure(), std::nullopt);
}

void RecordsControllerTest::selectionReadsTheWholeRecord()
{
    Harness harness;
    const LessonRecord mechanics = record('a', QStringLiteral("Mechanics"), 9);
    harness.put({mechanics});
    RecordsController &controller = harness.start();
    // The list holds rows without captions, knowing that there are some.
    QVERIFY(controller.records().first().record.segments.isEmpty());
    QVERIFY(controller.records().first().hasCaptions);

    harness.selectStored(mechanics.id);
    // The selected record equals the stored one, captions included, though the listed row has
    // none: selecting reads the record from the store again.
    QCOMPARE(controller.selected(), mechanics);
    QVERIFY(controller.lookup());
    QCOMPARE(controller.lookup()->segments(), mechanics.segments);

    controller.select(std::nullopt);
    QCOMPARE(controller.selected(), std::nullopt);
    // The lookup controller exists only as long as a record is selected.
    QCOMPARE(controller.lookup(), nullptr);
}

void RecordsControllerTest::aChangedEntryReplacesTheSelection()
{
    Harness harness;
    harness.put({record('a', QStringLiteral("Mechanics"), 9)});
    RecordsController &controller = harness.start();
    harness.selectStored(id('a'));
    // A guarded pointer turns null when the object is deleted. A raw pointer could compare equal
    // to a new controller created at the same address.
    const QPointer<WordLookupController> first = controller.lookup();

    harness.reload();
    // A reload that brings the same entry keeps the lookup controller, so work in the open detail
    // is not interrupted.
    QCOMPARE(controller.lookup(), first.data());

    // A title from the cloud: the detail shows it, with a new lookup controller.
    Probe::setCloudState(controller,
                         state({meta(lower('a'), QStringLiteral("From the cloud"), 9)}));
    harness.reload();
    QCOMPARE(controller.selected()->title, QStringLiteral("From the cloud"));
    // Only the title came from the cloud; the one caption segment still comes from the stored
    // record.
    QCOMPARE(controller.selected()->segments.size(), 1);
    QVERIFY(controller.lookup() && controller.lookup() != first.data());

    // A cloud entry whose content arrives: its captions are read before it is shown again.
    Probe::setCloudState(controller, state({meta(lower('c'), QStringLiteral("Cloud only"), 10)}));
    // The entry has to be listed before it can be selected, and with no cache it is selected
    // without captions.
    harness.reload();
    harness.selectStored(id('c'));
    QVERIFY(controller.selected()->segments.isEmpty());
    Probe::setCloudState(controller, state({meta(lower('c'), QStringLiteral("Cloud only"), 10)}, {},
                                           {{lower('c'), content(10)}}));
    harness.reload();
    // The cloud id and title are unchanged; the arrival of the content alone is enough to have the
    // selection read again.
    QCOMPARE(controller.selected()->segments, content(10).segments());
}

void RecordsControllerTest::openShowsTheRecordOfALessonJustEnded()
{
    Harness harness;
    harness.put({record('a', QStringLiteral("Mechanics"), 9)});
    RecordsController &controller = harness.start();
    // This query would hide the record, so open() has to clear it for the record to be listed.
    controller.setQuery(QStringLiteral("nothing"));
    controller.open(id('a'));
    drainMainExecutor();
    QCOMPARE(controller.query(), QString());
    QCOMPARE(controller.records().size(), 1);
    QCOMPARE(controller.selected()->id, id('a'));

    // A record held only as a cloud copy opens from the cloud entries.
    Probe::setCloudState(controller, state({meta(lower('c'), QStringLiteral("Cloud only"), 10)}));
    controller.open(id('c'));
    drainMainExecutor();
    QCOMPARE(controller.selected()->title, QStringLiteral("Cloud only"));

    // Neither stored nor in the cloud. The former selection is cleared, so that another record is
    // not shown in place of the one asked for.
    controller.open(id('e'));
    drainMainExecutor();
    QCOMPARE(controller.selected(), std::nullopt);

    harness.selectStored(id('a'));
    harness.store->operation.hold();
    controller.open(id('c'));
    drainMainExecutor();
    QVERIFY(harness.store->operation.answer()); // the list
    QVERIFY(harness.store->operation.fail(
        LessonRecordStoreError(LessonRecordStoreError::notFound))); // the record
    drainMainExecutor();
    // Unlike a record that simply does not exist, a failed read keeps the former selection and
    // reports the failure.
    QCOMPARE(controller.failure(), RecordsController::Failure::load);
    QCOMPARE(controller.selected()->id, id('a'));
}

void RecordsControllerTest::selectDuringOpenWins()
{
    Harness harness;
    harness.put(
        {record('a', QStringLiteral("Mechanics"), 9), record('b', QStringLiteral("Optics"), 8)});
    RecordsController &controller = harness.start();
    // A copy, since the load started by open() may replace the list this row comes from.
    const LessonRecordSummary optics = controller.records().last();
    harness.store->operation.hold();
    controller.open(id('a'));
    controller.select(optics);
    drainMainExecutor();
    // Drains after every answer, because one finished step can start the next operation. The loop
    // ends when nothing is waiting.
    while (harness.store->operation.answer())
        drainMainExecutor();
    QCOMPARE(controller.selected()->id, id('b'));
}

void RecordsControllerTest::accountChangeForgetsTheFormerAccount()
{
    Harness harness;
    harness.put({record('a', QStringLiteral("Mechanics"), 9)});
    RecordsController &controller = harness.start();
    harness.selectStored(id('a'));
    Probe::setCloudState(controller, state({meta(lower('c'), QStringLiteral("Cloud"), 10)}));
    Probe::setCapabilities(controller, enabledCapabilities());
    Probe::setCloudFailure(controller, QStringLiteral("ORIGIN_CONFLICT"),
                           QStringLiteral("云端已有不同的快照，请保留本机记录或作为新记录上传。"));
    Probe::setRenameCandidate(controller, QStringLiteral("Former account's title"));
    controller.setQuery(QStringLiteral("mech"));

    // The checks up to the next drain run at once, so the former account's data must be gone when
    // this call returns and not only after the new load.
    controller.accountChanged();
    QCOMPARE(controller.cloudState(), CloudRecordState());
    QCOMPARE(controller.capabilities(), std::nullopt);
    QCOMPARE(controller.cloudNotice(), std::nullopt);
    // A conflict code of the former account would make the next account's upload force new
    // keys, and its rename candidate would name the wrong title.
    QCOMPARE(controller.cloudFailureCode(), std::nullopt);
    QCOMPARE(controller.renameCandidate(), std::nullopt);
    QCOMPARE(controller.selected(), std::nullopt);
    QVERIFY(controller.records().isEmpty());
    QVERIFY(controller.loading());
    // The query belongs to the screen and not to the account, so it survives and applies to the
    // new load, where "mech" still finds "Mechanics".
    QCOMPARE(controller.query(), QStringLiteral("mech"));
    drainMainExecutor();
    QCOMPARE(controller.records().size(), 1);
}

// Each name stands for one condition that must refuse a course choice. The test starts from a
// record that would be accepted and spoils just that condition, so a new guard needs a row here
// and a branch below.
void RecordsControllerTest::courseChoiceGuards_data()
{
    QTest::addColumn<QString>("guard");
    for (const char *guard :
         {"update installing", "no selection", "cloud copy", "recording", "no captions",
          "another owner", "no owner", "capabilities unknown", "capabilities disabled",
          "the current lesson", "simulated account", "locally blocked"})
        QTest::newRow(guard) << QString::fromLatin1(guard);
}

void RecordsControllerTest::courseChoiceGuards()
{
    QFETCH(QString, guard);
    Harness harness;
    LessonRecord candidate = record('a', QStringLiteral("Mechanics"), 9);
    if (guard == u"recording")
        candidate.status = LessonRecordStatus::recording;
    if (guard == u"no captions")
        candidate.segments.clear();
    if (guard == u"another owner")
        candidate.ownerUserID = QStringLiteral("u2");
    if (guard == u"no owner")
        candidate.ownerUserID.reset();
    // Stored once the store is ready, so that a recording record stays recording.
    RecordsController &controller = harness.start();
    harness.put({candidate});
    harness.reload();
    // Enabled for all guards but one, so missing capabilities cannot be the reason the others are
    // refused.
    Probe::setCapabilities(controller, enabledCapabilities(guard != u"capabilities disabled"));
    if (guard == u"capabilities unknown")
        Probe::setCapabilities(controller, std::nullopt);
    if (guard != u"no selection")
        harness.selectStored(id('a'));
    // Set after the selection and without a reload, so the guard has to consult the current cloud
    // state and not what was known when the record was selected.
    if (guard == u"cloud copy")
        Probe::setCloudState(controller, state({meta(lower('1'), QStringLiteral("Mechanics"), 9)},
                                               {{upper('a'), lower('1')}}));
    if (guard == u"update installing")
        controller.setCanStartOperation([] { return false; });
    if (guard == u"the current lesson")
        harness.lesson.setSessionID(id('a'));
    if (guard == u"locally blocked")
        AccountProbe::setLocalBlocked(harness.account, true);
    // Declared outside the branch, because the controller keeps a pointer to this account until
    // the end of the test.
    std::optional<AccountController> simulated;
    if (guard == u"simulated account") {
        simulated.emplace(harness.auth, nullptr, tokens(harness.auth),
                          AccountSummary{{}, {}, {}, true});
        DesktopMeResult identity;
        identity.user.id = user;
        AccountProbe::setIdentity(*simulated, identity);
        controller.setAccount(&*simulated);
    }

    // The operation gate is the course choice's own; the upload offer does not consult it.
    QCOMPARE(controller.canUploadSelection(), guard == u"update installing");
    controller.chooseCourse(physics);
    // Checked before draining: a refused choice must not raise either flag even briefly. After the
    // drain nothing has been saved and no failure is set, so the refusal is silent.
    QVERIFY(!controller.mutating());
    QVERIFY(!controller.cloudBusy());
    drainMainExecutor();
    QVERIFY(harness.store->saves.isEmpty());
    QCOMPARE(controller.failure(), std::nullopt);
    // Points the controller back to the harness's account before the local one is destroyed at the
    // end of this function; the controller itself lives on until the harness goes.
    controller.setAccount(&harness.account);
}

void RecordsControllerTest::courseChoiceOutcomes_data()
{
    QTest::addColumn<std::optional<QString>>("choice");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<std::optional<QString>>("snapshot");

    const auto none = std::optional<QString>();
    QTest::newRow("no course clears both") << none << true << none;
    QTest::newRow("a listed course")
        << std::optional(physics) << true << std::optional<QString>("Physics");
    // The chosen id is saved even though no name is known for it, and the snapshot is cleared so
    // that it cannot name the former course.
    QTest::newRow("a course the directory does not list")
        << std::optional<QString>("5D2E1C3B-0A9F-4E8D-B7C6-A5B4C3D2E1F0") << true << none;
    // The same id that gives "Physics" above gives no name here, since the name comes from the
    // loaded directory alone.
    QTest::newRow("no directory loaded") << std::optional(physics) << false << none;
}

void RecordsControllerTest::courseChoiceOutcomes()
{
    QFETCH(std::optional<QString>, choice);
    QFETCH(bool, directory);
    QFETCH(std::optional<QString>, snapshot);

    Harness harness;
    LessonRecord candidate = record('a', QStringLiteral("Mechanics"), 9);
    // Filled with values no row expects, so a field the choice forgot to write would be noticed.
    candidate.courseId = QStringLiteral("before");
    candidate.courseNameSnapshot = QStringLiteral("Before");
    harness.put({candidate});
    RecordsController &controller = harness.start();
    if (!directory)
        harness.courses.invalidate();
    Probe::setCapabilities(controller, enabledCapabilities());
    harness.selectStored(id('a'));
    const QPointer<WordLookupController> lookup = controller.lookup();
    QVERIFY(controller.canUploadSelection());

    controller.chooseCourse(choice);
    // Raised within the call itself, before any queued work has run.
    QVERIFY(controller.mutating());
    drainMainExecutor();
    QVERIFY(!controller.mutating());
    QCOMPARE(controller.failure(), std::nullopt);
    const LessonRecord saved = *stored(*harness.store, id('a'));
    QCOMPARE(saved.courseId, choice);
    QCOMPARE(saved.courseNameSnapshot, snapshot);
    QCOMPARE(saved.title, candidate.title);
    QCOMPARE(controller.selected()->courseId, choice);
    QCOMPARE(controller.selected()->courseNameSnapshot, snapshot);
    // The selection is replaced by the saved record and gets a new lookup controller with it.
    QVERIFY(controller.lookup() != lookup.data());
    QCOMPARE(controller.records().first().record.courseId, choice);
}

void RecordsControllerTest::courseChoiceRemovesOnlyThatRecordsPendingUpload()
{
    Harness harness;
    CloudRecordState before;
    // Two uploads and a cursor, so that the comparison below would catch a choice that cleared the
    // whole state and not just one entry.
    before.uploads = QMap<QString, CloudRecordState::PendingUpload>{
        {upper('a'), pending(QStringLiteral("a"))}, {upper('b'), pending(QStringLiteral("b"))}};
    before.cursor = QStringLiteral("cursor-1");
    // Stored before the controller exists, so the choice has a state to read and write back.
    awaitTask(harness.store->saveCloudState(before, user));
    RecordsController &controller = harness.startWithUploadable();

    controller.chooseCourse(physics);
    drainMainExecutor();
    CloudRecordState after = before;
    // The expected state is the former one without the entry for 'a'. The upload for 'b' and the
    // cursor must survive, both in the store and in the controller.
    after.uploads->remove(upper('a'));
    QCOMPARE(awaitTask(harness.store->cloudState(user)), after);
    QCOMPARE(controller.cloudState(), after);
}

void RecordsControllerTest::courseChoiceKeepsAnotherSelection()
{
    Harness harness;
    RecordsController &controller = harness.startWithUploadable();
    // Holds only the saving of records. The choice can finish its cloud step and then waits here,
    // while selecting 'b' still goes through.
    harness.store->saveOperation.hold();
    controller.chooseCourse(physics);
    drainMainExecutor();
    harness.selectStored(id('b'));
    QCOMPARE(controller.selected()->id, id('b'));
    QVERIFY(harness.store->saveOperation.answer());
    drainMainExecutor();
    // The finished save must not bring back 'a', from which the choice was started.
    QCOMPARE(controller.selected()->id, id('b'));
    // The row of 'a' is updated all the same, with both the course id and the name from the
    // directory.
    QCOMPARE(describe(controller).first(),
             QStringList({"AAAAAAAA", "Mechanics", physics, "Physics", local}).join('|'));
}

void RecordsControllerTest::courseChoiceHoldsTheCloudFlag()
{
    // A synchronisation or cloud mutation that loaded the cloud state before the course choice
    // wrote it would later save its stale copy; the choice therefore runs as a cloud operation.
    Harness harness;
    const CloudRecordState cloud = state({meta(lower('c'), QStringLiteral("Cloud"), 10)});
    // The same state is stored and given to the controller, so the entry is still known after the
    // choice has read and written it, and can be downloaded again at the end.
    awaitTask(harness.store->saveCloudState(cloud, user));
    RecordsController &controller = harness.startWithUploadable();
    Probe::setCloudState(controller, cloud);
    QVERIFY(controller.canDownload(record('c', QStringLiteral("Cloud"), 10)));
    harness.store->operation.hold();
    controller.chooseCourse(physics);
    QVERIFY(controller.mutating());
    QVERIFY(controller.cloudBusy());
    QVERIFY(!controller.canDownload(record('c', QStringLiteral("Cloud"), 10)));
    // A second choice during the first is ignored and not queued: below there is one save, and the
    // course is still physics.
    controller.chooseCourse(std::nullopt);
    // Lets later operations pass, while those already waiting still need an answer, which the loop
    // gives them.
    harness.store->operation.hold(false);
    while (harness.store->operation.answer())
        drainMainExecutor();
    drainMainExecutor();
    QVERIFY(!controller.cloudBusy());
    QVERIFY(!controller.mutating());
    QCOMPARE(harness.store->saves.size(), 1);
    QCOMPARE(stored(*harness.store, id('a'))->courseId, physics);
    QVERIFY(controller.canDownload(record('c', QStringLiteral("Cloud"), 10)));
}

void RecordsControllerTest::aFailedCloudStepLeavesTheRecordAsItWas()
{
    // Were the record saved first, a failed cloud step would leave the old pending upload, and
    // the next upload would send the record with its former course.
    Harness harness;
    CloudRecordState before;
    before.uploads =
        QMap<QString, CloudRecordState::PendingUpload>{{upper('a'), pending(QStringLiteral("a"))}};
    awaitTask(harness.store->saveCloudState(before, user));
    RecordsController &controller = harness.startWithUploadable();
    const QStringList listed = describe(controller);
    const LessonRecord selected = *controller.selected();

    // Held from here on, so that the reading and the writing of the cloud state can be answered
    // separately.
    harness.store->operation.hold();
    controller.chooseCourse(physics);
    drainMainExecutor();
    QVERIFY(harness.store->operation.answer()); // the state read
    drainMainExecutor();
    QVERIFY(harness.store->operation.fail(
        LessonRecordStoreError(LessonRecordStoreError::invalidRecord))); // its write
    drainMainExecutor();

    QCOMPARE(controller.failure(), RecordsController::Failure::course);
    QVERIFY(!controller.mutating());
    QVERIFY(!controller.cloudBusy());
    // The record's save comes after the cloud step, so a failure there means that no save was even
    // attempted.
    QVERIFY(harness.store->saves.isEmpty());
    QCOMPARE(stored(*harness.store, id('a'))->courseId, std::nullopt);
    // Reading the state below is itself a store operation and would wait without end if still
    // held.
    harness.store->operation.hold(false);
    QCOMPARE(awaitTask(harness.store->cloudState(user)), before);
    QCOMPARE(describe(controller), listed);
    QCOMPARE(controller.selected(), selected);
}

void RecordsControllerTest::aFailedRecordSaveAfterTheCloudStep()
{
    Harness harness;
    CloudRecordState before;
    before.uploads =
        QMap<QString, CloudRecordState::PendingUpload>{{upper('a'), pending(QStringLiteral("a"))}};
    awaitTask(harness.store->saveCloudState(before, user));
    RecordsController &controller = harness.startWithUploadable();
    // Only the record's save fails; the cloud step before it succeeds and has already removed the
    // pending upload.
    harness.store->saveOperation.failNext(
        LessonRecordStoreError(LessonRecordStoreError::invalidRecord));
    controller.chooseCourse(physics);
    drainMainExecutor();
    QCOMPARE(controller.failure(), RecordsController::Failure::course);
    QCOMPARE(stored(*harness.store, id('a'))->courseId, std::nullopt);
    // No pending upload is left to send the record with a course it does not have.
    QCOMPARE(awaitTask(harness.store->cloudState(user)).uploads,
             std::optional(QMap<QString, CloudRecordState::PendingUpload>()));
    QCOMPARE(controller.selected()->courseId, std::nullopt);
}

void RecordsControllerTest::courseChoiceAfterAnAccountChangeStops()
{
    Harness harness;
    RecordsController &controller = harness.startWithUploadable();
    harness.store->operation.hold();
    controller.chooseCourse(physics);
    // The account changes while the choice's storage work is still unanswered. Both flags drop at
    // once, so the next account is not left waiting for the former one's operation.
    controller.accountChanged();
    QVERIFY(!controller.mutating());
    QVERIFY(!controller.cloudBusy());
    harness.store->operation.hold(false);
    while (harness.store->operation.answer())
        drainMainExecutor();
    drainMainExecutor();
    // The late answers must not lead on to a save, nor report a failure to an account that chose
    // nothing.
    QVERIFY(harness.store->saves.isEmpty());
    QCOMPARE(controller.failure(), std::nullopt);
    QCOMPARE(controller.cloudState(), CloudRecordState());
}

void RecordsControllerTest::listRowsAndLabels()
{
    Harness harness;
    // The second record has neither owner nor captions, which gives it the old local label at
    // first and the not-downloaded one once a cloud copy is known.
    harness.put({record('a', QStringLiteral("Mechanics"), 9),
                 record('b', QStringLiteral("Optics"), 8, std::nullopt, false)});
    RecordsController &controller = harness.start();
    // The records screen lists the rows and words their labels through its view model.
    MemoryDefaultsStore defaults;
    AppPreferences preferences{defaults, {}};
    RecordsViewModel screen(controller, preferences, harness.lesson, nullptr, mainExecutor());
    RecordGroupsModel &model = *screen.groups();
    // Reads cells through the model's roles, as a view would, so the model is tested and not just
    // the list behind it.
    const auto value = [&](int row, RecordGroupsModel::Role role) {
        return model.data(model.index(row), role);
    };
    const QList<LessonRecordSummary> &rows = controller.records();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(rows[0].record.title, QStringLiteral("Mechanics"));
    QCOMPARE(value(0, RecordGroupsModel::TitleRole).toString(), QStringLiteral("Mechanics"));
    QCOMPARE(value(0, RecordGroupsModel::IdRole).toString(), upper('a'));
    QCOMPARE(rows[0].hasCaptions, true);
    QCOMPARE(rows[1].hasCaptions, false);
    QCOMPARE(value(1, RecordGroupsModel::StorageLabelRole).toString(), legacy);
    QCOMPARE(rows[0].record.startedAt, *Iso8601::parseWithFractionalSeconds(iso(9)));

    // The same records again update the rows that changed; other records replace the rows.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy updates(&model, &QAbstractItemModel::dataChanged);
    // Renames in the store directly; the screen learns of it with the reload.
    awaitTask(harness.store->rename(id('b'), QStringLiteral("Waves")));
    harness.reload();
    // Both records are the same as before, so one changed row gives one update. A reset would make
    // a view lose its scroll position and current row.
    QCOMPARE(resets.size(), 0);
    QCOMPARE(updates.size(), 1);
    QCOMPARE(value(1, RecordGroupsModel::TitleRole).toString(), QStringLiteral("Waves"));
    controller.setQuery(QStringLiteral("waves"));
    harness.reload();
    // The query leaves one of two records, and a different set of rows is shown by resetting the
    // model.
    QCOMPARE(resets.size(), 1);
    QCOMPARE(model.rowCount(), 1);

    // New cloud state changes the labels without a reload.
    Probe::setCloudState(controller, state({meta(lower('b'), QStringLiteral("Waves"), 8)}));
    // The second update after the one for the rename. The remaining row is now 'b', whose
    // lower-case id has just gained metadata, and having no captions it counts as not downloaded.
    QCOMPARE(updates.size(), 2);
    QCOMPARE(value(0, RecordGroupsModel::StorageLabelRole).toString(), notDownloaded);
}

void RecordsControllerTest::cloudCapacity()
{
    Harness harness;
    RecordsController &controller = harness.start();
    const InterfaceLanguage english = InterfaceLanguage::english;
    // With unknown capabilities there is no text at all, and likewise below when they are
    // disabled, though the usage figures are then present.
    QCOMPARE(RecordsViewModel::cloudCapacityDescription(controller, english), std::nullopt);
    Probe::setCapabilities(controller, enabledCapabilities(false));
    QCOMPARE(RecordsViewModel::cloudCapacityDescription(controller, english), std::nullopt);
    Probe::setCapabilities(controller, enabledCapabilities());
    // Megabytes are decimal with one decimal place: 1500000 / 1000000 gives 1.5, and 100000000
    // gives 100.0.
    QCOMPARE(RecordsViewModel::cloudCapacityDescription(controller, english),
             QStringLiteral("1.5 MB / 100.0 MB"));
}

// Runs on a QCoreApplication, so no display is needed. Because the test class is declared in a
// source file, its moc output has to be included after it.
QTEST_GUILESS_MAIN(RecordsControllerTest)
#include "tst_records_controller.moc"
