// ctest-labels: tls
#include "UpdateFixtures.h"
#include "support/DrainMainExecutor.h"
#include "support/FakeTarvexService.h"
#include "support/TestCertificateAuthority.h"

#include "support/HttpsTransport.h"
#include "support/MemoryDefaultsStore.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/SerialExecutor.h"
#include "updates/Installation.h"
#include "updates/UpdateController.h"
#include "updates/UpdateUserDriver.h"
#include "updates/Updater.h"
#include "updates/UpdaterDelegate.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvex;
using Reply = FakeTarvexService::Reply;

// QTest keeps column values in a QVariant, which needs both types declared before the rows below
// can hold them.
Q_DECLARE_METATYPE(tarvex::UpdateFailure::Case)
Q_DECLARE_METATYPE(tarvex::FakeTarvexService::Reply)

namespace {

// The date at which the manual clock's zero lies. The fixture's wall clocks add the clock's
// seconds to it, so a test can name the exact date of a check.
const QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);

// Records what the updater shows, in order, and keeps its pending replies for the test to answer.
class RecordingDriver : public UpdateUserDriver, public UpdaterDelegate
{
public:
    // Entries stay until a test clears the list, so the lists given to reaches() tell the whole
    // history since then, repeated "dismissed" entries included.
    QStringList events;
    std::optional<UpdateItem> item;
    std::optional<UpdateState> state;
    std::optional<UpdateFailure> error;
    QByteArray releaseNotes;
    std::optional<QString> releaseNotesType;
    quint64 expectedLength = 0;
    // Adds up the pieces as they arrive, while expectedLength holds the announced total. After a
    // whole download the two are equal.
    quint64 receivedLength = 0;
    PermissionReply permission;
    ChoiceReply choice;
    // Shared by cancellations and acknowledgements: the callback that stored it last decides what
    // runAction() does. After "downloading" it cancels, after "error" it acknowledges.
    Action action;
    bool askPermission = false;
    // Runs when unpacking starts.
    std::function<void()> onExtractionStarted;

    bool shouldAskPermissionToCheck() override { return askPermission; }
    void permissionRequested(PermissionReply reply) override
    {
        events << "permission";
        permission = std::move(reply);
    }
    void userInitiatedCheckBegan(Action cancellation) override
    {
        events << "checking";
        action = std::move(cancellation);
    }
    void updateFound(const UpdateItem &found, const UpdateState &foundState,
                     ChoiceReply reply) override
    {
        // Uses versionString and not the display version, so a release shown to the user as 1.10
        // is recorded as "found 1.10.0".
        events << "found " + found.versionString;
        item = found;
        state = foundState;
        choice = std::move(reply);
    }
    void releaseNotesDownloaded(const QByteArray &data,
                                const std::optional<QString> &mimeType) override
    {
        events << "notes";
        releaseNotes = data;
        releaseNotesType = mimeType;
    }
    void releaseNotesFailed(const UpdateFailure &) override { events << "notes failed"; }
    void noUpdateFound(const UpdateFailure &failure, Action acknowledgement) override
    {
        events << "not found";
        error = failure;
        action = std::move(acknowledgement);
    }
    void updaterError(const UpdateFailure &failure, Action acknowledgement) override
    {
        events << "error";
        error = failure;
        action = std::move(acknowledgement);
    }
    void downloadStarted(Action cancellation) override
    {
        events << "downloading";
        action = std::move(cancellation);
    }
    void expectedDownloadLength(quint64 length) override { expectedLength = length; }
    void downloadReceivedData(quint64 length) override { receivedLength += length; }
    void extractionStarted() override
    {
        events << "extracting";
        // Emptied before it runs, so the hook fires once only. "extracting" is already recorded by
        // then, and a cancel set off by the hook comes after it in the list.
        if (const std::function<void()> once = std::exchange(onExtractionStarted, nullptr))
            once();
    }
    // Not recorded, so that `events` stays the same however many progress steps arrive.
    void extractionProgress(double) override { }
    void readyToInstall(ChoiceReply reply) override
    {
        events << "ready";
        choice = std::move(reply);
    }
    // The action is not kept, so after "installing" the member still holds what an earlier
    // callback left there.
    void installing(bool, Action) override { events << "installing"; }
    void installed(bool relaunched, Action acknowledgement) override
    {
        events << (relaunched ? "installed, relaunched" : "installed");
        action = std::move(acknowledgement);
    }
    void dismissUpdateInstallation() override { events << "dismissed"; }
    void focusUpdate() override { events << "focus"; }

    // Runs the network and the main executor until the events are `expected`.
    bool reaches(const QStringList &expected)
    {
        // Compares the whole list, so a surplus event fails the wait just as a missing one does.
        // The first match ends it, and an event that arrives later shows up only in the next
        // comparison. qWaitFor processes events between its looks, which is what lets replies and
        // posted work arrive.
        if (QTest::qWaitFor([&] { return events == expected; }, 20000))
            return true;
        qWarning("events: %s", qPrintable(events.join(QStringLiteral(" | "))));
        return false;
    }
    // Answers the pending choice.
    void answer(UpdateChoice answer)
    {
        // Taken out of the member before the call, because the reply may lead straight to a
        // callback that stores the next choice; clearing the member afterwards would lose that
        // one. A choice has to be pending, as nothing checks for it here. runAction() works the
        // same way.
        const ChoiceReply reply = std::exchange(choice, nullptr);
        reply(answer);
    }
    void runAction()
    {
        const Action run = std::exchange(action, nullptr);
        run();
    }
};

// An installation running version 1.0, a feed and archives on a local HTTPS server, a signing key
// made for the test, and an updater built over them with a manual clock.
struct Fixture
{
    // The declaration order matters: `root` and `cache` are made from `folder`, and `transport`
    // from `clock` and `service`. The updater comes after everything it refers to, so it is
    // destroyed first of these.
    FakeTarvexService service;
    SigningKey signer;
    QTemporaryDir folder;
    QString root = folder.filePath(QStringLiteral("Tarvex"));
    QString cache = folder.filePath(QStringLiteral("cache"));
    ManualClock clock;
    HttpsTransport transport{
        clock, {service.origin()}, TestCertificateAuthority::shared().clientConfiguration()};
    MemoryDefaultsStore store;
    // File work runs away from the main thread, in the order it was posted. A test can post here
    // as well, to hold that work back or to learn when the queue has been worked off.
    SerialExecutor files{QStringLiteral("update files")};
    RecordingDriver driver;
    // Gets one 'q' for each request to quit, so "q" means exactly one request and an empty string
    // none.
    QString terminationRequests;
    std::unique_ptr<Updater> updater;
    // The process whose end the helper waits for. It is handed over when an updater is made, so a
    // test has to set it before calling started().
    qint64 applicationPid = 0;

