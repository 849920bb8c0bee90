// ctest-labels: tls
#include "support/AccountControllerProbe.h"
#include "support/DrainMainExecutor.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeTarvexService.h"
#include "support/TestCertificateAuthority.h"

#include "account/AccountController.h"
#include "account/DesktopAuthAPI.h"
#include "account/SecretServiceTokenStore.h"
#include "library/CourseDirectoryController.h"
#include "support/HttpsTransport.h"
#include "support/JsonFileDefaultsStore.h"
#include "support/MemoryDefaultsStore.h"
#include "support/StrictJson.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tarvex;

// Checks how a course directory is loaded, cached per user, confirmed with entity tags and given
// up when the account changes. A scenario prepares a fake HTTPS service and a defaults store,
// builds a Harness that signs the account in, and calls the controller, which learns of the
// account through accountChanged() or refresh(). What the controller does at once is checked
// before settled() runs the event loop; the outcome of the exchange is checked after it, in the
// controller, the store and the requests the service recorded. Expected cache entries are compared
// as bytes.
Q_DECLARE_METATYPE(FakeTarvexService::Reply)

namespace {

using Cache = CourseDirectoryController::Cache;
using Probe = AccountControllerProbe;
using Reply = FakeTarvexService::Reply;

const QString coursesPath = FakeTarvexService::coursesPath();
// Says that refreshing the course directory failed and that one can go on with the cache or
// uncategorised. Compared word for word, so a changed text in the controller has to be changed
// here too.
const QString failureNotice = QStringLiteral("课程目录刷新失败，可使用缓存或未分类继续。");
const QString accessToken = QStringLiteral("dBytkGrV7XUM-uB69V58vsaQZE0r9z_pB2iCFRQUiHi");
// The identifiers are in upper case on purpose: namesAndValidity() lowers them to show that
// lookups distinguish case.
const QString physicsID = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString chemistryID = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");

// Everything but the identifier and name is fixed, so two calls with the same arguments give equal
// courses and expectations can be built separately from the data under test.
AccountCourse course(const QString &id, const QString &name)
{
    AccountCourse course;
    course.id = id;
    course.name = name;
    course.color = QStringLiteral("green");
    course.revision = 1;
    course.createdAt = QStringLiteral("2024-05-01T08:30:00.000Z");
    course.updatedAt = QStringLiteral("2024-05-01T08:30:00.000Z");
    return course;
}

// A valid directory; its version tells the copies in a test apart.
AccountCourseDirectory directory(qint64 version, QList<AccountCourse> courses = {})
{
    AccountCourseDirectory directory;
    directory.courses = courses;
    directory.version = version;
    directory.limits = {20, 50, 40};
    directory.palette = AccountCourseDirectory::paletteNames();
    // Both counts follow the list, so a directory made here is consistent for any set of courses.
    // That leaves the version as the one thing wrong with directory(-1), which the tests use as an
    // invalid directory.
    directory.activeCount = courses.size();
    directory.metadataCount = courses.size();
    return directory;
}

// The two share the Physics course but differ in version and in Chemistry, so a mix-up of cache
// and reply shows in a comparison. They are built from the identifiers above during static
// initialisation, which runs top to bottom within a source file, and so must stay below them.
const AccountCourseDirectory cached = directory(1, {course(physicsID, QStringLiteral("Physics"))});
const AccountCourseDirectory fresh = directory(2, {course(chemistryID, QStringLiteral("Chemistry")),
                                                   course(physicsID, QStringLiteral("Physics"))});

// The body the service sends around a directory. Any status but the default is there to have an
// otherwise good directory refused.
QByteArray envelope(const AccountCourseDirectory &directory, const char *status = "ready")
{
    return StrictJson::write(QJsonObject{{QStringLiteral("status"), QLatin1String(status)},
                                         {QStringLiteral("data"), directory.toJson()}});
}

// The exact bytes expected in the store for a cache value. They come from the cache's own
// toJson(), so the tests compare content and tag without spelling out the JSON layout.
QByteArray entry(const Cache &cache)
{
    return StrictJson::write(cache.toJson());
}

// The tag is passed as raw bytes, quotes included, so a test can also send one that is too long or
// not valid UTF-8.
Reply tagged(Reply reply, QByteArray etag)
{
    reply.headers.emplaceBack("ETag", std::move(etag));
    return reply;
}

// An account signed in as `user` (not signed in for an empty one) that speaks to the fake service,
// and the course directory of that account over `storage`.
struct Harness
{
    // The initialisers run in the order the members are declared, each using earlier ones: the
    // transport needs the clock, the account needs the configuration and transport, and the
    // controller needs the account. forOrigin() is dereferenced unchecked, so the service's origin
    // must be one it accepts.
    Harness(const FakeTarvexService &service, DefaultsStore &storage,
            const QString &user = QStringLiteral("user-1"),
            std::optional<AccountSummary> simulated = {})
        : transport(clock, {service.origin()},
                    TestCertificateAuthority::shared().clientConfiguration()),
          configuration(*DesktopAuthConfiguration::forOrigin(service.origin(), {service.origin()})),
          account(configuration, std::make_shared<DesktopAuthAPI>(configuration, transport),
                  std::make_shared<SecretServiceTokenStore>(
                      configuration.secretService(),
                      SecretServiceTokenStore::currentDeviceRefreshAccount(),
                      std::make_shared<FakeSecretBackend>(), mainExecutor()),
                  std::move(simulated), {}, WallClock([] {
                      // The account's wall clock stands still at 12:00. signIn() gives a token
                      // that expires at 12:10, so it has ten minutes left however long the test
                      // really takes.
                      return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"),
                                                   Qt::ISODate);
                  })),
          courses(account, storage, configuration)
    {
        if (!user.isEmpty())
            signIn(user);
    }
    // Lets the finished exchanges' watchdogs, cancelled on the main executor, end before the
    // transport and its clock go.
    ~Harness() { drainMainExecutor(); }

