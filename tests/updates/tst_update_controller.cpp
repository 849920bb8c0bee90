/*
 * Plays both sides of UpdateController, the updater through a ScriptedUpdater and the user through
 * the controller's own methods, and checks what the sheet would show. Fixture hands the controller
 * a factory for the updater, a settings store, a clock and two gates: whether installing is
 * allowed and whether something may appear unasked. Updater events return an outcome record that
 * tells whether the controller called its reply, with which choice, or dropped it. Tests change
 * the gates as plain flags and call eligibilityChanged where the controller should take up the
 * change; the answer to a quit follows the install gate without that call.
 */
#include "ScriptedUpdater.h"

#include "support/MemoryDefaultsStore.h"
#include "updates/UpdateController.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace tarvex;
using Phase = UpdateController::Phase;
using Stage = UpdateState::Stage;

// The optional string is the type of the mimeType column in releaseNotes_data, which addColumn and
// QFETCH can handle only with a known meta-type.
Q_DECLARE_METATYPE(tarvex::UpdateController::Phase)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A build for which start succeeds. Tests spoil one field at a time to see what that field
// decides.
BuildInformation enabledBuild()
{
    BuildInformation build;
    build.updatesEnabled = true;
    // Decodes to 32 bytes, the length the controller accepts; the table for start shows 31 and 33
    // being turned down.
    build.publicKey = QString::fromLatin1(QByteArray(32, '\x07').toBase64());
    build.displayVersion = QStringLiteral("1.2");
    build.version = QStringLiteral("1.2.0");
    return build;
}

// The two version strings can differ so that a test can tell them apart: for release("1.3.0",
// "1.3") the controller shows 1.3 but stores 1.3.0 when the offer is put off.
UpdateItem release(const QString &version, const QString &display = {})
{
    UpdateItem item;
    item.versionString = version;
    item.displayVersionString = display.isEmpty() ? version : display;
    // Serves as the release notes as long as none have been downloaded, provided the format is
    // plain text.
    item.itemDescription = QStringLiteral("Faster captions.");
    item.itemDescriptionFormat = QStringLiteral("plain-text");
    item.fileURL = QUrl(QStringLiteral("https://updates.example/tarvex-") + version);
    item.contentLength = 1000;
    return item;
}

// One controller over a scripted updater, with the composition root's gates as plain flags and
// a wall clock the test sets.
struct Fixture
{
    explicit Fixture(BuildInformation build = enabledBuild())
        : controller(
              std::move(build),
              [this](UpdateUserDriver &driver, UpdaterDelegate &delegate) {
                  // The factory runs inside start, not when the fixture is built. A test can
                  // therefore still set startFailure, automaticChecksStored and the clock after
                  // constructing a Fixture, as long as it does so before start.
                  ++updatersMade;
                  auto made = std::make_unique<ScriptedUpdater>(driver, delegate);
                  made->startFailure = startFailure;
                  made->automaticChecks = automaticChecksStored;
                  made->lastCheck = Date::fromDateTime(now);
                  // The controller takes ownership of the updater; the fixture keeps a bare
                  // pointer to script it, which is good only while the controller holds on to the
                  // object.
                  updater = made.get();
                  return made;
              },
              store, WallClock([this] { return now; }))
    {
        // The callbacks read the flags at the moment they are called, so a test only has to assign
        // to a flag to move a gate.
        controller.setCanInstall([this] { return canInstall; });
        controller.setMayPresentAutomatically([this] { return mayPresent; });
    }

    // Started, with an updater, the composition root allowing everything.
    static std::unique_ptr<Fixture> started()
    {
        // Held on the heap because the callbacks given to the controller capture the fixture's
        // address, which must not change.
        auto fixture = std::make_unique<Fixture>();
        fixture->controller.start();
        // Forgets the calls made by start, so that a test compares only what came after.
        fixture->updater->calls.clear();
        return fixture;
    }

    // A user check that finds `item` and the user's choice to download it, up to the ready
    // question.
    ScriptedUpdater::OutcomePointer prepareByUser(const UpdateItem &item)
    {
        // Events must come in this order: the check begins, an offer answers it, the user accepts,
        // the full length arrives in one piece, and unpacking starts. The outcome returned belongs
        // to the ready question; the one for the offer has been answered by then.
        controller.check();
        updater->beginUserCheck();
        const auto offered = updater->offer(item, true);
        controller.downloadOrInstall();
        updater->beginDownload(quint64(item.contentLength));
        updater->driver.downloadReceivedData(quint64(item.contentLength));
        updater->driver.extractionStarted();
        return updater->ready();
    }

    // The order of these members matters. The controller uses the store and, through its
    // callbacks, the flags and the clock, so it is declared last: built after them and destroyed
    // before them.
    MemoryDefaultsStore store;
    // Fixed, so that the day on which an offer is put off does not depend on when the tests run.
    // Tests move it by assignment.
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(10, 0));
    // Empty means that the updater starts; a value is the failure that its start reports.
    std::optional<UpdateFailure> startFailure;
    bool automaticChecksStored = false;
    // Counts runs of the factory, which shows whether start got that far and whether it did so
    // twice.
    int updatersMade = 0;
    bool canInstall = true;
    bool mayPresent = true;
    // Null until the factory has run, and it stays null for builds that never get an updater.
    ScriptedUpdater *updater = nullptr;
    UpdateController controller;
};

} // namespace