    Fixture()
    {
        // Comes before the link because it also creates `root`, where the link is placed.
        addBuild(QStringLiteral("1.0"), true);
        QFile::link(QStringLiteral("versions/1.0"), root + QStringLiteral("/current"));
    }

    void addBuild(const QString &version, bool comesUp)
    {
        const QString top = root + QStringLiteral("/versions/") + version;
        QDir().mkpath(top);
        for (const ArchiveEntry &entry : standInBuild(version, comesUp)) {
            QFile file(top + QLatin1Char('/') + entry.path);
            file.open(QIODevice::WriteOnly);
            file.write(entry.contents);
            file.close();
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        }
    }

    // A configuration that start() accepts, with the public half of `signer`, so that archives
    // signed by offer() verify. Tests for refusals spoil one field of it.
    BuildInformation build(const QString &version = QStringLiteral("1.0")) const
    {
        BuildInformation result;
        result.updatesEnabled = true;
        result.feedURL = service.url(QStringLiteral("/updates/feed.xml"));
        result.publicKey = signer.publicKeyBase64();
        result.displayVersion = version;
        result.version = version;
        return result;
    }

    Updater &make(const BuildInformation &information)
    {
        // The old updater goes before the new one is built, so two never work on the same store
        // and folders at once. Those and the driver live on, which makes a second call act like a
        // restart of the application. References returned by earlier calls are dangling from here
        // on.
        updater.reset();
        // The wall clock follows the manual one: advancing `clock` by 3600 also moves the date by
        // an hour. The program's path is built from the claimed version, so build("2.0") runs as
        // versions/2.0/tarvex.
        Updater::Services services{
            transport,
            store,
            clock,
            WallClock([this] { return start.addMSecs(qint64(clock.now() * 1000)); }),
            files,
            cache,
            root + QStringLiteral("/versions/") + information.version + QStringLiteral("/tarvex"),
            QStringLiteral(TARVEX_UPDATE_HELPER),
            applicationPid};
        // The same object serves as user driver and as delegate, so both kinds of callback end up
        // in one list, in the order they came.
        updater = std::make_unique<Updater>(information, driver, driver, services);
        // Only notes the request. Nothing quits by itself, so a test that goes on with the install
        // calls applicationWillTerminate() itself.
        updater->setTerminationRequest([this] { terminationRequests += 'q'; });
        return *updater;
    }
    // Lets an exception from start() through, so a test that expects a refusal calls make() and
    // then start() inside its own try block.
    Updater &started(const QString &version = QStringLiteral("1.0"))
    {
        Updater &result = make(build(version));
        result.start();
        return result;
    }

    // A feed offering one release of `version` with this archive.
    void offer(const QString &version, const QByteArray &archive,
               std::optional<QByteArray> signature = std::nullopt,
               std::optional<qint64> length = std::nullopt, bool serveArchive = true)
    {
        // Signature and length default to the right ones for the archive, so a test passes just
        // the value that should be wrong. With serveArchive false the archive gets no reply from
        // here, and a test can script its own.
        service.script("GET", QStringLiteral("/updates/feed.xml"),
                       Reply::typed(200, "application/rss+xml",
                                    feedOffering(version, archive, signature, length)));
        if (serveArchive)
            service.script("GET", QStringLiteral("/updates/") + version + ".tar.gz",
                           Reply::typed(200, "application/gzip", archive));
    }
    // Only builds the XML and scripts nothing, so that a test can also send it as the answer to a
    // request the service is holding.
    QByteArray feedOffering(const QString &version, const QByteArray &archive,
                            std::optional<QByteArray> signature = std::nullopt,
                            std::optional<qint64> length = std::nullopt) const
    {
        const QByteArray item =
            "<item><tarvex:version>" + version.toUtf8() +
            "</tarvex:version>"
            "<enclosure url=\"" +
            service.url(QStringLiteral("/updates/") + version + ".tar.gz").toEncoded() +
            "\" length=\"" + QByteArray::number(length.value_or(archive.size())) +
            "\" tarvex:edSignature=\"" + signature.value_or(signer.sign(archive)).toBase64() +
            "\"/></item>";
        return feedOf(item);
    }
    static QByteArray feedOf(const QByteArray &items)
    {
        // Binds the tarvex prefix used by the items, without which the XML would not be
        // namespace-well-formed. Empty `items` give a valid feed that offers nothing.
        return "<rss version=\"2.0\" xmlns:tarvex=\"https://tarvex.app/xml/updates/1\"><channel>" +
               items + "</channel></rss>";
    }

    // Downloads and prepares `version` through a user check, up to the install choice.
    bool prepare(const QString &version, bool comesUp = true)
    {
        return prepare(version, makeArchive(standInBuild(version, comesUp)));
    }
    // Needs an updater that was started and an empty event list, since the whole history is
    // compared. On success the driver holds the choice from readyToInstall, which the test then
    // answers.
    bool prepare(const QString &version, const QByteArray &archive)
    {
        offer(version, archive);
        updater->checkForUpdates();
        // Stops here when no offer came, because there would be no choice to answer.
        if (!driver.reaches({"checking", "found " + version}))
            return false;
        driver.answer(UpdateChoice::install);
        return driver.reaches(
            {"checking", "found " + version, "downloading", "extracting", "ready"});
    }

    // An update controller over an updater built here, as the composition root makes them.
    std::unique_ptr<UpdateController> controller()
    {
        // Inside the factory, `driver` is the parameter that the controller passes in and not the
        // fixture's member. The recording driver therefore sees nothing of this updater, and tests
        // look at the controller instead.
        auto made = std::make_unique<UpdateController>(
            build(),
            [this](UpdateUserDriver &driver, UpdaterDelegate &delegate) {
                Updater::Services services{
                    transport,
                    store,
                    clock,
                    WallClock([this] { return start.addMSecs(qint64(clock.now() * 1000)); }),
                    files,
                    cache,
                    root + QStringLiteral("/versions/1.0/tarvex"),
                    QStringLiteral(TARVEX_UPDATE_HELPER),
                    applicationPid};
                return std::make_unique<Updater>(build(), driver, delegate, services);
            },
            store, WallClock([this] { return start.addMSecs(qint64(clock.now() * 1000)); }));
        made->setCanInstall([] { return true; });
        return made;
    }