    // The identity the account's sign-in would load, with a valid access token, so that no
    // token refresh comes between the directory and its request.
    void signIn(const QString &user)
    {
        // Changes the account alone; the controller is not told. A test calls accountChanged() or
        // refresh() afterwards, or leaves that out to see what a controller with a stale owner
        // does.
        DesktopMeResult identity;
        identity.user.id = user;
        Probe::setIdentity(account, identity);
        Probe::setPhase(account, AccountController::Phase::signedIn);
        Probe::setAccess(account, accessToken,
                         *Date::fromDateTime(QDateTime::fromString(
                             QStringLiteral("2030-01-01T12:10:00Z"), Qt::ISODate)));
    }

    // Waits for the refresh under way to end (real sockets, not product timers).
    bool settled()
    {
        // Both conditions are needed to know that the current job is over: the controller can stop
        // being busy while a job is still unwinding, as after invalidate(). The wait runs the
        // event loop, which lets replies and main-executor work come through, and gives up with
        // false after 20 seconds.
        return QTest::qWaitFor([&] { return !courses.busy() && courses.task().isFinished(); },
                               20000);
    }

    // The order of these members matters. They are built from top to bottom and destroyed from
    // bottom to top, so the controller goes before the account it was given, and the clock
    // outlives the transport.
    ManualClock clock;
    HttpsTransport transport;
    DesktopAuthConfiguration configuration;
    AccountController account;
    CourseDirectoryController courses;
};

// Reads the store directly, past the controller, so it shows what was really written. No value
// means that the user has no entry.
std::optional<QByteArray> stored(const DefaultsStore &storage, const QString &user)
{
    return storage.dataValue(CourseDirectoryController::cacheKey(user));
}

// The index counts the GET requests for the directory from 0, in the order the service got them,
// and must exist, so call this once the request is known to have arrived. No value means the
// request carried no such header.
std::optional<QByteArray> ifNoneMatch(const FakeTarvexService &service, qsizetype index)
{
    return service.requests("GET", coursesPath).at(index).header("If-None-Match");
}

} // namespace

// Each slot builds its own service, store and harness, so the tests share no state and can run
// alone. Qt Test pairs a slot with the one of the same name ending in _data and runs it once for
// each row.
class CourseDirectoryControllerTest : public QObject
{
    Q_OBJECT
private slots:
    void firstLoad();
    void unchangedDirectoryComesBackBodiless();
    void changedDirectoryReplacesTheCache();
    void refreshOutcomes_data();
    void refreshOutcomes();
    void unusableCacheEntries_data();
    void unusableCacheEntries();
    void cacheKeyIsTheUserIdentifierAsItStands_data();
    void cacheKeyIsTheUserIdentifierAsItStands();
    void refreshWhileBusyIsDropped();
    void invalidateDuringALoad();
    void anotherUserDuringALoad();
    void replyForTheFormerUserIsDropped();
    void refreshNeedsAUsableAccount();
    void namesAndValidity();
    void managementPage();
};

// The store starts empty, so nothing can be shown before the reply and there is no tag to make the
// request conditional.
void CourseDirectoryControllerTest::firstLoad()
{
    FakeTarvexService service;
    service.publish(coursesPath, envelope(fresh), R"("v2")");
    MemoryDefaultsStore storage;
    Harness harness(service, storage);
    CourseDirectoryController &courses = harness.courses;
    // Before it is told of the account the controller has no owner, though the account is already
    // signed in, and it counts as offline.
    QCOMPARE(courses.owner(), std::nullopt);
    QVERIFY(courses.offline());

    courses.accountChanged();
    // The owner and the busy state are set within accountChanged() itself. These checks must come
    // before settled(), which lets the reply in.
    QCOMPARE(courses.owner(), "user-1");
    QVERIFY(courses.busy());
    QCOMPARE(courses.directory(), std::nullopt);
    QVERIFY(harness.settled());

    QCOMPARE(courses.directory(), fresh);
    QCOMPARE(courses.etag(), R"("v2")");
    QVERIFY(!courses.offline());
    QCOMPARE(courses.notice(), std::nullopt);
    QCOMPARE(stored(storage, QStringLiteral("user-1")), entry({fresh, R"("v2")"}));
    const auto sent = service.requests("GET", coursesPath);
    QCOMPARE(sent.size(), 1);
    // With no cached tag the header has to be absent, not empty.
    QCOMPARE(sent.first().header("If-None-Match"), std::nullopt);
    QCOMPARE(sent.first().header("Authorization"), "Bearer " + accessToken.toUtf8());
}