class UpdateControllerTest : public QObject
{
    Q_OBJECT
private slots:
    void startDecidesWhetherUpdatesAreOffered_data();
    void startDecidesWhetherUpdatesAreOffered();
    void startRunsOnce();
    void checkWithoutUpdaterShowsTheUnavailableSheet();
    void automaticChecksFollowTheSetting();
    void permissionQuestion_data();
    void permissionQuestion();
    void userCheckDownloadsPreparesAndInstalls();
    void downloadAndExtractionProgress_data();
    void downloadAndExtractionProgress();
    void automaticOfferWaitsForTheGate();
    void laterPutsAnOfferOffForTheDay();
    void foundAtTheInstallingStage();
    void readyUpdateHeldBackUntilEligible();
    void puttingOffAReadyUpdateDismissesIt_data();
    void puttingOffAReadyUpdateDismissesIt();
    void backgroundResultsFollowTheGateAfterAUserCheck_data();
    void backgroundResultsFollowTheGateAfterAUserCheck();
    void informationAddressOnlyForTheWeb_data();
    void informationAddressOnlyForTheWeb();
    void updaterErrorEndsAnAuthorisedInstall();
    void preparationHoldsNothingBackAndQuitStopsIt_data();
    void preparationHoldsNothingBackAndQuitStopsIt();
    void quitAfterTheInstallChoiceFollowsTheGate();
    void refusedInstallQuitReturnsToReady_data();
    void refusedInstallQuitReturnsToReady();
    void gatesAnnounceOnlyRealChanges();
    void releaseNotes_data();
    void releaseNotes();
    void installedResult_data();
    void installedResult();
    void dismissalClearsThePendingQuestions();
    void checkDuringASessionAsksTheUpdaterToFocus();
};

// The last column separates two kinds of refusal. A build that is switched off or has an unusable
// key is turned away before an updater exists and gives no detail; an updater that was made but
// cannot start leaves its failure text.
void UpdateControllerTest::startDecidesWhetherUpdatesAreOffered_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("publicKey");
    QTest::addColumn<bool>("startFails");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("makesUpdater");

    const QString good = enabledBuild().publicKey;
    const QString failure = UpdateFailure(UpdateFailure::notUpdatable).localizedDescription();
    QTest::newRow("switched off") << false << good << false << false << QString() << false;
    // The text is valid base64, so it is the decoded length that rules the key out.
    QTest::newRow("key of 31 bytes") << true << QString::fromLatin1(QByteArray(31, 'k').toBase64())
                                     << false << false << QString() << false;
    QTest::newRow("key of 33 bytes") << true << QString::fromLatin1(QByteArray(33, 'k').toBase64())
                                     << false << false << QString() << false;
    // The characters * and ! do not belong to the base64 alphabet.
    QTest::newRow("key not base64")
        << true << QStringLiteral("not*base64!") << false << false << QString() << false;
    QTest::newRow("no key") << true << QString() << false << false << QString() << false;
    QTest::newRow("updater cannot start") << true << good << true << false << failure << true;
    QTest::newRow("starts") << true << good << false << true << QString() << true;
}

void UpdateControllerTest::startDecidesWhetherUpdatesAreOffered()
{
    QFETCH(bool, enabled);
    QFETCH(QString, publicKey);
    QFETCH(bool, startFails);
    QFETCH(bool, available);
    QFETCH(QString, detail);
    QFETCH(bool, makesUpdater);

    BuildInformation build = enabledBuild();
    build.updatesEnabled = enabled;
    build.publicKey = publicKey;
    Fixture fixture(build);
    if (startFails)
        fixture.startFailure = UpdateFailure::notUpdatable;
    // Attached before start, or the one signal sent during it would be missed.
    QSignalSpy availability(&fixture.controller, &UpdateController::availabilityChanged);

    fixture.controller.start();

    QCOMPARE(fixture.controller.isAvailable(), available);
    QCOMPARE(fixture.controller.phase(), available ? Phase::idle : Phase::unavailable);
    QCOMPARE(fixture.controller.detail(), detail);
    // The controller counts as unavailable until start succeeds, so a refused start changes
    // nothing and sends no signal.
    QCOMPARE(availability.count(), available ? 1 : 0);
    // Starting does not open the sheet, not even to report a failure; that waits for the user to
    // ask.
    QCOMPARE(fixture.controller.isPresented(), false);
    // Read only in rows where the updater exists, since the pointer is null in several others.
    if (available)
        QCOMPARE(fixture.updater->interval, UpdateController::checkInterval);
    // Only a build that offers updates with a usable key gets as far as making an updater.
    QCOMPARE(fixture.updatersMade, makesUpdater ? 1 : 0);
}

// The second call neither makes another updater nor starts the first one again. A start that
// failed counts as well: it is not tried a second time.
void UpdateControllerTest::startRunsOnce()
{
    Fixture fixture;
    fixture.controller.start();
    fixture.controller.start();
    QCOMPARE(fixture.updatersMade, 1);
    QCOMPARE(fixture.updater->calls, QStringList{QStringLiteral("start")});

    Fixture refused;
    refused.startFailure = UpdateFailure::installationReadOnly;
    refused.controller.start();
    refused.controller.start();
    QCOMPARE(refused.updatersMade, 1);
    QCOMPARE(refused.controller.phase(), Phase::unavailable);
}

// Without an updater the setting for automatic checks has nowhere to go and stays off. An empty
// display version is shown as a dash.
void UpdateControllerTest::checkWithoutUpdaterShowsTheUnavailableSheet()
{
    BuildInformation build = enabledBuild();
    build.updatesEnabled = false;
    build.displayVersion.clear();
    Fixture fixture(build);
    fixture.controller.start();
    fixture.controller.setAutomaticChecks(true);
    QCOMPARE(fixture.controller.automaticChecks(), false);
    QCOMPARE(fixture.controller.currentVersion(), QStringLiteral("—"));

    // A check asked for by the user always gets an answer: here it opens the sheet in the
    // unavailable phase. Acknowledging closes the sheet but leaves the phase, because nothing
    // about the build has changed.
    fixture.controller.check();
    QCOMPARE(fixture.controller.phase(), Phase::unavailable);
    QCOMPARE(fixture.controller.isPresented(), true);
    fixture.controller.acknowledge();
    QCOMPARE(fixture.controller.isPresented(), false);
    QCOMPARE(fixture.controller.phase(), Phase::unavailable);
}