    QStringList cacheFiles() const { return QDir(cache).entryList(QDir::Files | QDir::Hidden); }
    // Hidden names are listed too, so a leftover such as `.incoming-1.3.0` shows up here, and a
    // comparison with {"1.0"} also proves that none is left. The entries come sorted by name.
    QStringList versions() const
    {
        return QDir(root + QStringLiteral("/versions"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QString current() const
    {
        return Installation(root, QStringLiteral("tarvex")).currentVersion();
    }
};

} // namespace

class UpdaterTest : public QObject
{
    Q_OBJECT
private slots:
    void startRefusesWhatCannotUpdate_data();
    void startRefusesWhatCannotUpdate();
    void userCheckOffersTheNewestRelease();
    void userCheckFindsNothingNewer();
    void skippedVersion_data();
    void skippedVersion();
    void feedFailures_data();
    void feedFailures();
    void downloadsVerifiesAndPrepares();
    void refusedDownloads_data();
    void refusedDownloads();
    void deepLeftoversAndRefusalsLeaveTheVersionInstallable();
    void cancelledDownloadLeavesNoFile();
    void cancelledUnpackingLeavesNoVersion_data();
    void cancelledUnpackingLeavesNoVersion();
    void userCheckDuringABackgroundCheck_data();
    void userCheckDuringABackgroundCheck();
    void preparedVersionIsOfferedAgainAtStart();
    void wholeInstall_data();
    void wholeInstall();
    void permissionAndSchedule();
};

void UpdaterTest::startRefusesWhatCannotUpdate_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<UpdateFailure::Case>("failure");

    QTest::newRow("updates off") << "off" << UpdateFailure::badConfiguration;
    QTest::newRow("a 31-byte key") << "short key" << UpdateFailure::badConfiguration;
    QTest::newRow("a key that is not base64") << "bad key" << UpdateFailure::badConfiguration;
    QTest::newRow("an http feed") << "http feed" << UpdateFailure::badConfiguration;
    QTest::newRow("a version that is no version")
        << "bad version" << UpdateFailure::badConfiguration;
    QTest::newRow("run from a build tree") << "build tree" << UpdateFailure::notUpdatable;
}

void UpdaterTest::startRefusesWhatCannotUpdate()
{
    QFETCH(QString, change);
    QFETCH(UpdateFailure::Case, failure);
    Fixture fixture;
    BuildInformation information = fixture.build();
    if (change == "off")
        information.updatesEnabled = false;
    else if (change == "short key")
        information.publicKey = QString::fromLatin1(QByteArray(31, 'k').toBase64());
    else if (change == "bad key")
        information.publicKey = QStringLiteral("not base64!");
    else if (change == "http feed")
        information.feedURL.setScheme(QStringLiteral("http"));
    else if (change == "bad version")
        information.version = QStringLiteral("1.0-dev");
    // Stands outside the try block: the constructor has to accept even a wrong configuration, and
    // the refusal has to come from start().
    Updater &updater = fixture.make(information);
    // Without the link the program no longer lies in an updatable installation. Removing it after
    // make() is early enough, because the folder is judged in start().
    if (change == "build tree") {
        QFile::remove(fixture.root + QStringLiteral("/current"));
    }

    try {
        updater.start();
        QFAIL("the updater started");
    } catch (const UpdateFailure &error) {
        QCOMPARE(error.value(), failure);
    }
    // A refused updater has to stay inert when asked to check anyway. The absence of a request
    // cannot be waited for, so a stray one is given 100 ms to show.
    updater.checkForUpdates();
    QTest::qWait(100);
    QCOMPARE(fixture.service.requests().size(), 0);
    QCOMPARE(fixture.driver.events, QStringList());
}

void UpdaterTest::userCheckOffersTheNewestRelease()
{
    Fixture fixture;
    // The newest release comes second, and as text "1.10.0" sorts before "1.2". Taking the first
    // item or comparing strings would therefore both offer 1.2. The signatures are mere filler, as
    // the offer is dismissed before an archive is fetched.
    const QByteArray items =
        "<item><tarvex:version>1.2</tarvex:version><enclosure url=\"https://x.test/a\" "
        "length=\"1\" "
        "tarvex:edSignature=\"" +
        QByteArray(64, 's').toBase64() +
        "\"/></item>"
        "<item><tarvex:version>1.10.0</tarvex:version><tarvex:displayVersion>1.10</"
        "tarvex:displayVersion>"
        "<description tarvex:format=\"plain-text\">Better captions.</description>"
        "<tarvex:releaseNotesLink>" +
        fixture.service.url("/updates/notes").toEncoded() +
        "</tarvex:releaseNotesLink><enclosure url=\"https://x.test/b\" length=\"1\" "
        "tarvex:edSignature=\"" +
        QByteArray(64, 's').toBase64() + "\"/></item>";
    fixture.service.script("GET", "/updates/feed.xml",
                           Reply::typed(200, "application/rss+xml", Fixture::feedOf(items)));
    fixture.service.script("GET", "/updates/notes",
                           Reply::typed(200, "text/plain; charset=utf-8", "Notes."));
    Updater &updater = fixture.started();
    // Moves the date from 9:00 to 10:00, so that the check date expected below cannot be the time
    // of the start.
    fixture.clock.advance(3600);

    updater.checkForUpdates();

    QVERIFY(fixture.driver.reaches({"checking", "found 1.10.0", "notes"}));
    QCOMPARE(fixture.driver.item->displayVersionString, QStringLiteral("1.10"));
    QCOMPARE(fixture.driver.item->itemDescription, QStringLiteral("Better captions."));
    // The first value is true because the user asked for this check;
    // preparedVersionIsOfferedAgainAtStart expects false for an offer the updater makes by itself.
    QCOMPARE(fixture.driver.state, (UpdateState{true, UpdateState::Stage::notDownloaded}));
    QCOMPARE(fixture.driver.releaseNotes, QByteArray("Notes."));
    // The service sent "text/plain; charset=utf-8": only the part before the semicolon is passed
    // on.
    QCOMPARE(fixture.driver.releaseNotesType, QStringLiteral("text/plain"));
    QCOMPARE(updater.lastUpdateCheckDate(), Date::fromDateTime(start.addSecs(3600)));

    // A second check while the offer waits shows the session instead of starting another.
    updater.checkForUpdates();
    QVERIFY(fixture.driver.reaches({"checking", "found 1.10.0", "notes", "focus"}));
    fixture.driver.answer(UpdateChoice::dismiss);
    QVERIFY(fixture.driver.reaches({"checking", "found 1.10.0", "notes", "focus", "dismissed"}));
    // Dismissing must not store the version as skipped, or later background checks would pass over
    // it.
    QCOMPARE(fixture.store.stringValue(Updater::skippedVersionKey), std::nullopt);
    QCOMPARE(fixture.service.requests("GET", "/updates/feed.xml").size(), 1);
}

void UpdaterTest::userCheckFindsNothingNewer()
{
    Fixture fixture;
    // The running version is "1.0", and a missing component counts as 0, so "1.0.0" is the same
    // version and not a newer one. The archive is never fetched and can be any bytes.
    fixture.offer(QStringLiteral("1.0.0"), "archive");
    Updater &updater = fixture.started();

    updater.checkForUpdates();

    QVERIFY(fixture.driver.reaches({"checking", "not found"}));
    QCOMPARE(fixture.driver.error, UpdateFailure(UpdateFailure::noUpdate));
    // The session stays open until the result is acknowledged; only then does "dismissed" follow.
    fixture.driver.runAction();
    QVERIFY(fixture.driver.reaches({"checking", "not found", "dismissed"}));
}

// A background check passes over the skipped version and leaves nothing but "dismissed", while a
// check by the user offers it all the same.
void UpdaterTest::skippedVersion_data()
{
    QTest::addColumn<bool>("userInitiated");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("background check") << false << QStringList{"dismissed"};
    QTest::newRow("user check") << true << QStringList{"checking", "found 1.3.0"};
}

void UpdaterTest::skippedVersion()
{
    QFETCH(bool, userInitiated);
    QFETCH(QStringList, events);
    Fixture fixture;
    fixture.offer(QStringLiteral("1.3.0"), "archive");
    fixture.store.setValue(Updater::skippedVersionKey, QStringLiteral("1.3.0"));
    fixture.store.setValue(Updater::permissionAnsweredKey, true);
    Updater &updater = fixture.started();

    if (userInitiated)
        updater.checkForUpdates();
    else
        updater.checkForUpdatesInBackground();

    QVERIFY(fixture.driver.reaches(events));
    // Holds for both rows: the skipped version is passed over only after the feed was read.
    QCOMPARE(fixture.service.requests("GET", "/updates/feed.xml").size(), 1);
    if (userInitiated) {
        // Skipping in the offer keeps the version skipped.
        fixture.driver.answer(UpdateChoice::skip);
        QVERIFY(fixture.driver.reaches(events + QStringList{"dismissed"}));
        QCOMPARE(fixture.store.stringValue(Updater::skippedVersionKey), QStringLiteral("1.3.0"));
    }
}

void UpdaterTest::feedFailures_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<UpdateFailure::Case>("failure");

