/*
 * Checks the tray menu at two levels: the entries TrayMenuModel derives from the session, the
 * caption overlay and the preferences, and the menu TrayMenu builds from them. Each test makes its
 * own fixture, so no state passes from one to the next. The harness brings a lesson to a named
 * state and moves a manual clock, and the entries are then compared as short text lines. Actions
 * are triggered by role or through the menu, and their effects are read from the session's phase,
 * the overlay or a list of recorded calls. Tests that pause, resume or end a lesson call the
 * harness's run() before they read the new phase.
 */
#include "app/TrayMenu.h"
#include "app/TrayMenuModel.h"

#include "lesson/AppPreferences.h"
#include "support/CoordinatorHarness.h"
#include "support/MemoryDefaultsStore.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/captions/CaptionPanelPresenting.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvex;

namespace {

// Draws nothing, so the visibility the tests read is the overlay controller's own state and not
// that of a real window.
class SilentPanel final : public CaptionPanelPresenting
{
public:
    void show() override { }
    void dismiss() override { }
    void fitContent(double) override { }
    void resize(double, double) override { }
    void endResize() override { }
};

// A lesson run by the real session coordinator on a manual clock, with its caption panel.
struct TrayFixture
{
    // Runs after every member is built. The callbacks capture this, so a fixture has to stay where
    // it was created.
    TrayFixture()
    {
        // The expected texts are English, so the language is set here and not left to the default.
        preferences.setInterfaceLanguage(InterfaceLanguage::english);
        // Each callback only notes its name, which lets a test check both which ones ran and in
        // what order.
        model.openMainWindow = [this] { calls.append(QStringLiteral("openMainWindow")); };
        model.openSettings = [this] { calls.append(QStringLiteral("openSettings")); };
        model.quit = [this] { calls.append(QStringLiteral("quit")); };
    }

    // One line per entry: "-" for a separator, "updates" for the update entry, otherwise the
    // text, with " (off)" when an action is disabled. A status row is plain text, never an
    // action: one that could be chosen reads " (action)".
    QStringList lines() const
    {
        // Status rows are tested before ordinary actions because the mark is reversed for them: a
        // disabled status row is normal and gets no suffix, while a disabled action reads "
        // (off)".
        QStringList lines;
        for (const TrayMenuItem &item : model.items()) {
            if (item.role == TrayMenuItem::Role::separator)
                lines.append(QStringLiteral("-"));
            else if (item.role == TrayMenuItem::Role::updates)
                lines.append(QStringLiteral("updates"));
            else if (item.isStatusText())
                lines.append(item.text + (item.enabled ? QStringLiteral(" (action)") : QString()));
            else
                lines.append(item.text + (item.enabled ? QString() : QStringLiteral(" (off)")));
        }
        return lines;
    }

    // The order of these members matters: preferences refers to store, overlay to the harness and
    // preferences, and model to all of these but the store, so each must be built after what it
    // uses and destroyed before it.
    CoordinatorHarness harness;
    MemoryDefaultsStore store;
    AppPreferences preferences{store, {}};
    CaptionOverlayController overlay{
        *harness.coordinator, preferences, *harness.clock,
        [](CaptionOverlayController &) { return std::make_unique<SilentPanel>(); }};
    TrayMenuModel model{*harness.coordinator, overlay, preferences};
    QStringList calls;
};

// The entries below the lesson's controls, the same in every state, so the data rows list only
// what comes above them.
const QStringList tail = {
    QStringLiteral("-"), QStringLiteral("Settings…"),   QStringLiteral("updates"),
    QStringLiteral("-"), QStringLiteral("Quit Tarvex"),
};

} // namespace

// The tray menu's entries for each state of a lesson, and what its actions do.
class TrayMenuModelTest : public QObject
{
    Q_OBJECT
private slots:
    void entries_data();
    void entries();
    void waitCountsDownAndDisappears();
    void lessonTimeTicksWithTheClock();
    void actionsCheckTheirConditionsAgain();
    void followsTheInterfaceLanguage();
    void trayMenuShowsTheModel();
};