// The service publishes the same weak tag that the cache holds, so the conditional request is
// answered without a directory. The cached one is then confirmed in place.
void CourseDirectoryControllerTest::unchangedDirectoryComesBackBodiless()
{
    FakeTarvexService service;
    service.publish(coursesPath, envelope(cached), R"(W/"v1")");
    // A member the controller does not write: a rewrite of the entry would drop it.
    QByteArray original = entry({cached, R"(W/"v1")"});
    // Position 1 is just behind the opening brace, and the trailing comma joins the new member to
    // the first existing one, so the entry stays valid JSON.
    original.insert(1, R"("writtenBy":"an older version",)");
    MemoryDefaultsStore storage({{CourseDirectoryController::cacheKey("user-1"), original}});
    Harness harness(service, storage);
    CourseDirectoryController &courses = harness.courses;

    // The cached directory shows at once, as not yet confirmed.
    courses.accountChanged();
    QCOMPARE(courses.directory(), cached);
    QCOMPARE(courses.etag(), R"(W/"v1")");
    QVERIFY(courses.offline());
    QVERIFY(courses.busy());
    QVERIFY(harness.settled());

    // The weak tag goes back exactly as it was stored, W/ prefix included.
    QCOMPARE(ifNoneMatch(service, 0), R"(W/"v1")");
    QCOMPARE(courses.directory(), cached);
    QVERIFY(!courses.offline());
    QCOMPARE(courses.notice(), std::nullopt);
    // Equal bytes, extra member included, show that confirming a directory does not write the
    // entry again.
    QCOMPARE(stored(storage, QStringLiteral("user-1")), original);
}

// Here the cached tag is out of date, so the reply brings a whole directory. Directory and tag
// must be replaced together, in memory and in the store: an old tag beside the new directory would
// describe the wrong content.
void CourseDirectoryControllerTest::changedDirectoryReplacesTheCache()
{
    FakeTarvexService service;
    service.publish(coursesPath, envelope(fresh), R"("v2")");
    MemoryDefaultsStore storage(
        {{CourseDirectoryController::cacheKey("user-1"), entry({cached, R"("v1")"})}});
    Harness harness(service, storage);

    harness.courses.accountChanged();
    QVERIFY(harness.settled());
    QCOMPARE(ifNoneMatch(service, 0), R"("v1")");
    QCOMPARE(harness.courses.directory(), fresh);
    QCOMPARE(harness.courses.etag(), R"("v2")");
    QVERIFY(!harness.courses.offline());
    QCOMPARE(stored(storage, QStringLiteral("user-1")), entry({fresh, R"("v2")"}));

    // The next refresh sends the new tag and is answered without a body.
    harness.courses.refresh();
    QVERIFY(harness.settled());
    QCOMPARE(ifNoneMatch(service, 1), R"("v2")");
    QCOMPARE(harness.courses.directory(), fresh);
    QVERIFY(!harness.courses.offline());
}