    QTest::newRow("malformed") << Reply::typed(200, "application/rss+xml",
                                               "<rss version=\"2.0\"><channel>")
                               << UpdateFailure::feedInvalid;
    // The padding alone is as long as the limit, and the elements around it take the feed past it.
    // The XML is still well formed, so its size is the only reason to refuse it.
    QTest::newRow("larger than the cap")
        << Reply::typed(200, "application/rss+xml",
                        Fixture::feedOf(QByteArray(Updater::feedLimit, ' ')))
        << UpdateFailure::feedInvalid;
    QTest::newRow("a server error")
        << Reply::typed(500, "text/html", "<h1>down</h1>") << UpdateFailure::feedUnavailable;
    QTest::newRow("a redirect") << Reply::typed(302, "text/html", "")
                                << UpdateFailure::feedUnavailable;
    QTest::newRow("no answer") << Reply::close() << UpdateFailure::feedUnavailable;
}

void UpdaterTest::feedFailures()
{
    QFETCH(Reply, reply);
    QFETCH(UpdateFailure::Case, failure);
    Fixture fixture;
    // Scripted several times because the test checks twice and a check may ask more than once. For
    // the same reason the last comparison looks for a grown count of requests instead of a fixed
    // one.
    fixture.service.script("GET", "/updates/feed.xml", QList<Reply>(4, reply));
    fixture.store.setValue(Updater::permissionAnsweredKey, true);
    Updater &updater = fixture.started();

    updater.checkForUpdates();
    QVERIFY(fixture.driver.reaches({"checking", "error"}));
    QCOMPARE(fixture.driver.error, UpdateFailure(failure));
    fixture.driver.runAction();
    QVERIFY(fixture.driver.reaches({"checking", "error", "dismissed"}));

    // A check of the updater's own accord fails without a word.
    const qsizetype asked = fixture.service.requests("GET", "/updates/feed.xml").size();
    // A background check is carried out only when one is due, so a whole interval has to pass
    // since the one above.
    fixture.clock.advance(Updater::defaultCheckInterval);
    updater.checkForUpdatesInBackground();
    // The second "dismissed" is the only trace of the failed background check: neither "checking"
    // nor "error" comes with it.
    QVERIFY(fixture.driver.reaches({"checking", "error", "dismissed", "dismissed"}));
    QVERIFY(fixture.service.requests("GET", "/updates/feed.xml").size() > asked);
}