// Qt Test pairs this with entries() by its name and runs that test once for each row.
void TrayMenuModelTest::entries_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("head");

    // Without a lesson there is no time row and no refresh entry, but the lesson's controls stay
    // in place, disabled.
    QTest::newRow("ready") << "ready"
                           << QStringList{"Tarvex · Ready",   "-",
                                          "Open Main Window", "Show Floating Captions (off)",
                                          "Resume (off)",     "End Lesson (off)"};
    // Other tests count on these positions: the time is entry 1, the captions entry 4 and Pause
    // entry 5.
    QTest::newRow("live") << "live"
                          << QStringList{
                                 "Tarvex · In class",      "00:00", "-",         "Open Main Window",
                                 "Show Floating Captions", "Pause", "End Lesson"};
    QTest::newRow("paused") << "paused"
                            << QStringList{"Tarvex · Paused",
                                           "00:00",
                                           "Refresh Lesson Status",
                                           "-",
                                           "Open Main Window",
                                           "Show Floating Captions",
                                           "Resume",
                                           "End Lesson"};
    // Has the same rows as "paused", but neither Resume nor End Lesson can be chosen until the
    // pause is complete.
    QTest::newRow("pausing") << "pausing"
                             << QStringList{"Tarvex · Pausing",      "00:00",
                                            "Refresh Lesson Status", "-",
                                            "Open Main Window",      "Show Floating Captions",
                                            "Resume (off)",          "End Lesson (off)"};
    QTest::newRow("reconnecting") << "reconnecting"
                                  << QStringList{"Tarvex · Connection lost",
                                                 "00:00",
                                                 "Refresh Lesson Status",
                                                 "-",
                                                 "Open Main Window",
                                                 "Show Floating Captions",
                                                 "Resume",
                                                 "End Lesson"};
    QTest::newRow("ended") << "ended"
                           << QStringList{"Tarvex · Ended",   "-",
                                          "Open Main Window", "Show Floating Captions (off)",
                                          "Resume (off)",     "End Lesson (off)"};
}

void TrayMenuModelTest::entries()
{
    QFETCH(QString, situation);
    QFETCH(QStringList, head);
    TrayFixture fixture;
    QVERIFY(fixture.harness.reach(situation));
    // Compares the whole list, so an extra, missing or moved entry fails as well as a wrong text.
    QCOMPARE(fixture.lines(), head + tail);
}

void TrayMenuModelTest::waitCountsDownAndDisappears()
{
    TrayFixture fixture;
    QVERIFY(fixture.harness.reach(QStringLiteral("paused")));
    // Created once the lesson is paused, so signals from getting there are not counted.
    QSignalSpy changes(&fixture.model, &TrayMenuModel::changed);
    fixture.harness.coordinator->synchronizeControl(CaptionNotice::controlPlaneWaiting, 3,
                                                    std::nullopt);
    QVERIFY(changes.size() > 0);
    const QString notice =
        localized(InterfaceLanguage::english, message(CaptionNotice::controlPlaneWaiting));
    // The countdown and its notice go between the time and the refresh entry, which moves from
    // position 2 to 4.
    QCOMPARE(fixture.lines().mid(0, 5),
             (QStringList{"Tarvex · Paused", "00:00", "Check again in 3 s", notice,
                          "Refresh Lesson Status"}));
    QVERIFY(fixture.lines().contains(QStringLiteral("Resume (off)")));

    fixture.harness.advance(1);
    QCOMPARE(fixture.lines().at(2), QStringLiteral("Check again in 2 s"));
    // Emptied so that the next check proves a signal from the end of the wait, not from an earlier
    // tick.
    changes.clear();
    fixture.harness.advance(2);
    QVERIFY(changes.size() > 0);
    // 1 + 2 seconds use up the wait of 3: the countdown row goes and the notice stays. The lesson
    // time still reads 00:00, as it does not run during a pause.
    QCOMPARE(fixture.lines().mid(0, 4),
             (QStringList{"Tarvex · Paused", "00:00", notice, "Refresh Lesson Status"}));
}

void TrayMenuModelTest::lessonTimeTicksWithTheClock()
{
    TrayFixture fixture;
    QVERIFY(fixture.harness.reach(QStringLiteral("live")));
    QSignalSpy changes(&fixture.model, &TrayMenuModel::changed);
    fixture.harness.advance(65.5);
    QVERIFY(changes.size() > 0);
    // 65.5 seconds are 1 minute and 5.5 seconds; the fraction is dropped, not rounded up.
    QCOMPARE(fixture.lines().at(1), QStringLiteral("01:05"));
    // The minutes go on past the hour.
    fixture.harness.advance(3600);
    // 65.5 + 3600 = 3665.5 seconds, which is 61 whole minutes and 5 seconds.
    QCOMPARE(fixture.lines().at(1), QStringLiteral("61:05"));
}