// Rows give the replies, whether a cache entry exists beforehand, and what is held afterwards. An
// unusable tag costs only the tag, while an unusable body or status costs the whole refresh.
void CourseDirectoryControllerTest::refreshOutcomes_data()
{
    QTest::addColumn<bool>("withCache");
    QTest::addColumn<QList<Reply>>("replies");
    // What is held afterwards: "cached", "fresh" or "none"; the fresh directory is also written
    // to the cache with the tag in `etag` ("-" for none), while anything else leaves it alone.
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("etag");

    const QList<Reply> ok{tagged(Reply::json(200, envelope(fresh)), R"("v2")")};
    QTest::newRow("200") << true << ok << "fresh"
                         << R"("v2")";
    // The former tag "v1" must not survive here. It belongs to the replaced directory, and sending
    // it later would ask about the wrong version.
    QTest::newRow("200 without ETag")
        << true << QList<Reply>{Reply::json(200, envelope(fresh))} << "fresh"
        << "-";
    QTest::newRow("200, weak ETag")
        << false << QList<Reply>{tagged(Reply::json(200, envelope(fresh)), R"(W/"v2")")} << "fresh"
        << R"(W/"v2")";
    // The quotes count towards the length: 1022 characters and two quotes make 1024 bytes, the
    // longest tag that is kept.
    QTest::newRow("200, ETag of 1024 bytes")
        << false
        << QList<Reply>{tagged(Reply::json(200, envelope(fresh)),
                               '"' + QByteArray(1022, 'x') + '"')}
        << "fresh" << QString(u'"' + QString(1022, u'x') + u'"');
    // One byte more, 1023 and two quotes, and the tag is dropped. The directory that came with it
    // is still taken and stored.
    QTest::newRow("200, ETag of 1025 bytes")
        << false
        << QList<Reply>{tagged(Reply::json(200, envelope(fresh)),
                               '"' + QByteArray(1023, 'x') + '"')}
        << "fresh"
        << "-";
    // The three bytes E2 80 8B are U+200B in UTF-8. The header decodes without error, so it is the
    // invisible character that has the tag refused.
    QTest::newRow("200, ETag with a zero-width space")
        << true << QList<Reply>{tagged(Reply::json(200, envelope(fresh)), "\"v\xE2\x80\x8B\"")}
        << "fresh"
        << "-";
    // The byte FF occurs nowhere in valid UTF-8, so this tag cannot be decoded to text at all.
    QTest::newRow("200, ETag not UTF-8")
        << true << QList<Reply>{tagged(Reply::json(200, envelope(fresh)), "\"v\xFF\"")} << "fresh"
        << "-";
    // The one row that keeps the cached directory and still succeeds: a 304 confirms what is held,
    // whatever content type it bears, and leaves the tag alone although the reply has none.
    // refreshOutcomes() looks for this row by its name, so rename both together.
    QTest::newRow("304 labelled JSON") << true << QList<Reply>{Reply::json(304, {})} << "cached"
                                       << R"("v1")";

    // Failures: whatever was held stays, and so does its tag.
    QTest::newRow("304 with nothing held")
        << false << QList<Reply>{Reply::typed(304, {}, {})} << "none"
        << "-";
    // The directory inside is valid, so the status alone has it refused.
    QTest::newRow("status not ready")
        << true << QList<Reply>{Reply::json(200, envelope(fresh, "pending"))} << "cached"
        << R"("v1")";
    QTest::newRow("invalid directory")
        << true << QList<Reply>{Reply::json(200, envelope(directory(-1)))} << "cached"
        << R"("v1")";
    // The envelope is ready and well formed, but its data is an array and not an object.
    QTest::newRow("not a directory")
        << true << QList<Reply>{Reply::json(200, R"({"status":"ready","data":[]})")} << "cached"
        << R"("v1")";
    QTest::newRow("not JSON") << true << QList<Reply>{Reply::json(200, "<html></html>")} << "cached"
                              << R"("v1")";
    // The body would be accepted under a JSON content type; the label alone makes the difference.
    QTest::newRow("not labelled JSON")
        << true << QList<Reply>{Reply::typed(200, "text/html", envelope(fresh))} << "cached"
        << R"("v1")";
    // Spaces after a JSON value are permitted, so the padding changes the size and nothing else.
    // The subtraction brings the body to one byte over maxBytes.
    QByteArray padded = envelope(fresh);
    padded += QByteArray(CourseDirectoryController::maxBytes + 1 - padded.size(), ' ');
    QTest::newRow("262,145 bytes") << true << QList<Reply>{Reply::json(200, padded)} << "cached"
                                   << R"("v1")";
    // One space less puts the body exactly at the limit, which is still accepted. The reply has no
    // tag, so none is held afterwards.
    padded.chop(1);
    QTest::newRow("262,144 bytes") << true << QList<Reply>{Reply::json(200, padded)} << "fresh"
                                   << "-";
    // A success status is not enough: 201 is refused even with a directory that 200 would deliver.
    QTest::newRow("201") << true << QList<Reply>{Reply::json(201, envelope(fresh))} << "cached"
                         << R"("v1")";
    QTest::newRow("server error") << true
                                  << QList<Reply>{Reply::json(500, R"({"error":"INTERNAL"})")}
                                  << "cached"
                                  << R"("v1")";
    // Qt sends again on a new connection when one is closed unanswered.
    QTest::newRow("connection closed") << true << QList<Reply>(5, Reply::close()) << "cached"
                                       << R"("v1")";
}

// Runs one refresh per row, started by accountChanged(), and compares the tag, directory, offline
// state, notice and stored entry with what the row announces.
void CourseDirectoryControllerTest::refreshOutcomes()
{
    QFETCH(bool, withCache);
    QFETCH(QList<Reply>, replies);
    QFETCH(QString, held);
    QFETCH(QString, etag);
    FakeTarvexService service;
    service.script("GET", coursesPath, replies);
    const QByteArray original = entry({cached, R"("v1")"});
    MemoryDefaultsStore storage;
    if (withCache)
        storage.setValue(CourseDirectoryController::cacheKey("user-1"), original);
    Harness harness(service, storage);
    CourseDirectoryController &courses = harness.courses;

    courses.accountChanged();
    QVERIFY(harness.settled());

    // The column holds plain strings, so "-" stands for an absent tag and is turned into no value
    // here.
    const std::optional<QString> expectedTag =
        etag == u"-" ? std::nullopt : std::optional<QString>(etag);
    QCOMPARE(courses.etag(), expectedTag);
    if (held == u"fresh") {
        QCOMPARE(courses.directory(), fresh);
        QVERIFY(!courses.offline());
        QCOMPARE(courses.notice(), std::nullopt);
        // When the tag was refused, the expected entry has none either, so a later start cannot
        // restore a tag the controller would not hold.
        QCOMPARE(stored(storage, QStringLiteral("user-1")), entry({fresh, expectedTag}));
        return;
    }
    if (held == u"cached") {
        QCOMPARE(courses.directory(), cached);
    } else {
        QCOMPARE(courses.directory(), std::nullopt);
    }
    // Every row that ends with "none" failed, and so did every "cached" row but the 304. For
    // example, "201" holds "cached" under another name, so it counts as failed; "304 labelled
    // JSON" does not.
    const bool failed =
        held != u"cached" || QTest::currentDataTag() != QByteArray("304 labelled JSON");
    QCOMPARE(courses.offline(), failed);
    QCOMPARE(courses.notice(), failed ? std::optional(failureNotice) : std::nullopt);
    // After a failure or a confirmation the store is as it was: the same bytes if there was an
    // entry, and still no entry if there was none.
    QCOMPARE(stored(storage, QStringLiteral("user-1")),
             withCache ? std::optional(original) : std::nullopt);
}