// With the setting on, start is followed by a background check at once; with it off, as in
// startRunsOnce, the updater sees the start alone.
void UpdateControllerTest::automaticChecksFollowTheSetting()
{
    Fixture fixture;
    fixture.automaticChecksStored = true;
    fixture.controller.start();
    QCOMPARE(fixture.controller.automaticChecks(), true);
    QCOMPARE(fixture.controller.lastChecked(), Date::fromDateTime(fixture.now));
    QCOMPARE(fixture.updater->calls,
             (QStringList{QStringLiteral("start"), QStringLiteral("checkForUpdatesInBackground")}));

    fixture.controller.setAutomaticChecks(false);
    QCOMPARE(fixture.controller.automaticChecks(), false);
    // The setting lives in the updater, so a change made through the controller has to arrive
    // there too.
    QCOMPARE(fixture.updater->automaticChecks, false);
}

// The first column is the gate for appearing unasked, the second the answer given. The last row
// also shows that a question held back can still be answered normally later.
void UpdateControllerTest::permissionQuestion_data()
{
    QTest::addColumn<bool>("mayPresent");
    QTest::addColumn<bool>("allow");
    QTest::newRow("shown, allowed") << true << true;
    QTest::newRow("shown, not now") << true << false;
    QTest::newRow("held back during a lesson") << false << true;
}

void UpdateControllerTest::permissionQuestion()
{
    QFETCH(bool, mayPresent);
    QFETCH(bool, allow);
    auto fixture = Fixture::started();
    fixture->mayPresent = mayPresent;
    QVERIFY(fixture->controller.shouldAskPermissionToCheck());

    const auto asked = fixture->updater->askPermission();
    // The phase changes even when the gate is closed. Only showing the sheet is held back, and
    // that is what lets eligibilityChanged bring the question up later.
    QCOMPARE(fixture->controller.phase(), Phase::permission);
    QCOMPARE(fixture->controller.isPresented(), mayPresent);
    if (!mayPresent) {
        // The lesson ends: the question comes up.
        fixture->mayPresent = true;
        fixture->controller.eligibilityChanged();
        QCOMPARE(fixture->controller.isPresented(), true);
    }

    // Here "later" is an answer and not a delay: the reply is called with automatic checks off, so
    // the updater is not left waiting.
    if (allow)
        fixture->controller.grantPermission(true);
    else
        fixture->controller.later();
    QVERIFY(asked->called);
    QCOMPARE(asked->permission->automaticUpdateChecks, allow);
    // Agreeing to checks agrees to nothing else. Automatic downloading and sending a system
    // profile stay off whichever way the user answers.
    QCOMPARE(asked->permission->automaticUpdateDownloading, false);
    QCOMPARE(asked->permission->sendSystemProfile, false);
    QCOMPARE(fixture->controller.automaticChecks(), allow);
    QCOMPARE(fixture->controller.isPresented(), false);
}

// Follows one update from the user's check to the quit that installs it. The same button method is
// used twice and means something else each time: on the offer it starts the download, on the ready
// question it authorises the install.
void UpdateControllerTest::userCheckDownloadsPreparesAndInstalls()
{
    auto fixture = Fixture::started();
    UpdateController &controller = fixture->controller;

    controller.check();
    QCOMPARE(fixture->updater->calls, QStringList{QStringLiteral("checkForUpdates")});
    const auto check = fixture->updater->beginUserCheck();
    QCOMPARE(controller.phase(), Phase::checking);
    QCOMPARE(controller.phaseName(), QStringLiteral("checking"));
    QCOMPARE(controller.isPresented(), true);

    // The clock moves on a minute so that the new time of the last check differs from the one set
    // at the start, which shows that the offer refreshed it.
    fixture->now = fixture->now.addSecs(60);
    fixture->updater->lastCheck = Date::fromDateTime(fixture->now);
    const auto offered = fixture->updater->offer(release("1.3.0", "1.3"), true);
    QVERIFY(!check->called); // the finished check is let go, not cancelled
    QCOMPARE(controller.phase(), Phase::found);
    QCOMPARE(controller.version(), QStringLiteral("1.3"));
    QCOMPARE(controller.releaseNotes(), QStringLiteral("Faster captions."));
    QCOMPARE(controller.hasUpdate(), true);
    QCOMPARE(controller.hasOffer(), true);
    QCOMPARE(controller.lastChecked(), Date::fromDateTime(fixture->now));
    QCOMPARE(controller.isPresented(), true);

    controller.downloadOrInstall();
    QCOMPARE(offered->choice, UpdateChoice::install);
    // Choosing to install at this point only begins the download, so nothing yet counts as
    // installing.
    QCOMPARE(controller.installing(), false);

    fixture->updater->beginDownload(1000);
    QCOMPARE(controller.phase(), Phase::downloading);
    fixture->updater->driver.downloadReceivedData(1000);
    fixture->updater->driver.extractionStarted();
    QCOMPARE(controller.phase(), Phase::extracting);
    // The download had reached 1000 of 1000 bytes. Unpacking is measured from 0 again with the
    // same progress value.
    QCOMPARE(controller.progress(), 0.0);

    const auto ready = fixture->updater->ready();
    QCOMPARE(controller.phase(), Phase::ready);
    QCOMPARE(controller.installationAllowed(), true);
    QCOMPARE(controller.installing(), false);
    QCOMPARE(controller.isPresented(), true);

    controller.downloadOrInstall();
    QCOMPARE(ready->choice, UpdateChoice::install);
    // True from the moment of the user's choice, before the updater reports that it is installing.
    // From here on a quit is part of the install.
    QCOMPARE(controller.installing(), true);
    fixture->updater->driver.installing(false, [] {});
    QCOMPARE(controller.phase(), Phase::installing);
    QCOMPARE(controller.installing(), true);
    QCOMPARE(controller.mayTerminate(), true);
    // The install runs as the application ends: going ahead stops nothing.
    controller.prepareForTermination();
    QCOMPARE(controller.installing(), true);
    QVERIFY(!fixture->updater->calls.contains(QStringLiteral("declineInstallation")));
}