// Triggers by role without looking at an entry's enabled flag, so the model itself has to refuse
// what does not apply.
void TrayMenuModelTest::actionsCheckTheirConditionsAgain()
{
    using Role = TrayMenuItem::Role;
    TrayFixture fixture;
    SessionCoordinator &session = *fixture.harness.coordinator;

    // With no lesson, the lesson's controls do nothing; the ways back always work.
    for (Role role : {Role::pauseResume, Role::endLesson, Role::captions, Role::refresh})
        fixture.model.trigger(role);
    QCOMPARE(session.phase(), SessionPhase::ready);
    QCOMPARE(fixture.overlay.isVisible(), false);
    for (Role role : {Role::openMainWindow, Role::settings, Role::quit})
        fixture.model.trigger(role);
    QCOMPARE(fixture.calls, (QStringList{"openMainWindow", "openSettings", "quit"}));

    QVERIFY(fixture.harness.reach(QStringLiteral("live")));
    fixture.model.trigger(Role::captions);
    QCOMPARE(fixture.overlay.isVisible(), true);
    QCOMPARE(fixture.lines().at(4), QStringLiteral("Hide Captions"));

    // One role serves both ways: it pauses a live lesson and, triggered again below, resumes the
    // paused one.
    fixture.model.trigger(Role::pauseResume);
    fixture.harness.run();
    QCOMPARE(session.phase(), SessionPhase::paused);
    fixture.model.trigger(Role::pauseResume);
    fixture.harness.run();
    QCOMPARE(session.phase(), SessionPhase::live);

    // Ending hides the panel before the lesson ends.
    QList<SessionPhase> phasesWhenHidden;
    // Connected after the captions were shown, so only the change made by ending the lesson is
    // recorded, with the phase at that moment.
    connect(&fixture.overlay, &CaptionOverlayController::isVisibleChanged, this,
            [&] { phasesWhenHidden.append(session.phase()); });
    fixture.model.trigger(Role::endLesson);
    // Read before run(): the trigger itself hides the panel, exactly once, while the lesson is
    // still live.
    QCOMPARE(phasesWhenHidden, QList<SessionPhase>{SessionPhase::live});
    fixture.harness.run();
    QCOMPARE(session.phase(), SessionPhase::ended);
    // Ending a lesson that has ended changes nothing.
    fixture.model.trigger(Role::endLesson);
    QCOMPARE(session.phase(), SessionPhase::ended);
}

void TrayMenuModelTest::followsTheInterfaceLanguage()
{
    TrayFixture fixture;
    QSignalSpy changes(&fixture.model, &TrayMenuModel::changed);
    fixture.preferences.setInterfaceLanguage(InterfaceLanguage::simplifiedChinese);
    // One language change gives one signal, although every text changes.
    QCOMPARE(changes.size(), 1);
    // "(off)", "-" and "updates" are written by lines() and so stay untranslated.
    QCOMPARE(fixture.lines(),
             (QStringList{"Tarvex · 就绪", "-", "打开主窗口", "显示悬浮字幕 (off)", "恢复 (off)",
                          "结束课堂 (off)", "-", "设置…", "updates", "-", "退出 Tarvex"}));
}

void TrayMenuModelTest::trayMenuShowsTheModel()
{
    TrayFixture fixture;
    // Declared before the tray, which is given its address, so it outlives the tray.
    QAction updateEntry(QStringLiteral("Check for Updates…"));
    TrayMenu tray(fixture.model, &updateEntry, QIcon());
    const auto menuLines = [&] {
        QStringList lines;
        for (const QAction *action : tray.menu().actions())
            lines.append(action->isSeparator()
                             ? QStringLiteral("-")
                             : action->text() + (action->isEnabled() ? "" : " (off)"));
        return lines;
    };
    // The status rows are disabled entries: text that cannot be chosen.
    const auto expectedLines = [&] {
        QStringList lines;
        for (const TrayMenuItem &item : fixture.model.items())
            lines.append(item.role == TrayMenuItem::Role::separator ? QStringLiteral("-")
                         : item.role == TrayMenuItem::Role::updates
                             ? updateEntry.text()
                             : item.text + (item.enabled ? "" : " (off)"));
        return lines;
    };
    QCOMPARE(menuLines(), expectedLines());
    // A fixed text beside the comparison of two computed lists, which would also pass if both were
    // empty.
    QCOMPARE(menuLines().constFirst(), QStringLiteral("Tarvex · Ready (off)"));

    // A lesson that starts adds its time; the time then ticks in the same entry.
    QVERIFY(fixture.harness.reach(QStringLiteral("live")));
    // Taken after the lesson is live, since entry 1 was the separator before.
    QAction *time = tray.menu().actions().at(1);
    QCOMPARE(time->text(), QStringLiteral("00:00"));
    fixture.harness.advance(2);
    // The same QAction object must still be there: a tick changes its text and does not rebuild
    // the menu.
    QCOMPARE(tray.menu().actions().at(1), time);
    QCOMPARE(time->text(), QStringLiteral("00:02"));
    QCOMPARE(menuLines(), expectedLines());
    QCOMPARE(time->isEnabled(), false);

    // Its entries run the model's actions.
    tray.menu().actions().at(5)->trigger();
    // Entry 5 is Pause in the live layout; the phase is read once the session has carried out the
    // request.
    fixture.harness.run();
    QCOMPARE(fixture.harness.coordinator->phase(), SessionPhase::paused);
}

QTEST_MAIN(TrayMenuModelTest)
#include "tst_tray_menu_model.moc"