// The same limits hold for an entry read from the store as for a reply. Here, though, a bad tag
// spoils the whole entry, whereas a reply with a bad tag still delivers its directory.
void CourseDirectoryControllerTest::unusableCacheEntries_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("restored");

    QTest::newRow("tag of 1024 bytes")
        << entry({cached, u'"' + QString(1022, u'x') + u'"'}) << true;
    // 1023 characters and two quotes make 1025 bytes, one over the limit.
    QTest::newRow("tag of 1025 bytes")
        << entry({cached, u'"' + QString(1023, u'x') + u'"'}) << false;
    QTest::newRow("tag with a control character")
        << entry({cached, QStringLiteral("\"v\u0001\"")}) << false;
    // U+200E, the left-to-right mark, is invisible but not a control character, so this row covers
    // a different class of characters from the one above.
    QTest::newRow("tag with a format character")
        << entry({cached, QStringLiteral("\"v\u200E\"")}) << false;
    // Padded with spaces to exactly maxBytes, the largest entry that is read. The next row adds
    // one more space and is refused.
    QByteArray padded = entry({cached, R"("v1")"});
    padded += QByteArray(CourseDirectoryController::maxBytes - padded.size(), ' ');
    QTest::newRow("262,144 bytes") << padded << true;
    QTest::newRow("262,145 bytes") << padded + ' ' << false;
    QTest::newRow("directory fails the check") << entry({directory(-1), R"("v1")"}) << false;
    QTest::newRow("not JSON") << QByteArray("directory") << false;
    // The JSON and the tag are fine, but a tag without its directory is of no use: a 304 would
    // confirm something that is not there.
    QTest::newRow("no directory") << QByteArray(R"({"etag":"\"v1\""})") << false;
}

void CourseDirectoryControllerTest::unusableCacheEntries()
{
    // This local hides the helper function stored(), which is why the store is read directly at
    // the end.
    QFETCH(QByteArray, stored);
    QFETCH(bool, restored);
    FakeTarvexService service;
    // The refresh is made to fail, so that whatever is held afterwards came from the cache entry
    // and not from the service.
    service.script("GET", coursesPath, Reply::json(500, R"({"error":"INTERNAL"})"));
    MemoryDefaultsStore storage({{CourseDirectoryController::cacheKey("user-1"), stored}});
    Harness harness(service, storage);
    CourseDirectoryController &courses = harness.courses;

    courses.accountChanged();
    QCOMPARE(courses.directory().has_value(), restored);
    QCOMPARE(courses.etag().has_value(), restored);
    // An entry that cannot be used is passed over silently; the notice appears only after the
    // refresh has failed.
    QCOMPARE(courses.notice(), std::nullopt);
    QVERIFY(harness.settled());
    // An ignored entry is ignored as a whole: its tag is not sent either.
    QCOMPARE(ifNoneMatch(service, 0).has_value(), restored);
    QCOMPARE(courses.directory().has_value(), restored);
    QCOMPARE(courses.notice(), failureNotice);
    // The controller never deletes an entry.
    QCOMPARE(storage.dataValue(CourseDirectoryController::cacheKey("user-1")), stored);
}

// Identifiers that would change if they were treated as a path, a dotted key or percent-encoded
// text.
void CourseDirectoryControllerTest::cacheKeyIsTheUserIdentifierAsItStands_data()
{
    QTest::addColumn<QString>("user");
    QTest::newRow("slash") << QStringLiteral("org/user-1");
    QTest::newRow("parent path") << QStringLiteral("../../user-1");
    QTest::newRow("dots") << QStringLiteral("user.1");
    QTest::newRow("percent") << QStringLiteral("user%2F1");
    QTest::newRow("space and non-ASCII") << QStringLiteral("用户 1");
}