// The downloaded column is the progress after all the received lengths: 40 and 60 of 400 give
// 0.25. The fraction column is then passed in as the unpacking progress, and the extracted column
// is what may be shown for it.
void UpdateControllerTest::downloadAndExtractionProgress_data()
{
    QTest::addColumn<quint64>("expected");
    QTest::addColumn<QList<quint64>>("received");
    QTest::addColumn<double>("downloaded");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("extracted");

    constexpr quint64 largest = std::numeric_limits<quint64>::max();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The unpacking fraction lies within 0 and 1, so 0.3 passes through as it is.
    QTest::newRow("a quarter") << quint64(400) << QList<quint64>{40, 60} << 0.25 << 0.3 << 0.3;
    // With an expected length of 0 there is nothing to divide by, so the progress stays at 0
    // however much arrives. The negative unpacking fraction is raised to 0.
    QTest::newRow("unknown length stays at 0")
        << quint64(0) << QList<quint64>{500} << 0.0 << -0.5 << 0.0;
    // 160 bytes of an expected 100 would be 1.6 and are held at 1; the fraction 1.7 is held at 1
    // in the same way.
    QTest::newRow("more than expected shows 1")
        << quint64(100) << QList<quint64>{80, 80} << 1.0 << 1.7 << 1.0;
    // An infinite fraction is shown as 0, not cut to 1 as other large values are.
    QTest::newRow("a count that would overflow saturates")
        << largest << QList<quint64>{largest, largest} << 1.0 << infinity << 0.0;
    // NaN compares false with everything, so a plain range check could let it through; it is shown
    // as 0.
    QTest::newRow("undefined fraction")
        << quint64(10) << QList<quint64>{5} << 0.5 << std::nan("") << 0.0;
}

// No offer comes first: the controller follows the updater's progress reports on their own.
// Download and unpacking share one progress value, so each is checked before the next begins.
void UpdateControllerTest::downloadAndExtractionProgress()
{
    QFETCH(quint64, expected);
    QFETCH(QList<quint64>, received);
    QFETCH(double, downloaded);
    QFETCH(double, fraction);
    QFETCH(double, extracted);

    auto fixture = Fixture::started();
    fixture->updater->beginDownload(expected);
    for (const quint64 length : received)
        fixture->updater->driver.downloadReceivedData(length);
    QCOMPARE(fixture->controller.progress(), downloaded);
    fixture->updater->driver.extractionStarted();
    fixture->updater->driver.extractionProgress(fraction);
    QCOMPARE(fixture->controller.progress(), extracted);

    // A new download starts from nothing.
    fixture->updater->beginDownload(expected);
    QCOMPARE(fixture->controller.progress(), 0.0);
}

void UpdateControllerTest::automaticOfferWaitsForTheGate()
{
    auto fixture = Fixture::started();
    fixture->mayPresent = false; // a lesson runs
    const auto offered = fixture->updater->offer(release("1.3.0"), false);
    // The offer is taken in fully while the lesson runs, and only the sheet is kept back.
    QCOMPARE(fixture->controller.phase(), Phase::found);
    QCOMPARE(fixture->controller.isPresented(), false);

    // A check button shows the waiting offer at once, without a new check.
    fixture->controller.check();
    QCOMPARE(fixture->controller.isPresented(), true);
    // The offer's question is still open, so the button has something to show and the updater is
    // not asked again.
    QVERIFY(fixture->updater->calls.isEmpty());
    // Hides the sheet without answering, which leaves the question open for the next step.
    fixture->controller.setPresented(false);

    // The lesson ends.
    fixture->mayPresent = true;
    fixture->controller.eligibilityChanged();
    QCOMPARE(fixture->controller.isPresented(), true);
    // Through hiding and showing the same question stays open: it was neither answered nor let go.
    QVERIFY(!offered->called && !offered->dropped);
}