void UpdaterTest::downloadsVerifiesAndPrepares()
{
    Fixture fixture;
    QList<ArchiveEntry> build = standInBuild(QStringLiteral("1.3.0"));
    // Random bytes do not compress, so the archive arrives in several pieces.
    QByteArray noise(300000, '\0');
    // Computed and not drawn at random, so every run packs the same bytes. The index is multiplied
    // in 64 bits, where the largest product, about 8 * 10^14, fits easily; the conversion to char
    // then keeps bits 13 to 20.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    build << ArchiveEntry::file(QStringLiteral("data"), noise);
    const QByteArray archive = makeArchive(build);
    fixture.started();

    QVERIFY(fixture.prepare(QStringLiteral("1.3.0"), archive));

    QCOMPARE(fixture.driver.expectedLength, quint64(archive.size()));
    QCOMPARE(fixture.driver.receivedLength, quint64(archive.size()));
    QVERIFY(QFileInfo(fixture.root + QStringLiteral("/versions/1.3.0/tarvex")).isExecutable());
    QCOMPARE(QFileInfo(fixture.root + QStringLiteral("/versions/1.3.0/data")).size(), noise.size());
    // Preparing is not installing: the new folder stands beside the old one, and the link still
    // names 1.0.
    QCOMPARE(fixture.current(), QStringLiteral("1.0"));
    // Polled, since the archive may be removed a little after "ready" was shown.
    QTRY_COMPARE(fixture.cacheFiles(), QStringList());
    // Keeps just the read bits of group and others and expects neither to be set.
    QCOMPARE(QFile::permissions(fixture.cache) & (QFile::ReadGroup | QFile::ReadOther),
             QFileDevice::Permissions());
    // This entry is what a later start goes by when it offers the prepared version again.
    QVERIFY(fixture.store.dictionaryValue(Updater::stagedUpdateKey).has_value());

    // Not now: the prepared version stays for a later start.
    fixture.driver.answer(UpdateChoice::dismiss);
    QVERIFY(fixture.driver.reaches(
        {"checking", "found 1.3.0", "downloading", "extracting", "ready", "dismissed"}));
    QVERIFY(QFileInfo::exists(fixture.root + QStringLiteral("/versions/1.3.0")));
    QCOMPARE(fixture.terminationRequests, QString());
}

void UpdaterTest::refusedDownloads_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<UpdateFailure::Case>("failure");

    QTest::newRow("signed by another key") << "stranger" << UpdateFailure::signatureInvalid;
    QTest::newRow("the signature of another archive")
        << "other archive" << UpdateFailure::signatureInvalid;
    QTest::newRow("longer than declared") << "longer" << UpdateFailure::downloadFailed;
    QTest::newRow("shorter than declared") << "shorter" << UpdateFailure::downloadFailed;
    QTest::newRow("not found") << "missing" << UpdateFailure::downloadFailed;
    QTest::newRow("another version inside") << "version" << UpdateFailure::versionMismatch;
    QTest::newRow("a path leading out") << "hostile" << UpdateFailure::archiveInvalid;
}