void CourseDirectoryControllerTest::cacheKeyIsTheUserIdentifierAsItStands()
{
    QFETCH(QString, user);
    FakeTarvexService service;
    service.publish(coursesPath, envelope(fresh), R"("v2")");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    // The prefix is written out here instead of being taken from cacheKey(), so a change of the
    // key format, which would orphan existing entries, makes the test fail.
    const QString key = QStringLiteral("tarvex.course-directory.v1.") + user;
    QCOMPARE(CourseDirectoryController::cacheKey(user), key);
    // Entries under keys that a rewritten identifier would read.
    QStringList decoys;
    // The variants are two fixed names, the part after the last slash, the percent-encoded form
    // and the form with a dot added. For "org/user-1" the part after the slash is "user-1", which
    // is already in the list, so four decoys remain: "user-1", "1", "org%2Fuser-1" and
    // "org/user-1.".
    for (const QString &other :
         {QStringLiteral("user-1"), QStringLiteral("1"), user.section(u'/', -1),
          QString::fromLatin1(QUrl::toPercentEncoding(user)), user + u'.'}) {
        const QString decoy = QStringLiteral("tarvex.course-directory.v1.") + other;
        // Some variants equal the identifier itself, such as the percent-encoded form of "user.1".
        // Taken as a decoy, such a key would be overwritten by the real entry below and fail the
        // last comparison.
        if (decoy != key && !decoys.contains(decoy))
            decoys.append(decoy);
    }
    {
        // The block ends this store before the next one opens the same file, so the controller's
        // entry has to come from the file. Each decoy has its own version, from 100 up, so reading
        // the wrong one would show.
        JsonFileDefaultsStore storage(file);
        for (qsizetype i = 0; i < decoys.size(); ++i)
            storage.setValue(decoys[i], entry({directory(100 + i), R"("decoy")"}));
        storage.setValue(key, entry({cached, R"("v1")"}));
    }

    JsonFileDefaultsStore storage(file);
    Harness harness(service, storage, user);
    harness.courses.accountChanged();
    QCOMPARE(harness.courses.directory(), cached);
    QVERIFY(harness.settled());
    QCOMPARE(ifNoneMatch(service, 0), R"("v1")");
    QCOMPARE(harness.courses.directory(), fresh);

    // Written back under the same key, in the one defaults file: no other file is made.
    JsonFileDefaultsStore reread(file);
    // A third store on the file has to find the new entry while the second is still alive, so the
    // write cannot wait for that store's end.
    QCOMPARE(reread.dataValue(key), entry({fresh, R"("v2")"}));
    for (qsizetype i = 0; i < decoys.size(); ++i)
        QCOMPARE(reread.dataValue(decoys[i]), entry({directory(100 + i), R"("decoy")"}));
    // Hidden files and folders are listed as well. An identifier used as a path, such as
    // "org/user-1", would leave something beside the defaults file.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("defaults.json")});
}

// A refresh asked for while one is under way is neither sent nor queued, whereas accountChanged()
// abandons the load and begins another, even for the same user.
void CourseDirectoryControllerTest::refreshWhileBusyIsDropped()
{
    FakeTarvexService service;
    service.script("GET", coursesPath, Reply::hold());
    MemoryDefaultsStore storage;
    Harness harness(service, storage);

    harness.courses.accountChanged();
    // The first request must have reached the service before the next calls, or it might be
    // cancelled unsent and the count at the end would be wrong.
    QVERIFY(QTest::qWaitFor([&] { return service.held().size() == 1; }, 20000));
    // Kept because task() refers to the newer job once accountChanged() has started over.
    const JobHandle<void> first = harness.courses.task();
    harness.courses.refresh();
    harness.courses.accountChanged(); // the same user: starts over, forgetting the first
    QVERIFY(first.isCancelled());
    harness.courses.refresh();
    service.publish(coursesPath, envelope(fresh), R"("v2")");
    QVERIFY(harness.settled());
    // Four calls make two requests: one for each accountChanged(), none for the two refreshes made
    // while busy.
    QCOMPARE(service.requests("GET", coursesPath).size(), 2);
    QCOMPARE(harness.courses.directory(), fresh);
}

// After invalidate() the controller holds nothing, and the late reply of the cancelled load must
// not bring anything back.
void CourseDirectoryControllerTest::invalidateDuringALoad()
{
    FakeTarvexService service;
    service.script("GET", coursesPath, Reply::hold());
    MemoryDefaultsStore storage(
        {{CourseDirectoryController::cacheKey("user-1"), entry({cached, R"("v1")"})}});
    Harness harness(service, storage);
    CourseDirectoryController &courses = harness.courses;

    courses.accountChanged();
    QVERIFY(QTest::qWaitFor([&] { return service.held().size() == 1; }, 20000));
    const JobHandle<void> load = courses.task();
    courses.invalidate();
    QVERIFY(load.isCancelled());
    // The state is cleared within invalidate(), without waiting for the cancelled job to end.
    QVERIFY(!courses.busy());
    QCOMPARE(courses.owner(), std::nullopt);
    QCOMPARE(courses.directory(), std::nullopt);
    QCOMPARE(courses.etag(), std::nullopt);
    QVERIFY(courses.offline());

    service.held().first().answer(tagged(Reply::json(200, envelope(fresh)), R"("v2")"));
    // Waits on the kept handle, since the controller itself is no longer busy with this job.
    // Without the wait the checks below could pass before the late reply had any chance to do
    // harm.
    QVERIFY(QTest::qWaitFor([&] { return load.isFinished(); }, 20000));
    QCOMPARE(courses.directory(), std::nullopt);
    // A cancelled load is not a failed one, so no notice appears.
    QCOMPARE(courses.notice(), std::nullopt);
    QVERIFY(courses.offline());
    QVERIFY(!courses.busy());
    // Invalidating empties memory only. The entry stays for the user's next sign-in, and the late
    // reply has not replaced it.
    QCOMPARE(stored(storage, QStringLiteral("user-1")), entry({cached, R"("v1")"}));
}

