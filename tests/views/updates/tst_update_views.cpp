// ctest-labels: views x11
#include "updates/ScriptedUpdater.h"
#include "views/ControlReach.h"
#include "views/QmlWarnings.h"

#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"
#include "updates/UpdateController.h"
#include "views/QmlTestEngine.h"
#include "views/Screenshots.h"
#include "views/captions/CaptionViews.h"
#include "views/updates/UpdateMenuButton.h"
#include "views/updates/UpdateViews.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace tarvex;
using Phase = UpdateController::Phase;

Q_DECLARE_METATYPE(tarvex::UpdateController::Phase)

namespace {

// With `enabled` false the controller reaches its unavailable phase. The two version strings
// differ on purpose for the settings test, which expects "1.2", the display version, on screen.
BuildInformation build(bool enabled)
{
    BuildInformation build;
    build.updatesEnabled = enabled;
    build.publicKey = QString::fromLatin1(QByteArray(32, '\x07').toBase64());
    build.displayVersion = QStringLiteral("1.2");
    build.version = QStringLiteral("1.2.0");
    return build;
}

// Only an information-only release carries a link. The sheet then offers that link in place of the
// download button.
UpdateItem release(bool informationOnly = false)
{
    UpdateItem item;
    item.versionString = QStringLiteral("1.3.0");
    item.displayVersionString = QStringLiteral("1.3");
    item.itemDescription =
        QStringLiteral("Captions keep their place when the network drops for a moment.\n"
                       "Records export to PDF with the lesson's course name.\n"
                       "The floating caption panel remembers its size.");
    item.itemDescriptionFormat = QStringLiteral("plain-text");
    item.informationOnly = informationOnly;
    if (informationOnly)
        item.infoURL = QUrl(QStringLiteral("https://tarvex.app/releases/1.3"));
    return item;
}

// A controller over a scripted updater, driven into the state a picture shows.
struct Fixture
{
    explicit Fixture(bool enabled)
        : controller(
              build(enabled),
              [this](UpdateUserDriver &driver, UpdaterDelegate &delegate) {
                  // The updater's ownership passes to the caller on return, so a plain pointer is
                  // kept first for the tests to script it through.
                  auto made = std::make_unique<ScriptedUpdater>(driver, delegate);
                  // The time is given in local time, so the settings section shows 9:41 in
                  // whatever zone the test runs.
                  made->lastCheck = Date::fromDateTime(
                      QDateTime(QDate(2026, 12, 16), QTime(9, 41), Qt::LocalTime));
                  updater = made.get();
                  return made;
              },
              store)
    {
        // The lambda reads `canInstall` at each call, so drive() can still change the answer after
        // the start. It holds `this`, so a Fixture must stay where it was built.
        controller.setCanInstall([this] { return canInstall; });
        controller.setMayPresentAutomatically([] { return true; });
        controller.start();
    }

    // Takes the controller through the steps that lead to the named state, in the order a real
    // update would take them. A name that matches no branch, such as the empty one used by the
    // settings rows, leaves the controller as it was after start().
    void drive(const QString &state)
    {
        if (state == "permission") {
            updater->askPermission();
        } else if (state == "checking") {
            updater->beginUserCheck();
        } else if (state == "found") {
            updater->offer(release(), true);
        } else if (state == "found-information-only") {
            updater->offer(release(true), true);
        } else if (state == "downloading" || state == "extracting") {
            updater->offer(release(), true);
            controller.downloadOrInstall();
            updater->beginDownload(1000);
            // 420 of the 1000 bytes announced, so the picture shows a bar at 42 per cent.
            // Extraction, further down, stops at 70 per cent in the same way.
            updater->driver.downloadReceivedData(420);
            if (state == "extracting") {
                updater->driver.extractionStarted();
                updater->driver.extractionProgress(0.7);
            }
        } else if (state == "ready" || state == "ready-held-back") {
            // Set before the update becomes ready, so the controller already finds the answer
            // false in the held-back state.
            canInstall = state == "ready";
            updater->offer(release(), true);
            controller.downloadOrInstall();
            updater->beginDownload(1000);
            updater->driver.extractionStarted();
            updater->ready();
        } else if (state == "installing") {
            updater->offer(release(), true, UpdateState::Stage::installing);
            controller.downloadOrInstall();
            updater->driver.installing(false, [] {});
        } else if (state == "result") {
            updater->beginUserCheck();
            updater->nothingFound();
        } else if (state == "result-error") {
            updater->beginUserCheck();
            updater->error(UpdateFailure::feedUnavailable);
        } else if (state == "unavailable") {
            // This state goes through the controller and leaves `updater` alone, which is null
            // unless the factory has been called.
            controller.check();
        } else if (state == "settings-update-available") {
            // Putting the offer off with later() closes the matter for now but leaves the release
            // known, which is what the settings section has to report.
            updater->offer(release(), false);
            controller.later();
        }
    }