void UpdaterTest::refusedDownloads()
{
    QFETCH(QString, fault);
    QFETCH(UpdateFailure::Case, failure);
    Fixture fixture;
    QList<ArchiveEntry> build = standInBuild(QStringLiteral("1.3.0"));
    // The feed still says 1.3.0 and the signature is right, so the mismatch lies only in the
    // unpacked build.
    if (fault == "version")
        build = standInBuild(QStringLiteral("1.4.0"));
    // The archive is signed properly, so it is the unpacking that has to refuse the entry.
    if (fault == "hostile")
        build << ArchiveEntry::file(QStringLiteral("../../evil"), "x");
    const QByteArray archive = makeArchive(build);
    std::optional<QByteArray> signature;
    std::optional<qint64> length;
    // A sound signature by a key the build does not know. The next case is the reverse: the right
    // key over other bytes.
    if (fault == "stranger")
        signature = SigningKey().sign(archive);
    if (fault == "other archive")
        signature = fixture.signer.sign(archive + "x");
    // The names describe the served archive against the declared length. For an archive of 1000
    // bytes, "longer" declares 999 and "shorter" 1001.
    if (fault == "longer")
        length = archive.size() - 1;
    if (fault == "shorter")
        length = archive.size() + 1;
    fixture.offer(QStringLiteral("1.3.0"), archive, signature, length, fault != "missing");
    Updater &updater = fixture.started();

    updater.checkForUpdates();
    QVERIFY(fixture.driver.reaches({"checking", "found 1.3.0"}));
    fixture.driver.answer(UpdateChoice::install);
    // Waits for the error alone, because the events before it depend on how far the fault lets the
    // update get.
    QVERIFY(QTest::qWaitFor([&] { return fixture.driver.events.contains("error"); }, 20000));
    QCOMPARE(fixture.driver.error, UpdateFailure(failure));
    fixture.driver.runAction();
    QVERIFY(
        QTest::qWaitFor([&] { return fixture.driver.events.constLast() == "dismissed"; }, 20000));

    // Nothing of a refused download is kept, and nothing of it was unpacked anywhere.
    QTRY_COMPARE(fixture.cacheFiles(), QStringList());
    QCOMPARE(QDir(fixture.root + QStringLiteral("/versions"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"1.0"});
    QVERIFY(!QFileInfo::exists(fixture.folder.filePath(QStringLiteral("evil"))));
    QCOMPARE(fixture.store.dictionaryValue(Updater::stagedUpdateKey), std::nullopt);
}

// A folder deeper than PATH_MAX, left by an unpacking that could not finish, is cleared before the
// same version is tried again; an archive that would unpack that deep is refused and leaves
// nothing; and the version then installs from a good archive.
void UpdaterTest::deepLeftoversAndRefusalsLeaveTheVersionInstallable()
{
    Fixture fixture;
    // Has to be the very name the updater gives an unfinished 1.3.0, or the planted folder would
    // not be in its way.
    const QString incoming = fixture.root + QStringLiteral("/versions/.incoming-1.3.0");
    QVERIFY(QDir().mkpath(incoming));
    // The nest is built through descriptors, one name at a time, because system calls refuse a
    // path longer than PATH_MAX.
    int folder = ::open(QFile::encodeName(incoming).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    // Leads into the installed version. A clearing that followed the link would delete files of
    // 1.0, which the check of its program further down would show.
    QVERIFY(::symlinkat("../1.0", folder, "installed") == 0);
    // Each level adds the two characters "/d". Where PATH_MAX is 4096, depth runs from 0 to 2048,
    // which makes 2049 levels and 4098 characters even without the path in front.
    for (int depth = 0; depth * 2 <= PATH_MAX; ++depth) {
        QVERIFY(::mkdirat(folder, "d", 0700) == 0);
        // The inner folder is opened before the outer one is closed, so at most two of these
        // descriptors are open at a time and the depth does not run into the limit on open files.
        const int inner = ::openat(folder, "d", O_RDONLY | O_DIRECTORY);
        ::close(folder);
        folder = inner;
        QVERIFY(folder >= 0);
    }
    // With mode 0 an ordinary user cannot open the folder to list it, yet can remove it while it
    // is empty, as that takes rights on the parent only.
    QVERIFY(::mkdirat(folder, "locked", 0) == 0);
    ::close(folder);
    Updater &updater = fixture.started();

    QList<ArchiveEntry> deep = standInBuild(QStringLiteral("1.3.0"));
    QString path = QStringLiteral("d");
    // Grows from 1 character in steps of two; where PATH_MAX is 4096 it ends at 4097, the first
    // length beyond it.
    while (path.size() <= PATH_MAX)
        path += QStringLiteral("/d");
    deep << ArchiveEntry::file(path, "x");
    // Signature and length are right for this archive, which leaves the deep path as the reason
    // for the refusal.
    fixture.offer(QStringLiteral("1.3.0"), makeArchive(deep));
    updater.checkForUpdates();
    QVERIFY(fixture.driver.reaches({"checking", "found 1.3.0"}));
    fixture.driver.answer(UpdateChoice::install);
    QVERIFY(QTest::qWaitFor([&] { return fixture.driver.events.contains("error"); }, 20000));
    QCOMPARE(fixture.driver.error, UpdateFailure(UpdateFailure::archiveInvalid));
    fixture.driver.runAction();
    QVERIFY(
        QTest::qWaitFor([&] { return fixture.driver.events.constLast() == "dismissed"; }, 20000));
    // Shows two things at once: the planted nest was cleared, and the refused attempt left no
    // folder of its own.
    QTRY_COMPARE(fixture.versions(), QStringList{"1.0"});
    QVERIFY(QFileInfo(fixture.root + QStringLiteral("/versions/1.0/tarvex")).isExecutable());

    // prepare() compares the history from its own check on, so the events of the refused attempt
    // have to go first.
    fixture.driver.events.clear();
    QVERIFY(fixture.prepare(QStringLiteral("1.3.0")));
    QCOMPARE(fixture.versions(), (QStringList{"1.0", "1.3.0"}));
    QVERIFY(QFileInfo(fixture.root + QStringLiteral("/versions/1.3.0/tarvex")).isExecutable());
}

void UpdaterTest::cancelledDownloadLeavesNoFile()
{
    Fixture fixture;
    const QByteArray archive = makeArchive(standInBuild(QStringLiteral("1.3.0")));
    fixture.offer(QStringLiteral("1.3.0"), archive, std::nullopt, std::nullopt, false);
    // The archive's first half arrives and the rest never does.
    Reply partial = Reply::typed(200, "application/gzip", archive.left(archive.size() / 2));
    // Declares the whole size for half the bytes, so the download stays open, waiting for the
    // rest, instead of ending as too short.
    partial.declaredLength = archive.size();
    fixture.service.script("GET", "/updates/1.3.0.tar.gz", partial);
    Updater &updater = fixture.started();
    updater.checkForUpdates();
    QVERIFY(fixture.driver.reaches({"checking", "found 1.3.0"}));
    fixture.driver.answer(UpdateChoice::install);
    // Together with the next line this makes sure that the cancel falls in the middle of the
    // transfer, with a file on disk that has to be removed.
    QVERIFY(QTest::qWaitFor([&] { return fixture.driver.receivedLength > 0; }, 20000));
    QTRY_COMPARE(fixture.cacheFiles(), QStringList{"1.3.0.update"});

    fixture.driver.runAction();

    QVERIFY(fixture.driver.reaches({"checking", "found 1.3.0", "downloading", "dismissed"}));
    QTRY_COMPARE(fixture.cacheFiles(), QStringList());
    QCOMPARE(QDir(fixture.root + QStringLiteral("/versions"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"1.0"});
}

void UpdaterTest::cancelledUnpackingLeavesNoVersion_data()
{
    QTest::addColumn<bool>("started");
    QTest::newRow("waiting for the file thread") << false;
    QTest::newRow("writing the folder") << true;
}

// Cancelled while the sheet shows the unpacking (a quit going ahead stops the preparation this
// way), the update leaves neither its folder nor its archive, and nothing is staged: whether the
// unpacking had not begun yet, was writing its entries, or had just finished behind the main
// thread's back.
void UpdaterTest::cancelledUnpackingLeavesNoVersion()
{
    QFETCH(bool, started);
    Fixture fixture;
    QList<ArchiveEntry> build = standInBuild(QStringLiteral("1.3.0"));
    // Incompressible bytes after the build's own files, so that there is something to write.
    QByteArray noise(2000000, '\0');
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    build << ArchiveEntry::file(QStringLiteral("data"), noise);
    fixture.offer(QStringLiteral("1.3.0"), makeArchive(build));
    Updater &updater = fixture.started();
    updater.checkForUpdates();
    QVERIFY(fixture.driver.reaches({"checking", "found 1.3.0"}));
    bool sawFolder = false;
    // Called from within extractionStarted, so both branches post the cancel to the main executor
    // instead of calling back into the updater here.
    fixture.driver.onExtractionStarted = [&fixture, &sawFolder, started] {
        if (!started) {
            // The file thread is held, so the cancel comes before the unpacking begins.
            const auto gate = std::make_shared<QSemaphore>();
            // Blocks the file thread until the gate opens. The shared pointer keeps the semaphore
            // alive for whichever of the two tasks finishes last.
            fixture.files.post([gate] { gate->acquire(); });
            // Cancels first and releases afterwards; in the other order the unpacking could begin
            // before the cancel.
            mainExecutor().post([&fixture, gate] {
                fixture.driver.runAction();
                gate->release();
            });
            return;
        }
        // Once the unpacking has made its folder, the main thread cancels without taking a
        // look at the file thread's news: the unpacking is in some stage of writing or has
        // just finished, and every stage must clean up.
        mainExecutor().post([&fixture, &sawFolder] {
            // Sleeps without processing events, since those could deliver the end of the unpacking
            // before the cancel. The deadline keeps an unpacking that never makes its folder from
            // hanging the test.
            QDeadlineTimer deadline(20000);
            while (!deadline.hasExpired() && fixture.versions() == QStringList{"1.0"})
                QThread::msleep(1);
            // Looked at again because the deadline also ends the loop. It is then false, and the
            // comparison with `started` fails.
            sawFolder = fixture.versions() != QStringList{"1.0"};
            fixture.driver.runAction();
        });
    };

    fixture.driver.answer(UpdateChoice::install);

    QVERIFY(fixture.driver.reaches(
        {"checking", "found 1.3.0", "downloading", "extracting", "dismissed"}));
    // Proves that the cancel came at the intended moment. With the file thread held, the flag is
    // never set and stays false.
    QCOMPARE(sawFolder, started);
    QTRY_COMPARE(fixture.versions(), QStringList{"1.0"});
    QTRY_COMPARE(fixture.cacheFiles(), QStringList());
    QCOMPARE(fixture.store.dictionaryValue(Updater::stagedUpdateKey), std::nullopt);
    // Nothing comes back later from the file thread: whatever was queued there has run.
    const auto drained = std::make_shared<std::atomic<bool>>(false);
    fixture.files.post([drained] { drained->store(true); });
    QTRY_VERIFY(drained->load());
    // The file work may have posted results back to the main executor. Running them now makes the
    // last look at the folder cover their effects too.
    drainMainExecutor();
    QCOMPARE(fixture.versions(), QStringList{"1.0"});
}

// `detail` is taken from UpdateFailure itself, so the rows do not depend on the wording of the
// messages.
void UpdaterTest::userCheckDuringABackgroundCheck_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("detail");

    QTest::newRow("finds an update") << "update"
                                     << "found" << QString();
    QTest::newRow("finds nothing")
        << "nothing"
        << "result" << UpdateFailure(UpdateFailure::noUpdate).localizedDescription();
    QTest::newRow("fails") << "failure"
                           << "result"
                           << UpdateFailure(UpdateFailure::feedUnavailable).localizedDescription();
}

// "Check for Updates…" while the updater's own check still waits for the feed (just after
// launch): the user's check joins it and that check's outcome is the user's answer, shown in the
// sheet whether or not the application would show a background result now.
void UpdaterTest::userCheckDuringABackgroundCheck()
{
    QFETCH(QString, outcome);
    QFETCH(QString, phase);
    QFETCH(QString, detail);
    Fixture fixture;
    // With permission answered and automatic checks on, start() begins a check by itself. The held
    // reply keeps that check waiting until the user's check has joined it.
    fixture.store.setValue(Updater::permissionAnsweredKey, true);
    fixture.store.setValue(Updater::automaticChecksKey, true);
    fixture.service.script("GET", "/updates/feed.xml", Reply::hold());
    const std::unique_ptr<UpdateController> controller = fixture.controller();
    // A lesson runs: nothing of the updater's own accord may show.
    controller->setMayPresentAutomatically([] { return false; });
    controller->start();
    QTRY_COMPARE(fixture.service.held().size(), 1);
    // The held request shows that a check is running, and still nothing may be presented.
    QCOMPARE(controller->isPresented(), false);

    controller->check();
    QTRY_COMPARE(controller->phaseName(), QStringLiteral("checking"));
    // Presented although the callback above still answers no: that rule covers only what the
    // updater does of its own accord.
    QCOMPARE(controller->isPresented(), true);

    const QByteArray archive = makeArchive(standInBuild(QStringLiteral("1.3.0")));
    if (outcome == QLatin1String("update"))
        fixture.service.held().constFirst().answer(Reply::typed(
            200, "application/rss+xml", fixture.feedOffering(QStringLiteral("1.3.0"), archive)));
    else if (outcome == QLatin1String("nothing"))
        fixture.service.held().constFirst().answer(
            Reply::typed(200, "application/rss+xml", Fixture::feedOf("")));
    else
        fixture.service.held().constFirst().answer(Reply::typed(500, "text/html", "down"));

    QTRY_COMPARE_WITH_TIMEOUT(controller->phaseName(), phase, 20000);
    QCOMPARE(controller->isPresented(), true);
    QCOMPARE(controller->detail(), detail);
    if (outcome == QLatin1String("update")) {
        QCOMPARE(controller->version(), QStringLiteral("1.3.0"));
        QCOMPARE(controller->hasOffer(), true);
    }
    // One check, not two.
    QCOMPARE(fixture.service.requests("GET", "/updates/feed.xml").size(), 1);

    // The user's answer closes the sheet and ends the session.
    if (outcome == QLatin1String("update"))
        controller->later();
    else
        controller->acknowledge();
    // The sheet closes at once, while the session may take a moment longer to end, so the phase is
    // polled.
    QCOMPARE(controller->isPresented(), false);
    QTRY_COMPARE(controller->phaseName(), QStringLiteral("idle"));
}

void UpdaterTest::preparedVersionIsOfferedAgainAtStart()
{
    Fixture fixture;
    fixture.store.setValue(Updater::permissionAnsweredKey, true);
    fixture.started();
    QVERIFY(fixture.prepare(QStringLiteral("1.3.0")));
    fixture.driver.answer(UpdateChoice::dismiss);
    QVERIFY(fixture.driver.reaches(
        {"checking", "found 1.3.0", "downloading", "extracting", "ready", "dismissed"}));
    const qsizetype requests = fixture.service.requests().size();

    // The next start offers it at its stage, without a check or a download.
    fixture.driver.events.clear();
    // A new updater over the same store and folders, as after a restart. Only the staged entry and
    // the prepared folder carry the version over.
    fixture.started();
    QVERIFY(fixture.driver.reaches({"found 1.3.0"}));
    QCOMPARE(fixture.driver.state, (UpdateState{false, UpdateState::Stage::downloaded}));
    // Leads straight to "ready", because at this stage there is nothing left to download or
    // unpack.
    fixture.driver.answer(UpdateChoice::install);
    QVERIFY(fixture.driver.reaches({"found 1.3.0", "ready"}));
    QCOMPARE(fixture.service.requests().size(), requests);

    // Skipping it removes the prepared copy.
    fixture.driver.answer(UpdateChoice::skip);
    QVERIFY(fixture.driver.reaches({"found 1.3.0", "ready", "dismissed"}));
    QCOMPARE(fixture.store.stringValue(Updater::skippedVersionKey), QStringLiteral("1.3.0"));
    QCOMPARE(fixture.store.dictionaryValue(Updater::stagedUpdateKey), std::nullopt);
    QTRY_VERIFY(!QFileInfo::exists(fixture.root + QStringLiteral("/versions/1.3.0")));
}

// `running` is the version that `current` names in the end, and `removed` is the other one, whose
// folder the next start deletes.
void UpdaterTest::wholeInstall_data()
{
    QTest::addColumn<bool>("comesUp");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QStringList>("launched");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("report");

    QTest::newRow("the new build comes up") << true << "2.0" << QStringList{"2.0"} << "1.0"
                                            << "installed, relaunched";
    QTest::newRow("the new build fails and is rolled back")
        << false << "1.0" << QStringList{"2.0", "1.0"} << "2.0"
        << "error";
}

void UpdaterTest::wholeInstall()
{
    QFETCH(bool, comesUp);
    QFETCH(QString, running);
    QFETCH(QStringList, launched);
    QFETCH(QString, removed);
    QFETCH(QString, report);
    Fixture fixture;
    fixture.store.setValue(Updater::permissionAnsweredKey, true);
    // The running application as the helper sees it: a process that ends when it quits.
    QProcess application;
    application.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(application.waitForStarted());
    fixture.applicationPid = application.processId();
    Updater &updater = fixture.started();
    QVERIFY(fixture.prepare(QStringLiteral("2.0"), comesUp));

    fixture.driver.answer(UpdateChoice::install);
    QVERIFY(fixture.driver.reaches(
        {"checking", "found 2.0", "downloading", "extracting", "ready", "installing"}));
    // Choosing to install only asks the application to quit; the link is not touched yet.
    QCOMPARE(fixture.terminationRequests, QStringLiteral("q"));
    // The application quits: the helper starts and waits for it to end.
    updater.applicationWillTerminate();
    // Checked before the kill: the helper must leave the link alone for as long as the process it
    // waits for is alive.
    QCOMPARE(fixture.current(), QStringLiteral("1.0"));
    application.kill();
    QVERIFY(application.waitForFinished());

    // In the rollback row `current` names 1.0 from the beginning, so this may pass at once. There
    // it is the launch list below, "2.0" followed by "1.0", that waits for the rollback to be
    // over.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.current(), running, 20000);
    // The macro evaluates the lambda again at every poll, so the file is read afresh each time.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QFile file(fixture.root + QStringLiteral("/launched"));
            if (!file.open(QIODevice::ReadOnly))
                return QStringList();
            return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        }(),
        launched, 20000);

    // The next start of whichever build runs reports how it went and tidies up.
    fixture.driver.events.clear();
    // Started as the version that now runs, since both the claimed version and the program's path
    // have to match `current`. After a rollback that is 1.0 again.
    fixture.started(running);
    QVERIFY(fixture.driver.reaches({report}));
    if (!comesUp)
        QCOMPARE(fixture.driver.error, UpdateFailure(UpdateFailure::rolledBack));
    fixture.driver.runAction();
    QVERIFY(fixture.driver.reaches({report, "dismissed"}));
    QTRY_VERIFY(!QFileInfo::exists(fixture.root + QStringLiteral("/versions/") + removed));
    QVERIFY(QFileInfo::exists(fixture.root + QStringLiteral("/versions/") + running));
    QCOMPARE(fixture.store.dictionaryValue(Updater::stagedUpdateKey), std::nullopt);
}