// Switching users cancels the first load and restores the second user's own entry at once. Each
// user has a different directory and tag, so using the wrong entry would show.
void CourseDirectoryControllerTest::anotherUserDuringALoad()
{
    FakeTarvexService service;
    service.script("GET", coursesPath, Reply::hold());
    MemoryDefaultsStore storage(
        {{CourseDirectoryController::cacheKey("user-1"), entry({cached, R"("v1")"})},
         {CourseDirectoryController::cacheKey("user-2"), entry({fresh, R"("u2")"})}});
    Harness harness(service, storage);
    CourseDirectoryController &courses = harness.courses;
    courses.accountChanged();
    QVERIFY(QTest::qWaitFor([&] { return service.held().size() == 1; }, 20000));
    const JobHandle<void> former = courses.task();

    // The account reports another user, as a new sign-in does.
    Probe::setGeneration(harness.account, Probe::generation(harness.account) + 1);
    harness.signIn(QStringLiteral("user-2"));
    // The tag equals the one in user-2's entry, so the new request confirms the restored
    // directory.
    service.publish(coursesPath, envelope(fresh), R"("u2")");
    courses.accountChanged();
    QVERIFY(former.isCancelled());
    QCOMPARE(courses.owner(), "user-2");
    QCOMPARE(courses.directory(), fresh);
    QVERIFY(courses.offline());

    // Version 7 appears in neither cache entry, so if this late reply got through it could not be
    // mistaken for either user's directory.
    service.held().first().answer(tagged(Reply::json(200, envelope(directory(7))), R"("old")"));
    QVERIFY(harness.settled());
    // settled() speaks for the current job alone, so the former one is checked separately before
    // the final state is compared.
    QVERIFY(former.isFinished());
    QCOMPARE(ifNoneMatch(service, 1), R"("u2")");
    QCOMPARE(courses.directory(), fresh);
    QVERIFY(!courses.offline());
    QCOMPARE(stored(storage, QStringLiteral("user-1")), entry({cached, R"("v1")"}));
    QCOMPARE(stored(storage, QStringLiteral("user-2")), entry({fresh, R"("u2")"}));
}

// Covers the gap between a change of identity and the call that reports it. Nothing cancels the
// load here, so the controller has to compare users itself when the reply arrives.
void CourseDirectoryControllerTest::replyForTheFormerUserIsDropped()
{
    FakeTarvexService service;
    service.script("GET", coursesPath, Reply::hold());
    MemoryDefaultsStore storage(
        {{CourseDirectoryController::cacheKey("user-1"), entry({cached, R"("v1")"})}});
    Harness harness(service, storage);
    CourseDirectoryController &courses = harness.courses;
    courses.accountChanged();
    QVERIFY(QTest::qWaitFor([&] { return service.held().size() == 1; }, 20000));
    const JobHandle<void> former = courses.task();

    // The identity changes under the request, and the controller has not been told yet: the
    // reply belongs to user-1 and must not be shown or stored for anyone.
    harness.signIn(QStringLiteral("user-2"));
    service.held().first().answer(tagged(Reply::json(200, envelope(fresh)), R"("v2")"));
    QVERIFY(QTest::qWaitFor([&] { return former.isFinished(); }, 20000));
    // The owner and the cached directory stay user-1's until the controller next looks at the
    // account. The reply is discarded without a notice, but the busy state must still end, or
    // later refreshes would be dropped.
    QCOMPARE(courses.owner(), "user-1");
    QCOMPARE(courses.directory(), cached);
    QCOMPARE(courses.etag(), R"("v1")");
    QVERIFY(courses.offline());
    QCOMPARE(courses.notice(), std::nullopt);
    QVERIFY(!courses.busy());
    QCOMPARE(stored(storage, QStringLiteral("user-1")), entry({cached, R"("v1")"}));
    QCOMPARE(stored(storage, QStringLiteral("user-2")), std::nullopt);

    // The next refresh notices the other user: the former directory goes, user-2's loads.
    service.publish(coursesPath, envelope(directory(5)), R"("u2")");
    // refresh() is enough, without accountChanged(): it compares the owner with the account's
    // present user before it sends anything.
    courses.refresh();
    QCOMPARE(courses.owner(), "user-2");
    // user-2 has no entry, so nothing is shown until the reply. Keeping the former directory here
    // would show one user's courses to another.
    QCOMPARE(courses.directory(), std::nullopt);
    QVERIFY(harness.settled());
    // user-1's tag must not go out with user-2's request, since a 304 to it would confirm a
    // directory that user-2 never had.
    QCOMPARE(ifNoneMatch(service, 1), std::nullopt);
    QCOMPARE(courses.directory(), directory(5));
    QCOMPARE(stored(storage, QStringLiteral("user-2")), entry({directory(5), R"("u2")"}));
    QCOMPARE(stored(storage, QStringLiteral("user-1")), entry({cached, R"("v1")"}));
}