void UpdateControllerTest::laterPutsAnOfferOffForTheDay()
{
    auto fixture = Fixture::started();
    const auto first = fixture->updater->offer(release("1.3.0", "1.3"), false);
    QCOMPARE(fixture->controller.isPresented(), true);
    fixture->controller.later();
    // Putting an offer off answers the updater with a dismissal, so its session can end, while the
    // controller remembers the version itself.
    QCOMPARE(first->choice, UpdateChoice::dismiss);
    QCOMPARE(fixture->controller.isPresented(), false);
    // The exact version is stored, not the display text 1.3, because two releases could share a
    // display text.
    QCOMPARE(fixture->store.stringValue(UpdateController::snoozedVersionKey),
             QStringLiteral("1.3.0"));
    QCOMPARE(fixture->controller.hasUpdate(), true); // the menu still says so

    // The same version again today stays hidden, also when the lesson gate opens.
    fixture->now = fixture->now.addSecs(3600);
    // It is now 11:00 on the same day. The updater finds the version anew, and the stored version
    // keeps the sheet closed although both gates are open.
    fixture->updater->offer(release("1.3.0", "1.3"), false);
    QCOMPARE(fixture->controller.isPresented(), false);
    fixture->controller.eligibilityChanged();
    QCOMPARE(fixture->controller.isPresented(), false);

    // The user asks: it shows.
    fixture->updater->offer(release("1.3.0", "1.3"), true);
    // The second argument of offer marks a check the user asked for, and that overrides the
    // putting off.
    QCOMPARE(fixture->controller.isPresented(), true);
    fixture->controller.later();

    // Another version shows today; the same one shows again tomorrow.
    fixture->updater->offer(release("1.4.0"), false);
    // Only the version that was put off is held back, so 1.4.0 appears even though 1.3.0 was put
    // off today.
    QCOMPARE(fixture->controller.isPresented(), true);
    fixture->controller.later();
    // Five past midnight is only some 13 hours later, yet the offer shows again: the rule goes by
    // the calendar day and not by 24 hours.
    fixture->now = QDateTime(QDate(2026, 12, 17), QTime(0, 5));
    fixture->updater->offer(release("1.4.0"), false);
    QCOMPARE(fixture->controller.isPresented(), true);
}

void UpdateControllerTest::foundAtTheInstallingStage()
{
    auto fixture = Fixture::started();
    fixture->canInstall = false;
    // An offer that is already at the installing stage skips the download and opens at the ready
    // question, and it counts as installing from the start. As the user asked for it, it is shown
    // even while the install gate is closed.
    fixture->updater->offer(release("1.3.0"), true, Stage::installing);
    QCOMPARE(fixture->controller.phase(), Phase::ready);
    QCOMPARE(fixture->controller.installing(), true);
    QCOMPARE(fixture->controller.installationAllowed(), false);
    QCOMPARE(fixture->controller.isPresented(), true);

    // The same offer found by a background check while installing is not allowed stays hidden.
    auto background = Fixture::started();
    background->canInstall = false;
    background->updater->offer(release("1.3.0"), false, Stage::installing);
    // The gate for appearing unasked is open here, so it is the closed install gate that keeps
    // this offer hidden.
    QCOMPARE(background->controller.isPresented(), false);
}

void UpdateControllerTest::readyUpdateHeldBackUntilEligible()
{
    auto fixture = Fixture::started();
    fixture->controller.check();
    fixture->updater->beginUserCheck();
    const auto offered = fixture->updater->offer(release("1.3.0"), true);
    fixture->controller.downloadOrInstall();
    fixture->updater->beginDownload(1000);
    fixture->updater->driver.extractionStarted();
    // Closed after the download was accepted: the gate is looked at when the update becomes ready,
    // not when the user first agreed.
    fixture->canInstall = false; // a lesson began meanwhile
    const auto ready = fixture->updater->ready();
    // The user started all this, yet the ready question stays hidden, since its button could not
    // do anything now.
    QCOMPARE(fixture->controller.isPresented(), false);
    QCOMPARE(fixture->controller.installationAllowed(), false);

    fixture->controller.downloadOrInstall();
    // With the gate closed the button does nothing and the question stays open, so the same
    // outcome can still receive the install choice below.
    QVERIFY(!ready->called);
    QCOMPARE(fixture->controller.installing(), false);

    fixture->canInstall = true;
    // One call updates both answers: installing becomes allowed and the question that was waiting
    // appears.
    fixture->controller.eligibilityChanged();
    QCOMPARE(fixture->controller.installationAllowed(), true);
    QCOMPARE(fixture->controller.isPresented(), true);
    fixture->controller.downloadOrInstall();
    QCOMPARE(ready->choice, UpdateChoice::install);
}

// The three ways a user can turn away from a ready update. Each must give the updater the same
// reply.
void UpdateControllerTest::puttingOffAReadyUpdateDismissesIt_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Later") << QStringLiteral("later");
    QTest::newRow("Cancel Installation") << QStringLiteral("cancel");
    QTest::newRow("quitting") << QStringLiteral("quit");
}

// Putting off a prepared update is "not now": the update stays prepared and is offered again.
// Only the user's own choice could skip a version.
void UpdateControllerTest::puttingOffAReadyUpdateDismissesIt()
{
    QFETCH(QString, answer);
    auto fixture = Fixture::started();
    const auto ready = fixture->prepareByUser(release("1.3.0"));
    QCOMPARE(fixture->controller.phase(), Phase::ready);

    if (answer == QLatin1String("later"))
        fixture->controller.later();
    else if (answer == QLatin1String("cancel"))
        fixture->controller.cancel();
    else {
        // mayTerminate is only a question, which other parts of the application may still answer
        // with no. The reply is given in prepareForTermination, once the quit is settled.
        QCOMPARE(fixture->controller.mayTerminate(), true);
        // Asking changes nothing; the question lapses only once the quit goes ahead.
        QVERIFY(!ready->called && !ready->dropped);
        fixture->controller.prepareForTermination();
    }

    // Dismiss, not skip: a skipped version would not be offered again.
    QCOMPARE(ready->choice, UpdateChoice::dismiss);
    QCOMPARE(fixture->controller.isPresented(), false);
    QCOMPARE(fixture->controller.installing(), false);
    // "Later" on a prepared update sets no snooze: it is offered with the next check.
    QCOMPARE(fixture->store.stringValue(UpdateController::snoozedVersionKey), std::nullopt);
}

void UpdateControllerTest::backgroundResultsFollowTheGateAfterAUserCheck_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("result acknowledged") << QStringLiteral("acknowledge");
    QTest::newRow("offer dismissed") << QStringLiteral("dismiss");
}