    // The store, the flag and the updater pointer come before the controller because members are
    // initialised in this order. The store is passed to the controller's constructor, and a
    // pointer set by the factory during construction would be reset to null if `updater` were
    // declared after it.
    MemoryDefaultsStore store;
    bool canInstall = true;
    ScriptedUpdater *updater = nullptr;
    UpdateController controller;
};

// The update screens' screenshot scene in one language and appearance.
struct Scene
{
    Scene(InterfaceLanguage language, AppAppearance appearance) : preferences(preferencesStore, {})
    {
        preferences.setInterfaceLanguage(language);
        preferences.setAppearance(appearance);
        // Made after the language and appearance are set, so that both start from the values of
        // the scene. They are then handed to the engine before any component is loaded.
        design = std::make_unique<Design>(preferences, desktop);
        texts = std::make_unique<InterfaceTexts>(preferences);
        CaptionViews::install(engine, *design, *texts);
        UpdateViews::install(engine);
    }

    // The scene's window showing `controller`'s sheet, or its settings section; null when the
    // scene cannot be made, with the reason in error().
    std::unique_ptr<QObject> show(UpdateController &controller, bool settings)
    {
        // The path depends on TARVEX_SOURCE_DIR. Without it the path starts at "/tests", the
        // component does not load and show() gives null. The component is a member so that error()
        // can still read the reason after that.
        component = std::make_unique<QQmlComponent>(
            &engine, QUrl::fromLocalFile(qEnvironmentVariable("TARVEX_SOURCE_DIR") +
                                         "/tests/views/updates/UpdateScreenshot.qml"));
        // The properties are set while the object is being created, so its bindings first run with
        // the controller in place. The caller owns the window and must let it go before the scene,
        // as both tests do by declaring it later.
        return std::unique_ptr<QObject>(component->createWithInitialProperties(
            {{"controller", QVariant::fromValue<QObject *>(&controller)}, {"settings", settings}}));
    }
    QString error() const { return component ? component->errorString() : QString(); }

    MemoryDefaultsStore preferencesStore;
    AppPreferences preferences;
    DesktopAppearance desktop;
    std::unique_ptr<Design> design;
    std::unique_ptr<InterfaceTexts> texts;
    // Declared after the design and the texts so that it is destroyed before them; the component,
    // declared last, goes before its engine.
    QmlTestEngine engine;
    std::unique_ptr<QQmlComponent> component;
};

// The items under `item` whose object names are given and that show.
QStringList visibleNamed(QQuickItem *item, const QStringList &names)
{
    QStringList found;
    for (QQuickItem *child : item->childItems()) {
        // A hidden child is skipped with everything under it. The starting item itself is never
        // reported, and a name is listed once for each visible item that bears it.
        if (!child->isVisible())
            continue;
        if (names.contains(child->objectName()))
            found << child->objectName();
        found << visibleNamed(child, names);
    }
    return found;
}

// The object names that sheet() looks for. A visible item whose name is not here goes unnoticed,
// so a new control has to be added to this list as well as to the rows that show it.
const QStringList controls{
    "doneButton",    "notNowButton",   "enableButton",           "cancelButton",
    "laterButton",   "downloadButton", "releaseInformationLink", "cancelInstallationButton",
    "installButton", "websiteLink",    "releaseNotes",           "progress",
    "heldBack",      "detail"};

} // namespace