void UpdaterTest::permissionAndSchedule()
{
    Fixture fixture;
    const QByteArray nothingNewer = Fixture::feedOf("");
    // One reply for each check that reaches the feed: the one after the permission, the one an
    // interval later and the user's own.
    fixture.service.script("GET", "/updates/feed.xml",
                           QList<Reply>(3, Reply::typed(200, "application/rss+xml", nothingNewer)));
    fixture.driver.askPermission = true;
    Updater &updater = fixture.started();
    QVERIFY(fixture.driver.reaches({"permission"}));
    QCOMPARE(updater.automaticallyChecksForUpdates(), false);

    // The first value allows the automatic checks. Of the two "dismissed" events that follow, one
    // closes the permission request and the other ends the background check.
    fixture.driver.permission(UpdatePermissionResponse{true, false, false});

    // Allowed: the first background check is due at once and finds nothing, quietly.
    QVERIFY(fixture.driver.reaches({"permission", "dismissed", "dismissed"}));
    QCOMPARE(fixture.store.boolValue(Updater::permissionAnsweredKey), true);
    QCOMPARE(updater.automaticallyChecksForUpdates(), true);
    QCOMPARE(fixture.service.requests().size(), 1);
    QCOMPARE(updater.lastUpdateCheckDate(), Date::fromDateTime(start));

    // The next one comes a whole interval after the last check, not before.
    fixture.clock.advance(Updater::defaultCheckInterval - 1);
    // One second too early, so even a direct request for a background check sends nothing.
    updater.checkForUpdatesInBackground();
    QTest::qWait(100);
    QCOMPARE(fixture.service.requests().size(), 1);
    // The last second makes the check due, and the updater begins it by itself; the test makes no
    // call here.
    fixture.clock.advance(1);
    QVERIFY(QTest::qWaitFor([&] { return fixture.service.requests().size() == 2; }, 20000));
    QVERIFY(fixture.driver.reaches({"permission", "dismissed", "dismissed", "dismissed"}));

    // Switched off, no check comes however long it waits; a user check still runs.
    updater.setAutomaticallyChecksForUpdates(false);
    fixture.clock.advance(3 * Updater::defaultCheckInterval);
    QTest::qWait(100);
    QCOMPARE(fixture.service.requests().size(), 2);
    updater.checkForUpdates();
    QVERIFY(fixture.driver.reaches(
        {"permission", "dismissed", "dismissed", "dismissed", "checking", "not found"}));

    // The answer is kept: a later start does not ask again.
    fixture.driver.events.clear();
    // The driver would still ask for permission, so the silence comes from the stored answer.
    fixture.started();
    QTest::qWait(100);
    QCOMPARE(fixture.driver.events, QStringList());
}

QTEST_GUILESS_MAIN(UpdaterTest)
#include "tst_updater.moc"