// A check by the user lets its own results appear regardless of the gate. This test makes sure
// that this permission ends with the session, whether the user acknowledged a result or put an
// offer off.
void UpdateControllerTest::backgroundResultsFollowTheGateAfterAUserCheck()
{
    QFETCH(QString, ending);
    auto fixture = Fixture::started();
    fixture->controller.check();
    fixture->updater->beginUserCheck();
    if (ending == QLatin1String("acknowledge")) {
        // Finding nothing is worth showing because the user asked; the text is that of the
        // noUpdate failure.
        const auto result = fixture->updater->nothingFound();
        QCOMPARE(fixture->controller.phase(), Phase::result);
        QCOMPARE(fixture->controller.detail(),
                 UpdateFailure(UpdateFailure::noUpdate).localizedDescription());
        QCOMPARE(fixture->controller.isPresented(), true);
        fixture->controller.acknowledge();
        QVERIFY(result->called);
    } else {
        fixture->updater->offer(release("1.3.0"), true);
        fixture->controller.later();
        // The user's answer is followed by the updater closing its session, as the end of the
        // exchange.
        fixture->updater->driver.dismissUpdateInstallation();
    }

    // A lesson starts; a later result of the updater's own accord must not interrupt it.
    fixture->mayPresent = false;
    fixture->updater->nothingFound();
    // Were the user's earlier check still in force, the sheet would open here in the middle of a
    // lesson.
    QCOMPARE(fixture->controller.isPresented(), false);
    // Clears the first result, so the error that follows is judged by itself. It does reach the
    // result phase but stays hidden as well.
    fixture->updater->driver.dismissUpdateInstallation();
    fixture->updater->error(UpdateFailure::rolledBack);
    QCOMPARE(fixture->controller.phase(), Phase::result);
    QCOMPARE(fixture->controller.isPresented(), false);
}

// The address comes with the offer, so only http and https ones are passed on to be opened. Other
// schemes, relative addresses and an empty one all come out as an empty URL.
void UpdateControllerTest::informationAddressOnlyForTheWeb_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("offered");
    QTest::newRow("https") << QStringLiteral("https://tarvex.example/releases/1.3") << true;
    QTest::newRow("http") << QStringLiteral("http://tarvex.example/releases/1.3") << true;
    QTest::newRow("local file") << QStringLiteral("file:///home/user/.bashrc") << false;
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("other program") << QStringLiteral("ssh://host.example") << false;
    QTest::newRow("relative") << QStringLiteral("releases/1.3") << false;
    QTest::newRow("none") << QString() << false;
}

void UpdateControllerTest::informationAddressOnlyForTheWeb()
{
    QFETCH(QString, address);
    QFETCH(bool, offered);
    auto fixture = Fixture::started();
    UpdateItem item = release("1.3.0");
    item.informationOnly = true;
    item.infoURL = QUrl(address);
    const auto reply = fixture->updater->offer(item, true);
    QCOMPARE(fixture->controller.offerIsInformationOnly(), true);
    // The offer itself is kept when its address is rejected; it merely has no link to show.
    QCOMPARE(fixture->controller.offerInfoURL(), offered ? QUrl(address) : QUrl());

    // An information-only offer cannot be downloaded.
    fixture->controller.downloadOrInstall();
    // There is nothing to download, so the button must not send an install choice to the updater.
    QVERIFY(!reply->called);
}

void UpdateControllerTest::updaterErrorEndsAnAuthorisedInstall()
{
    auto fixture = Fixture::started();
    fixture->prepareByUser(release("1.3.0"));
    fixture->controller.downloadOrInstall();
    // From this point a closed install gate would refuse a quit. The error has to undo that, or
    // the application could not be closed during a lesson.
    QCOMPARE(fixture->controller.installing(), true);

    const auto failed = fixture->updater->error(UpdateFailure::installFailed);
    QCOMPARE(fixture->controller.installing(), false);
    QCOMPARE(fixture->controller.phase(), Phase::result);
    // A lesson started after the failure: quitting is allowed, not refused.
    fixture->canInstall = false;
    // The gate is closed, but with no install pending it has no say in the quit.
    QCOMPARE(fixture->controller.mayTerminate(), true);
}

void UpdateControllerTest::preparationHoldsNothingBackAndQuitStopsIt_data()
{
    QTest::addColumn<bool>("extracting");
    QTest::newRow("downloading") << false;
    QTest::newRow("unpacking") << true;
}

// Runs the same quit at two stages, to show that the cancel action received with the download
// still works once unpacking has begun.
void UpdateControllerTest::preparationHoldsNothingBackAndQuitStopsIt()
{
    QFETCH(bool, extracting);
    auto fixture = Fixture::started();
    // Watches from before the offer, so that even a brief change to installing during the
    // preparation would be counted.
    QSignalSpy installing(&fixture->controller, &UpdateController::installingChanged);
    fixture->updater->offer(release("1.3.0"), true);
    fixture->controller.downloadOrInstall();
    const auto download = fixture->updater->beginDownload(1000);
    fixture->updater->driver.downloadReceivedData(400);
    if (extracting)
        fixture->updater->driver.extractionStarted();
    // Preparing an update holds back no lesson, sign-in or record change.
    QCOMPARE(installing.count(), 0);

    fixture->canInstall = false;
    // A closed gate does not stop this quit, because ending the application now would install
    // nothing.
    QCOMPARE(fixture->controller.mayTerminate(), true);
    // While the quit is only asked about (the lesson question may still keep the application),
    // the download goes on.
    QVERIFY(!download->called);
    // Only this call cancels the download. It does so without the state ever having passed through
    // installing.
    fixture->controller.prepareForTermination();
    QVERIFY(download->called); // the updater stops and removes what it received
    QCOMPARE(installing.count(), 0);
}