// Pictures of the update sheet in each phase and of the settings section, in English and
// Chinese, and what they must offer in each.
class UpdateViewsTest : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this once before the first test, so it applies to all scenes made later.
    void initTestCase() { failOnQmlWarnings(); }
    void sheet_data();
    void sheet();
    void settingsSection_data();
    void settingsSection();
    void menuEntry_data();
    void menuEntry();
};

void UpdateViewsTest::sheet_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<AppAppearance>("appearance");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("shown");

    // One entry holds what both languages share, the state and the controls, and gives two test
    // rows that differ in language and title.
    struct Row
    {
        QString state;
        QString english;
        QString chinese;
        QStringList shown;
    };
    // The lists are exact: "extracting" has no cancel button though "downloading" has one, and
    // "installing" must show none of the named controls.
    const QList<Row> rows{
        {"permission",
         "Check for New Versions Automatically",
         "自动检查新版本",
         {"notNowButton", "enableButton"}},
        {"checking", "Checking…", "正在检查…", {"cancelButton"}},
        {"found",
         "New version 1.3",
         "发现新版本 1.3",
         {"releaseNotes", "laterButton", "downloadButton"}},
        {"found-information-only",
         "New version 1.3",
         "发现新版本 1.3",
         {"releaseNotes", "laterButton", "releaseInformationLink"}},
        {"downloading", "Downloading…", "正在下载…", {"progress", "cancelButton"}},
        {"extracting", "Verifying and Preparing Update…", "正在验证和准备更新…", {"progress"}},
        {"ready",
         "Update Ready",
         "更新已准备好",
         {"releaseNotes", "cancelInstallationButton", "installButton"}},
        {"ready-held-back",
         "Update Ready",
         "更新已准备好",
         {"releaseNotes", "heldBack", "cancelInstallationButton", "installButton"}},
        {"installing", "Installing and Relaunching…", "正在安装并重新打开…", {}},
        {"result", "Update Result", "检查结果", {"detail", "websiteLink", "doneButton"}},
        {"result-error", "Update Result", "检查结果", {"detail", "websiteLink", "doneButton"}},
        {"unavailable", "Updates Not Available", "更新尚未开放", {"websiteLink", "doneButton"}},
    };
    // The row's name also ends up in the picture's file name: "found" in English is saved as
    // update-sheet-found-en.png. Names must therefore stay unique and fit for a file.
    for (const Row &row : rows) {
        QTest::addRow("%s-en", qPrintable(row.state))
            << row.state << InterfaceLanguage::english << AppAppearance::light << row.english
            << row.shown;
        QTest::addRow("%s-zh", qPrintable(row.state))
            << row.state << InterfaceLanguage::simplifiedChinese << AppAppearance::light
            << row.chinese << row.shown;
    }
    QTest::addRow("ready-en-dark")
        << QStringLiteral("ready") << InterfaceLanguage::english << AppAppearance::dark
        << QStringLiteral("Update Ready")
        << QStringList{"releaseNotes", "cancelInstallationButton", "installButton"};
}