void CourseDirectoryControllerTest::refreshNeedsAUsableAccount()
{
    FakeTarvexService service;
    service.publish(coursesPath, envelope(fresh), R"("v2")");
    MemoryDefaultsStore storage(
        {{CourseDirectoryController::cacheKey("user-1"), entry({cached, R"("v1")"})}});

    // Locally blocked: the cache is restored, nothing is asked.
    Harness blocked(service, storage);
    // Set before accountChanged(), which would otherwise start a request straight away.
    Probe::setLocalBlocked(blocked.account, true);
    blocked.courses.accountChanged();
    QCOMPARE(blocked.courses.owner(), "user-1");
    QCOMPARE(blocked.courses.directory(), cached);
    QVERIFY(!blocked.courses.busy());
    // An invalid handle means that no job was started at all, which says more than that none is
    // running now.
    QVERIFY(!blocked.courses.task().isValid());

    Harness simulated(service, storage, QStringLiteral("user-1"),
                      AccountSummary{"Demo", "Tarvex", "", true});
    // Signed in with a valid token like the others, yet a simulated account makes no request,
    // neither on its own nor when a refresh is asked for.
    simulated.courses.accountChanged();
    simulated.courses.refresh();
    QVERIFY(!simulated.courses.busy());
    QVERIFY(!simulated.courses.task().isValid());

    // Without an identity there is no owner and nothing to restore.
    MemoryDefaultsStore empty;
    Harness signedOut(service, empty, QString());
    signedOut.courses.accountChanged();
    QCOMPARE(signedOut.courses.owner(), std::nullopt);
    QVERIFY(!signedOut.courses.busy());
    QVERIFY(!signedOut.courses.task().isValid());
}

// Walks one controller through four states: nothing held, cached, confirmed, and unconfirmed after
// a failure. An unknown course counts as gone only while the directory is confirmed; until then
// its snapshot name is used, or a text saying that the directory is unavailable.
void CourseDirectoryControllerTest::namesAndValidity()
{
    FakeTarvexService service;
    // The replies are used in order: the 200 for the first refresh, the 500 for the second. The
    // blocked phase sends no request and so uses up neither.
    service.script("GET", coursesPath,
                   {Reply::json(200, envelope(fresh)), Reply::json(500, R"({"error":"X"})")});
    MemoryDefaultsStore storage(
        {{CourseDirectoryController::cacheKey("user-1"), entry({cached, R"("v1")"})}});
    Harness harness(service, storage);
    CourseDirectoryController &courses = harness.courses;
    // An identifier that is in neither directory.
    const QString gone = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const std::optional<QString> none;
    const auto snapshot = std::optional(QStringLiteral("Old name"));

    // Nothing held.
    QCOMPARE(courses.name(none, snapshot), "未分类");
    // Without a directory the snapshot is the best name known; the next line shows what is left
    // when there is none.
    QCOMPARE(courses.name(physicsID, snapshot), "Old name");
    QCOMPARE(courses.name(physicsID, none), "课程目录暂不可用");
    QVERIFY(!courses.invalid(gone));

    // Cached, not confirmed: names are known, but no course is declared gone.
    Probe::setLocalBlocked(harness.account, true);
    courses.accountChanged();
    QCOMPARE(courses.name(physicsID, snapshot), "Physics");
    // The lower-case identifier is not found, so the name falls back to the snapshot instead of
    // "Physics".
    QCOMPARE(courses.name(physicsID.toLower(), snapshot), "Old name");
    QCOMPARE(courses.name(gone, none), "课程目录暂不可用");
    QVERIFY(!courses.invalid(gone));
    QVERIFY(!courses.invalid(physicsID));

    // Confirmed by the service.
    Probe::setLocalBlocked(harness.account, false);
    courses.refresh();
    QVERIFY(harness.settled());
    QVERIFY(!courses.offline());
    QCOMPARE(courses.name(none, snapshot), "未分类");
    QCOMPARE(courses.name(chemistryID, snapshot), "Chemistry");
    // The confirmed directory overrules the snapshot: a course it does not list is shown as
    // uncategorised, not under its old name.
    QCOMPARE(courses.name(gone, snapshot), "未分类");
    QVERIFY(courses.invalid(gone));
    // Identifiers are compared as they stand here too, so a known course in lower case counts as
    // gone.
    QVERIFY(courses.invalid(chemistryID.toLower()));
    QVERIFY(!courses.invalid(chemistryID));
    // Having no course at all is a valid choice, even when the directory is confirmed.
    QVERIFY(!courses.invalid(none));

    // After a failed refresh the directory stays, but counts as unconfirmed again.
    courses.refresh();
    QVERIFY(harness.settled());
    QCOMPARE(courses.notice(), failureNotice);
    QCOMPARE(courses.name(chemistryID, snapshot), "Chemistry");
    // The same call gave the uncategorised text above. With the directory unconfirmed again the
    // old name returns, so a failed refresh never makes a course look deleted.
    QCOMPARE(courses.name(gone, snapshot), "Old name");
    QVERIFY(!courses.invalid(gone));
}

// The address is the service's origin, the account language and the page. The controller is never
// told of the account here, so neither the language nor the address depends on an owner.
void CourseDirectoryControllerTest::managementPage()
{
    FakeTarvexService service;
    MemoryDefaultsStore storage;
    Harness harness(service, storage);
    QCOMPARE(harness.courses.accountLanguage(), "en");
    QCOMPARE(harness.courses.managementURL(), QUrl(service.origin() + "/en/courses"));
    harness.courses.setAccountLanguage(QStringLiteral("zh"));
    QCOMPARE(harness.courses.managementURL(), QUrl(service.origin() + "/zh/courses"));
    // The language outlives the owner.
    harness.courses.invalidate();
    QCOMPARE(harness.courses.accountLanguage(), "zh");
}

// Supplies a main() with a core application and no GUI, which is enough for the event loop the
// waits need. The moc output is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(CourseDirectoryControllerTest)
#include "tst_course_directory_controller.moc"