// Once the install is chosen, a quit would carry it out, so mayTerminate gives the state of the
// install gate. It reads the gate afresh at each call: eligibilityChanged is not needed between
// the two answers.
void UpdateControllerTest::quitAfterTheInstallChoiceFollowsTheGate()
{
    auto fixture = Fixture::started();
    fixture->prepareByUser(release("1.3.0"));
    fixture->controller.downloadOrInstall();
    fixture->updater->driver.installing(false, [] {});

    fixture->canInstall = false;
    QCOMPARE(fixture->controller.mayTerminate(), false);
    fixture->canInstall = true;
    QCOMPARE(fixture->controller.mayTerminate(), true);
}

// The install gate closes between "Install and Relaunch" and the quit it asks for: the refused
// quit brings the sheet back to the ready question, with buttons, instead of leaving it in the
// installing phase with none.
void UpdateControllerTest::refusedInstallQuitReturnsToReady_data()
{
    // Both rows go through the same refused quit and differ in what the user does with the renewed
    // question.
    QTest::addColumn<QString>("ending");
    QTest::newRow("closed with Cancel Installation") << QStringLiteral("cancel");
    QTest::newRow("installed once allowed") << QStringLiteral("install");
}

void UpdateControllerTest::refusedInstallQuitReturnsToReady()
{
    QFETCH(QString, ending);
    auto fixture = Fixture::started();
    UpdateController &controller = fixture->controller;
    fixture->prepareByUser(release("1.3.0"));
    controller.downloadOrInstall();
    fixture->updater->driver.installing(false, [] {});
    QCOMPARE(controller.phase(), Phase::installing);

    fixture->canInstall = false;
    // Cleared so that the list below holds nothing but what the refusal causes.
    fixture->updater->calls.clear();
    QCOMPARE(controller.mayTerminate(), false);
    // Takes the authorisation back on both sides: the updater is told to decline the install, and
    // the controller returns to the ready phase with installing off.
    controller.terminationRefused();
    QCOMPARE(fixture->updater->calls, QStringList{"declineInstallation"});
    QCOMPARE(controller.phase(), Phase::ready);
    QCOMPARE(controller.installing(), false);
    QCOMPARE(controller.installationAllowed(), false);
    // In readyUpdateHeldBackUntilEligible a closed gate keeps the ready question hidden. Here the
    // user has just pressed the button, so the sheet stays and can explain why nothing happened.
    QCOMPARE(controller.isPresented(), true);
    // A quit now is an ordinary one.
    QCOMPARE(controller.mayTerminate(), true);

    // The updater offers the prepared version again; the sheet stays up although installing is
    // held back.
    const auto again = fixture->updater->ready();
    QCOMPARE(controller.phase(), Phase::ready);
    QCOMPARE(controller.isPresented(), true);
    controller.downloadOrInstall();
    // The gate is still closed, so the press is ignored and the renewed question remains open for
    // either ending.
    QVERIFY(!again->called);

    if (ending == QLatin1String("cancel")) {
        // "Cancel Installation" closes it; the prepared version stays for later.
        controller.cancel();
        QCOMPARE(again->choice, UpdateChoice::dismiss);
        QCOMPARE(controller.isPresented(), false);
        QCOMPARE(controller.installing(), false);
        return;
    }
    // Once installing is allowed again, the choice installs as before.
    fixture->canInstall = true;
    // Nothing is asked again: the question already open becomes answerable, and the next press
    // goes through.
    controller.eligibilityChanged();
    QCOMPARE(controller.installationAllowed(), true);
    controller.downloadOrInstall();
    QCOMPARE(again->choice, UpdateChoice::install);
    QCOMPARE(controller.installing(), true);
}

// Views redraw on these signals, so each may be sent only when its value really differs. Most
// steps are done twice to catch a repeat.
void UpdateControllerTest::gatesAnnounceOnlyRealChanges()
{
    auto fixture = Fixture::started();
    UpdateController &controller = fixture->controller;
    QSignalSpy installing(&controller, &UpdateController::installingChanged);
    QSignalSpy allowed(&controller, &UpdateController::installationAllowedChanged);
    QSignalSpy presented(&controller, &UpdateController::isPresentedChanged);
    QSignalSpy phase(&controller, &UpdateController::phaseChanged);

    fixture->canInstall = false;
    controller.eligibilityChanged();
    controller.eligibilityChanged();
    // The gate was open when the fixture started, but the controller had not yet taken that up, so
    // closing it makes no difference to the announced value.
    QCOMPARE(allowed.count(), 0); // false before and after
    fixture->canInstall = true;
    controller.eligibilityChanged();
    controller.eligibilityChanged();
    // The first call turns the value true and is announced; the second finds it unchanged.
    QCOMPARE(allowed.count(), 1);
    QCOMPARE(presented.count(), 0); // nothing waits to be shown

    fixture->prepareByUser(release("1.3.0"));
    QCOMPARE(installing.count(), 0);
    controller.downloadOrInstall();
    QCOMPARE(installing.count(), 1);
    fixture->updater->driver.installing(false, [] {});
    QCOMPARE(installing.count(), 1); // already true
    fixture->updater->driver.dismissUpdateInstallation();
    // One signal for turning on at the user's choice and one for turning off at the dismissal.
    QCOMPARE(installing.count(), 2);
    QCOMPARE(controller.installing(), false);
    QCOMPARE(controller.phase(), Phase::idle);

    // The controller is idle by now, so a second dismissal must pass without any phase or
    // installing signal. The count is saved because earlier steps have already sent several.
    const qsizetype phases = phase.count();
    fixture->updater->driver.dismissUpdateInstallation();
    QCOMPARE(phase.count(), phases);
    QCOMPARE(installing.count(), 2);
}