void UpdateViewsTest::sheet()
{
    QFETCH(QString, state);
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    QFETCH(QString, title);
    QFETCH(QStringList, shown);

    // Only the unavailable state needs a build with updates turned off. The fixture is declared
    // before the scene and the window, so its controller outlives the sheet that shows it.
    Fixture fixture(state != QLatin1String("unavailable"));
    // The state is reached before the window exists, so the sheet is built directly in it and not
    // by a change of phase.
    fixture.drive(state);
    Scene scene(language, appearance);
    std::unique_ptr<QObject> root = scene.show(fixture.controller, false);
    QVERIFY2(root, qPrintable(scene.error()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    auto *sheet = window->findChild<QQuickItem *>("sheet");
    QVERIFY(sheet);
    QCOMPARE(window->findChild<QQuickItem *>("title")->property("text").toString(), title);
    QCOMPARE(window->findChild<QQuickItem *>("label")->property("text").toString(),
             language == InterfaceLanguage::english ? QStringLiteral("Software Update")
                                                    : QStringLiteral("软件更新"));
    QStringList visible = visibleNamed(sheet, controls);
    // The search returns names in the order of the item tree, so both lists are sorted first. The
    // comparison then fails for a control too many as well as for one too few.
    visible.sort();
    shown.sort();
    QCOMPARE(visible, shown);
    if (state == QLatin1String("ready-held-back")) {
        // Held back while a lesson runs: the install waits, cancelling still works.
        QVERIFY(!window->findChild<QQuickItem *>("installButton")->isEnabled());
        QVERIFY(window->findChild<QQuickItem *>("cancelInstallationButton")->isEnabled());
    }
    if (state == QLatin1String("found-information-only"))
        QCOMPARE(window->findChild<QQuickItem *>("releaseInformationLink")->property("url").toUrl(),
                 QUrl(QStringLiteral("https://tarvex.app/releases/1.3")));

    // A short pause gives the window time to draw before it is grabbed. Saving returns false when
    // the picture cannot be written, which fails the test.
    QTest::qWait(50);
    QVERIFY(window->grabWindow().save(screenshotDir() + "/update-sheet-" +
                                      QString::fromLatin1(QTest::currentDataTag()) + ".png"));
    QVERIFY(everyControlReachable(*window));

    // A desktop that can open no web page (no opener, no browser): the website link says so.
    if (state == QLatin1String("unavailable")) {
        auto *link = window->findChild<QQuickItem *>("websiteLink");
        QVERIFY(link);
        // Kept so that both can be put back, since the environment belongs to the whole process
        // and later rows run in it too.
        const QByteArray path = qgetenv("PATH");
        const QByteArray browser = qgetenv("BROWSER");
        qputenv("PATH", "");
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        // The link lives in this thread, so the call is direct, and whatever its handlers do at
        // once happens while PATH is still empty.
        QMetaObject::invokeMethod(link, "clicked");
        qputenv("PATH", path);
        // A null value means that BROWSER was not set at all. It then stays unset and is not
        // turned into an empty variable.
        if (!browser.isNull())
            qputenv("BROWSER", browser);
        // The notice may appear a little after the click, so the search under the link is repeated
        // until it finds exactly one.
        QTRY_COMPARE(visibleNamed(link, {"linkRefusedNotice"}).size(), 1);
        QTest::qWait(50);
        QVERIFY(window->grabWindow().save(screenshotDir() + "/update-sheet-link-refused-" +
                                          QString::fromLatin1(QTest::currentDataTag()) + ".png"));
        QVERIFY(everyControlReachable(*window));
    }
}

void UpdateViewsTest::settingsSection_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("available");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("toggleEnabled");

    const auto english = InterfaceLanguage::english;
    const auto chinese = InterfaceLanguage::simplifiedChinese;
    // An empty state leaves the controller just started, with no offer made, so the status line
    // shows its resting text.
    QTest::newRow("available-en") << QString() << true << english
                                  << QStringLiteral("You choose when to download and install")
                                  << true;
    QTest::newRow("available-zh") << QString() << true << chinese
                                  << QStringLiteral("下载和安装需要你确认") << true;
    QTest::newRow("unavailable-en")
        << QString() << false << english << QStringLiteral("Awaiting Release Validation") << false;
    QTest::newRow("unavailable-zh")
        << QString() << false << chinese << QStringLiteral("等待发行验收") << false;
    QTest::newRow("update-available-en") << QStringLiteral("settings-update-available") << true
                                         << english << QStringLiteral("Update Available") << true;
    QTest::newRow("update-available-zh") << QStringLiteral("settings-update-available") << true
                                         << chinese << QStringLiteral("有新版本") << true;
}

void UpdateViewsTest::settingsSection()
{
    QFETCH(QString, state);
    QFETCH(bool, available);
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, status);
    QFETCH(bool, toggleEnabled);

    Fixture fixture(available);
    fixture.drive(state);
    Scene scene(language, AppAppearance::light);
    // The flag picks the settings section; sheet() passes false to the same scene.
    std::unique_ptr<QObject> root = scene.show(fixture.controller, true);
    QVERIFY2(root, qPrintable(scene.error()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QCOMPARE(window->findChild<QQuickItem *>("status")->property("text").toString(), status);
    auto *toggle = window->findChild<QQuickItem *>("automaticChecks");
    QCOMPARE(toggle->isEnabled(), toggleEnabled);
    QCOMPARE(window->findChild<QQuickItem *>("currentVersion")->property("text").toString(),
             QStringLiteral("1.2"));
    auto *lastChecked = window->findChild<QQuickItem *>("lastChecked");
    // The time of the last check comes from the scripted updater, so the line must be hidden when
    // updates are turned off.
    QCOMPARE(lastChecked->isVisible(), available);
    if (available)
        QCOMPARE(lastChecked->property("text").toString(),
                 language == InterfaceLanguage::english
                     ? QStringLiteral("Dec 16, 2026, 9:41 AM")
                     : QStringLiteral("2026年12月16日 上午 9:41"));

    QTest::qWait(50);
    QVERIFY(window->grabWindow().save(screenshotDir() + "/update-settings-" +
                                      QString::fromLatin1(QTest::currentDataTag()) + ".png"));
    QVERIFY(everyControlReachable(*window));

    // Without an updater the check button opens the sheet that explains why.
    auto *check = window->findChild<QQuickItem *>("checkButton");
    QVERIFY(check->isEnabled());
    // Clicked after the picture is taken, since the click can change the phase. The outcome is
    // checked only for the rows without updates; there the button must stay enabled, or the
    // explanation could not be reached.
    QMetaObject::invokeMethod(check, "clicked");
    if (!available) {
        QCOMPARE(fixture.controller.phase(), Phase::unavailable);
        QCOMPARE(fixture.controller.isPresented(), true);
    }
}

void UpdateViewsTest::menuEntry_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("available");
    QTest::newRow("en") << InterfaceLanguage::english << QStringLiteral("Check for Updates…")
                        << QStringLiteral("Update Available…");
    QTest::newRow("zh") << InterfaceLanguage::simplifiedChinese << QStringLiteral("检查更新…")
                        << QStringLiteral("有新版本…");
}

void UpdateViewsTest::menuEntry()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, check);
    QFETCH(QString, available);

    MemoryDefaultsStore preferencesStore;
    AppPreferences preferences(preferencesStore, {});
    // The entry is created in English and the row's language is set afterwards, so the Chinese row
    // also shows that its text follows a change of language.
    preferences.setInterfaceLanguage(InterfaceLanguage::english);
    InterfaceTexts texts(preferences);
    Fixture fixture(true);
    QStringList order;
    // The callback notes "front" and then whatever the updater has been asked so far, which
    // records the order of the two steps. It refers to `order` and `fixture`, so both are declared
    // before the entry.
    UpdateMenuButton entry(fixture.controller, texts, [&] {
        // The window comes forward before the check is asked for.
        order << QStringLiteral("front") << fixture.updater->calls;
    });
    preferences.setInterfaceLanguage(language);
    QCOMPARE(entry.text(), check);

    // After "Later" the entry still says an update is there.
    fixture.updater->offer(release(), false);
    fixture.controller.later();
    QCOMPARE(entry.text(), available);

    // Enabled while downloading: pressing it raises the window and asks for a check.
    fixture.updater->offer(release(), true);
    fixture.controller.downloadOrInstall();
    fixture.updater->beginDownload(1000);
    // Earlier steps may have left calls behind. With the list emptied, what it holds after the
    // trigger comes from the trigger alone.
    fixture.updater->calls.clear();
    QVERIFY(entry.isEnabled());
    entry.trigger();
    // "front" stands alone because the updater had no calls when the window was raised. Had the
    // check come first, "checkForUpdates" would follow it here.
    QCOMPARE(order, QStringList{"front"});
    QCOMPARE(fixture.updater->calls, QStringList{"checkForUpdates"});

    // Once the installation starts the entry must be disabled, unlike during the download just
    // before.
    fixture.updater->driver.installing(false, [] {});
    QVERIFY(!entry.isEnabled());
}

QTEST_MAIN(UpdateViewsTest)
#include "tst_update_views.moc"