// Downloaded notes replace the description only if they are plain text. Another type, or no type
// at all, leaves the description from the offer in place.
void UpdateControllerTest::releaseNotes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<std::optional<QString>>("mimeType");
    QTest::addColumn<QString>("notes");
    const QString described = QStringLiteral("Faster captions.");
    QTest::newRow("plain text") << QByteArray("Neue Fassung: schneller.")
                                << std::optional<QString>(QStringLiteral("text/plain"))
                                << QStringLiteral("Neue Fassung: schneller.");
    // The byte e9 opens a longer UTF-8 sequence that never follows, so the text cannot be decoded.
    // The notes then become empty; they do not fall back to the description.
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9") << std::optional<QString>("text/plain")
                               << QString();
    QTest::newRow("another type") << QByteArray("<p>New</p>") << std::optional<QString>("text/html")
                                  << described;
    QTest::newRow("no type") << QByteArray("New") << std::optional<QString>() << described;
}

void UpdateControllerTest::releaseNotes()
{
    QFETCH(QByteArray, data);
    QFETCH(std::optional<QString>, mimeType);
    QFETCH(QString, notes);
    auto fixture = Fixture::started();
    fixture->updater->offer(release("1.3.0"), true);
    fixture->updater->driver.releaseNotesDownloaded(data, mimeType);
    QCOMPARE(fixture->controller.releaseNotes(), notes);
    // A failed download of notes changes nothing, whatever the notes were before.
    fixture->updater->driver.releaseNotesFailed(UpdateFailure::feedUnavailable);
    QCOMPARE(fixture->controller.releaseNotes(), notes);

    // A description in another format gives no notes.
    UpdateItem html = release("1.4.0");
    html.itemDescriptionFormat = QStringLiteral("html");
    fixture->updater->offer(html, true);
    // The notes of the earlier offer do not carry over either: a new offer starts again from its
    // own description.
    QCOMPARE(fixture->controller.releaseNotes(), QString());
}

void UpdateControllerTest::installedResult_data()
{
    QTest::addColumn<bool>("relaunched");
    QTest::addColumn<QString>("detail");
    QTest::newRow("relaunched") << true << QString();
    // Without a relaunch the user has to be told what happened, so this row expects a text and the
    // other none.
    QTest::newRow("not relaunched") << false << UpdateController::installationFinishedText;
}

void UpdateControllerTest::installedResult()
{
    QFETCH(bool, relaunched);
    QFETCH(QString, detail);
    auto fixture = Fixture::started();
    // The outcome is made by hand because this event goes straight to the driver and not through
    // one of the script's own methods.
    auto outcome = std::make_shared<ScriptedUpdater::Outcome>();
    fixture->updater->driver.installed(relaunched, ScriptedUpdater::action(outcome));
    QCOMPARE(fixture->controller.phase(), Phase::result);
    QCOMPARE(fixture->controller.detail(), detail);
    // No check by the user came before, yet the result is shown with the gates open.
    QCOMPARE(fixture->controller.isPresented(), true);
    QCOMPARE(fixture->controller.installing(), false);
    fixture->controller.acknowledge();
    // The updater waits for this reply, which is sent when the user closes the result.
    QVERIFY(outcome->called);
}

void UpdateControllerTest::dismissalClearsThePendingQuestions()
{
    auto fixture = Fixture::started();
    // Three questions of different kinds are open at once, so the dismissal has to clear each of
    // them and not just the latest.
    const auto asked = fixture->updater->askPermission();
    const auto offered = fixture->updater->offer(release("1.3.0"), false);
    const auto check = fixture->updater->beginUserCheck();
    // Changed in the updater directly, behind the controller's back; the last check of this group
    // shows that a dismissal reads the setting again.
    fixture->updater->automaticChecks = true;

    fixture->updater->driver.dismissUpdateInstallation();
    // Dropped means that the reply was released without being called. The updater ended the
    // session itself and expects no answers.
    QVERIFY(asked->dropped && offered->dropped && check->dropped);
    QCOMPARE(fixture->controller.phase(), Phase::idle);
    QCOMPARE(fixture->controller.isPresented(), false);
    QCOMPARE(fixture->controller.automaticChecks(), true);

    // With nothing pending, answers reach nobody.
    fixture->controller.downloadOrInstall();
    fixture->controller.acknowledge();
    fixture->controller.grantPermission(true);
    // These calls arrive after the questions are gone and must not reach the old replies.
    QVERIFY(!asked->called && !offered->called);
    // The offer itself is still known to the views.
    QCOMPARE(fixture->controller.hasOffer(), true);
}

void UpdateControllerTest::checkDuringASessionAsksTheUpdaterToFocus()
{
    auto fixture = Fixture::started();
    fixture->updater->offer(release("1.3.0"), true);
    fixture->controller.downloadOrInstall();
    fixture->updater->beginDownload(1000);
    // The user closes the sheet while the download goes on behind it.
    fixture->controller.setPresented(false);

    // No question is pending while downloading: the updater is asked, and it answers with focus.
    fixture->controller.check();
    // In automaticOfferWaitsForTheGate an open question let the controller show the sheet by
    // itself. Here there is none, so it passes the request on.
    QCOMPARE(fixture->updater->calls, QStringList{QStringLiteral("checkForUpdates")});
    fixture->updater->driver.focusUpdate();
    // The sheet comes back through the updater's focus event, and the download it shows has not
    // been restarted.
    QCOMPARE(fixture->controller.isPresented(), true);
    QCOMPARE(fixture->controller.phase(), Phase::downloading);
}

QTEST_GUILESS_MAIN(UpdateControllerTest)
#include "tst_update_controller.moc"
