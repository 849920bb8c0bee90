// ctest-labels: x11
#include "SettingsFixture.h"
#include "views/QmlWarnings.h"
#include "views/ScreenVariants.h"
#include "views/ScreenWindow.h"

#include "updates/BuildInformation.h"
#include "updates/UpdateController.h"
#include "views/settings/SettingsViews.h"
#include "views/updates/UpdateViews.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace tarvex;

// Drives the QML settings screen in a real window, over a SettingsFixture whose audio devices and
// capture back ends are fakes, and both saves pictures and checks the item tree. A test builds the
// SettingsFixture first, sets preferences on it, then hands it to a ScreenFixture, which only
// borrows it; that declaration order also makes the screen go before the model it shows. Changes
// enter through preferences, the model, or key and mouse events, and results are read back from
// items found by object name or from the preferences. Work queued on the main executor needs a
// drain before the outcome is read.
Q_DECLARE_METATYPE(tarvex::InterfaceLanguage)
Q_DECLARE_METATYPE(tarvex::AppAppearance)

namespace {

// A build from source: it never updates itself, so the section shows what such a build says.
BuildInformation sourceBuild()
{
    BuildInformation build;
    build.updatesEnabled = false;
    // Both version strings are literals, so the screen's version data does not vary with the build
    // under test.
    build.displayVersion = QStringLiteral("1.2");
    build.version = QStringLiteral("1.2.0");
    return build;
}

// The settings screen of the fixture's model on a real window.
struct ScreenFixture : ScreenWindow
{
    // Keeps a reference to `settings` and passes its preferences to the base, so the
    // SettingsFixture must be declared before this object and outlive it.
    explicit ScreenFixture(SettingsFixture &settings)
        : ScreenWindow(settings.preferences), settings(settings)
    {
        // Safe to use here although `updates` is declared further down: members are constructed
        // before the constructor body runs.
        updates.start();
        // Both installs belong in the constructor so that they have run before any caller can
        // reach open() and load the screen.
        UpdateViews::install(engine);
        SettingsViews::install(engine);
    }
    // The screen goes before the update controller it shows.
    ~ScreenFixture() { root.reset(); }

    bool open(int width, int height = 1000)
    {
        // The two objects go to the QML as plain QObject pointers under the names `model` and
        // `updates`. They stay owned by the fixtures, so they must live as long as the loaded
        // root.
        return ScreenWindow::open(QStringLiteral("views/settings/SettingsScreenshot.qml"),
                                  {{"model", QVariant::fromValue<QObject *>(settings.model.get())},
                                   {"updates", QVariant::fromValue<QObject *>(&updates)}},
                                  [width, height](QQuickWindow &window) {
                                      window.setPosition(0, 0);
                                      window.resize(width, height);
                                  });
    }

    // The item that leavingTheScreenStopsTheTest() hides and shows again to act out navigation.
    QQuickItem *view() const { return shown(content(), "settingsView"); }

    // Scrolls the settings column so that `item` shows a little below its top.
    void scrollTo(QQuickItem *item)
    {
        QQuickItem *column = shown(content(), "settingsColumn");
        auto *inside = column->property("contentItem").value<QQuickItem *>();
        // Measuring against the content item instead of the window gives a position that does not
        // depend on how far the column is already scrolled.
        const double top = item->mapToItem(inside, QPointF()).y() - 120;
        const double end = column->property("contentHeight").toDouble() - column->height();
        // With content 2000 high in a column of 1000, `end` is 1000: an item at 900 scrolls to
        // 780, one at 50 gives -70 and stops at 0, one at 1500 gives 1380 and stops at 1000. The
        // inner max matters when the content is shorter than the column: `end` is then negative,
        // and std::clamp is undefined if its upper bound is below its lower one.
        column->setProperty("contentY", std::clamp(top, 0.0, std::max(0.0, end)));
    }

    // Scrolls the settings column so that its end shows.
    void scrollToEnd()
    {
        QQuickItem *column = shown(content(), "settingsColumn");
        const double end = column->property("contentHeight").toDouble() - column->height();
        // Content shorter than the column makes `end` negative; the max keeps the column at its
        // top instead of scrolling it past the start.
        column->setProperty("contentY", std::max(0.0, end));
    }

    SettingsFixture &settings;
    // Separate from the store behind the preferences, and declared before `updates` so that it
    // exists when the controller is built and is destroyed after it.
    MemoryDefaultsStore updateStore;
    // The engine factory returns null, so no update engine is ever made. As a member of the
    // derived struct this would be destroyed before the base's `root`, which is why the destructor
    // resets `root` by hand.
    UpdateController updates{
        sourceBuild(),
        [](UpdateUserDriver &, UpdaterDelegate &) { return std::unique_ptr<UpdateEngine>(); },
        updateStore};
};

} // namespace

// Pictures of the settings screen, wide and narrow, in English and Chinese, light and dark, with
// the input test idle, running and refused, and during a lesson; and checks of what a picture
// cannot be trusted to show: the layout chosen at 880 and 879 points, the row-label widths, the
// choice groups' keyboard stepping and accessible names, and the test stopping when the screen
// is left.
class SettingsScreenshotsTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test function, so it is in effect before any screen
    // loads.
    void initTestCase() { failOnQmlWarnings(); }
    void pictures_data();
    void pictures();
    void layoutChangesAt880();
    void languageRelabelsAtOnce();
    void choiceGroupSteppingAndNames();
    void choiceGroupWithoutASelection();
    void leavingTheScreenStopsTheTest();
    void longDeviceNameIsElided_data();
    void longDeviceNameIsElided();
    void openLists_data();
    void openLists();
};

// The values streamed into a row must follow the order of the columns, and the column names must
// match the QFETCH calls in pictures(). Row names end up in the picture file names, so they have
// to stay unique.
void SettingsScreenshotsTest::pictures_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("width");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<AppAppearance>("appearance");
    const auto en = InterfaceLanguage::english;
    const auto zh = InterfaceLanguage::simplifiedChinese;
    const auto light = AppAppearance::light;
    const auto dark = AppAppearance::dark;
    // One width on each side of the 880 layout boundary; with two languages and two appearances
    // this gives eight idle rows.
    for (int width : {1100, 720}) {
        const char *layout = width == 1100 ? "wide" : "narrow";
        QTest::addRow("%s-en-light", layout) << "idle" << width << en << light;
        QTest::addRow("%s-en-dark", layout) << "idle" << width << en << dark;
        QTest::addRow("%s-zh-light", layout) << "idle" << width << zh << light;
        QTest::addRow("%s-zh-dark", layout) << "idle" << width << zh << dark;
    }
    // The state strings are compared literally in pictures(). One that it does not know falls into
    // its last branch and is checked as if the screen were idle.
    QTest::newRow("wide-en-light-test-running") << "running" << 1100 << en << light;
    QTest::newRow("narrow-zh-dark-test-running") << "running" << 720 << zh << dark;
    QTest::newRow("wide-zh-light-permission-failure") << "permission" << 1100 << zh << light;
    QTest::newRow("narrow-en-dark-permission-failure") << "permission" << 720 << en << dark;
    QTest::newRow("wide-en-light-lesson-running") << "lesson" << 1100 << en << light;
    QTest::newRow("wide-en-dark-system-audio") << "system audio" << 1100 << en << dark;
}

// Puts the screen into the row's state, checks what belongs to that state, then runs the checks
// shared by every row and saves two pictures. The pictures come last so that they are taken only
// of a screen that passed.
void SettingsScreenshotsTest::pictures()
{
    QFETCH(QString, state);
    QFETCH(int, width);
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    const QString name = "settings-" + QString::fromLatin1(QTest::currentDataTag());
    const bool english = language == InterfaceLanguage::english;

    SettingsFixture settings;
    // Language and appearance are set before the screen exists, so it opens with them and no
    // switch is in progress when the picture is taken.
    settings.preferences.setInterfaceLanguage(language);
    settings.preferences.setAppearance(appearance);
    ScreenFixture screen(settings);
    QVERIFY(screen.open(width));
    QQuickItem *root = screen.content();

    if (state == u"running") {
        // startTest() also drains the executor, so the fake back end is ready to take frames when
        // feed() pushes them. Each feed() first moves the manual clock by 0.11, without which the
        // meter would not publish a new level.
        settings.startTest();
        // A steady tone at an RMS level of 0.1: the meter stands at two thirds.
        for (int i = 0; i < 3; ++i)
            settings.feed(0.1f);
        QVERIFY(settings.audio->heardSound());
        // An RMS level of 0.1 is 20·log10(0.1) = -20 dB. On a scale from -60 to 0 dB that is
        // 40/60, or two thirds; the tolerance absorbs rounding.
        QVERIFY(std::abs(settings.model->meterLevel() - 2.0 / 3) < 0.01);
        QCOMPARE(shown(root, "meter")->property("value").toDouble(), settings.model->meterLevel());
        QCOMPARE(textOf(root, "testButton"), english ? "Stop Test" : "停止测试");
        // The model hands out this message in Chinese whatever the interface language, so the
        // expected text is the same Chinese string passed through localized().
        QCOMPARE(textOf(root, "testStatus"),
                 localized(language, QStringLiteral("已检测到声音。输入测试仅在本机处理音频。")));
        QVERIFY(!shown(root, "recheckLink")->isEnabled());
    } else if (state == u"permission") {
        // The script has to be in place before startTest(), because that is when the back end is
        // made and asks for the permission that must fail.
        settings.captures.script = [](FakeAudioCapture &capture, int) {
            capture.permission.failNext(AudioInputFailure(AudioInputFailure::microphonePermission));
        };
        settings.startTest();
        QCOMPARE(settings.audio->failure(),
                 std::optional<AudioInputFailure>(AudioInputFailure::microphonePermission));
        QVERIFY(settings.model->offersSystemSettings());
        QVERIFY(shown(root, "systemSettingsLink"));
        QCOMPARE(textOf(root, "testStatus"),
                 localized(language,
                           AudioInputFailure(AudioInputFailure::microphonePermission).message()));
    } else if (state == u"lesson") {
        // The fixture's `lessonActive` stays false here, so the lock is seen to follow from the
        // session's phase alone. setPhase() emits its signal directly, so no drain is needed.
        settings.session.setPhase(SessionPhase::live);
        QVERIFY(shown(root, "lockNotice"));
        QVERIFY(!shown(root, "lessonControls")->isEnabled());
    } else if (state == u"system audio") {
        // Index 1 is the system audio input. The microphone picker disappears with it, while the
        // input test stays available.
        settings.model->chooseInput(1);
        drainMainExecutor();
        QVERIFY(!shown(root, "microphonePicker"));
        QVERIFY(shown(root, "testButton")->isEnabled());
    } else {
        // The idle state also proves the negative: the notice and link that other states look for
        // are absent when nothing calls for them.
        QVERIFY(!shown(root, "lockNotice"));
        QVERIFY(!shown(root, "systemSettingsLink"));
        QVERIFY(shown(root, "lessonControls")->isEnabled());
        QVERIFY(shown(root, "microphonePicker"));
    }

    QCOMPARE(textOf(root, "pageTitle"), english ? "Settings" : "设置");
    // shown() gives null for an item that is not on show, so comparing its result with the width
    // condition checks presence and absence in one line. At 1100 the preview column must be there
    // and the compact preview not; at 720 it is the reverse.
    QCOMPARE(shown(root, "wideLayout") != nullptr, width >= 880);
    QCOMPARE(shown(root, "previewColumn") != nullptr, width >= 880);
    QCOMPARE(shown(root, "compactPreview") != nullptr, width < 880);
    // The label column has a fixed width per language, wider for English than for Chinese.
    QCOMPARE(shown(root, "rowLabel")->width(), english ? 136.0 : 112.0);
    QVERIFY(shown(root, "updateSection"));
    QVERIFY(screen.save(name));
    // The column can be longer than the window, so a second picture, with "-end" added to its
    // name, covers the part below the first.
    screen.scrollToEnd();
    QVERIFY(screen.save(name + "-end"));
}

void SettingsScreenshotsTest::longDeviceNameIsElided_data()
{
    // The rows must supply the `language` and `appearance` columns that the test fetches.
    addEveryLanguageAndAppearance();
}

// The default input has a name longer than the picker: it ends in an ellipsis before the arrow.
void SettingsScreenshotsTest::longDeviceNameIsElided()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    const AudioInputDevice interface {
        "long-uid", "Tarvex_Test_Microphone_Of_A_Multichannel_USB_Audio_Interface_Analog_Stereo"
    };
    // The long-named device is passed as the default input too, so the picker shows it without any
    // choice being made.
    SettingsFixture settings({interface, headsetMicrophone}, interface.uid);
    settings.preferences.setInterfaceLanguage(language);
    settings.preferences.setAppearance(appearance);
    ScreenFixture screen(settings);
    QVERIFY(screen.open(1100));
    QQuickItem *picker = shown(screen.content(), "microphonePicker");
    QVERIFY(picker);
    auto *text = picker->property("contentItem").value<QQuickItem *>();
    QVERIFY(text);
    // `truncated` is true when the text item had to elide. Its `text` property still holds the
    // whole string, which is why the full device name can be looked for in the next check.
    QVERIFY(text->property("truncated").toBool());
    QVERIFY(text->property("text").toString().contains(interface.name));
    // The text ends before the arrow.
    auto *arrow = picker->property("indicator").value<QQuickItem *>();
    QVERIFY(arrow);
    // Both items are children of the picker, so their x values share one coordinate system and can
    // be compared directly.
    QVERIFY(text->x() + text->width() <= arrow->x());
    QVERIFY(
        screen.save("settings-long-device-name-" + QString::fromLatin1(QTest::currentDataTag())));
}

void SettingsScreenshotsTest::openLists_data()
{
    QTest::addColumn<QString>("picker");
    QTest::addColumn<int>("width");
    QTest::addColumn<InterfaceLanguage>("language");
    // Four pickers in two languages make eight wide rows; the narrow layout is sampled with a
    // single picker below.
    for (const char *picker :
         {"languagePicker", "microphonePicker", "sourceLanguagePicker", "targetLanguagePicker"}) {
        QTest::addRow("%s-wide-en", picker) << picker << 1100 << InterfaceLanguage::english;
        QTest::addRow("%s-wide-zh", picker)
            << picker << 1100 << InterfaceLanguage::simplifiedChinese;
    }
    QTest::newRow("sourceLanguagePicker-narrow-zh")
        << "sourceLanguagePicker" << 720 << InterfaceLanguage::simplifiedChinese;
}

// Each picker with its list open: every entry takes a press wherever it is drawn, up to its
// right edge. (The records screen's tests keep pictures of the same lists open; a picture taken
// here leaves the software renderer's textures of the list behind.)
void SettingsScreenshotsTest::openLists()
{
    QFETCH(QString, picker);
    QFETCH(int, width);
    QFETCH(InterfaceLanguage, language);
    SettingsFixture settings;
    settings.preferences.setInterfaceLanguage(language);
    ScreenFixture screen(settings);
    QVERIFY(screen.open(width));
    QQuickItem *control = shown(screen.content(), picker);
    QVERIFY(control);
    // A picker far down the column may lie outside the window, so it is brought into view before
    // its list opens.
    screen.scrollTo(control);
    // A popup is a QObject but not a QQuickItem, so it is fetched as the former and driven through
    // its properties and methods.
    auto *popup = control->property("popup").value<QObject *>();
    QVERIFY(popup);
    QMetaObject::invokeMethod(popup, "open");
    // `opened` turns true only once the opening transition is over, so the reachability check does
    // not press entries that are still moving.
    QTRY_VERIFY(popup->property("opened").toBool());
    QVERIFY(everyControlReachable(*screen.window));
    QMetaObject::invokeMethod(popup, "close");
    // Closing may run a transition as well; waiting for it keeps the list from being torn down
    // halfway along with the fixtures.
    QTRY_VERIFY(!popup->property("visible").toBool());
}

void SettingsScreenshotsTest::layoutChangesAt880()
{
    SettingsFixture settings;
    // A value other than the default, so that the later check can tell a kept setting from a reset
    // one.
    settings.preferences.setCaptionDisplay(CaptionDisplay::source);
    ScreenFixture screen(settings);
    QVERIFY(screen.open(880));
    QQuickItem *root = screen.content();
    QVERIFY(shown(root, "wideLayout"));
    QVERIFY(shown(root, "preview"));
    QCOMPARE(shown(root, "previewColumn")->width(), 340.0);
    QCOMPARE(shown(root, "pageTitle")->x(), 0.0);
    // The title sits at 0 inside its parent, so the page margin is the parent's x: 48 when wide,
    // 24 when narrow.
    QCOMPARE(shown(root, "pageTitle")->parentItem()->x(), 48.0);
    // Only the English sample shows in the previews.
    QVERIFY(shown(root, "sourceSample"));
    QVERIFY(!shown(root, "translationSample"));

    // One point less is enough to cross the boundary. The resize reaches the QML through the event
    // loop, hence the retrying check that follows.
    screen.window->resize(879, 1000);
    QTRY_VERIFY(shown(root, "narrowLayout"));
    QVERIFY(!shown(root, "previewColumn"));
    QVERIFY(!shown(root, "preview"));
    QCOMPARE(shown(root, "pageTitle")->parentItem()->x(), 24.0);
    // The compact preview follows the reading settings and comes before the interface settings.
    QQuickItem *reading = shown(root, "readingSettings");
    QQuickItem *compact = shown(root, "compactPreview");
    QQuickItem *appearance = shown(root, "appearanceSettings");
    QVERIFY(reading && compact && appearance);
    // Positions are mapped to the common root because the sections need not share a parent.
    const double compactY = compact->mapToItem(root, QPointF()).y();
    // The extra 1 allows for rounding where the sections meet: with the reading settings at 200
    // and 300 high, the compact preview must start below 499.
    QVERIFY(compactY > reading->mapToItem(root, QPointF()).y() + reading->height() - 1);
    QVERIFY(compactY < appearance->mapToItem(root, QPointF()).y());
    // No setting is lost with the layout.
    QCOMPARE(settings.preferences.captionDisplay(), CaptionDisplay::source);
    // Changed while the narrow layout is up, so this shows that the compact preview follows the
    // preference too.
    settings.preferences.setCaptionDisplay(CaptionDisplay::translation);
    QTRY_VERIFY(!shown(root, "sourceSample"));
    QVERIFY(shown(root, "translationSample"));
}

void SettingsScreenshotsTest::languageRelabelsAtOnce()
{
    SettingsFixture settings;
    settings.preferences.setInterfaceLanguage(InterfaceLanguage::english);
    ScreenFixture screen(settings);
    QVERIFY(screen.open(1100));
    QQuickItem *root = screen.content();
    QCOMPARE(textOf(root, "pageTitle"), QStringLiteral("Settings"));
    QCOMPARE(shown(root, "rowLabel")->width(), 136.0);
    QQuickItem *picker = shown(root, "languagePicker");
    // Each language is listed under its own name, so the list must read the same after the switch.
    const QStringList names{"English", "简体中文"};
    QCOMPARE(picker->property("model").toStringList(), names);
    QCOMPARE(picker->property("currentIndex").toInt(), 0);

    // Emits the picker's own signal with index 1, as a user's choice would. The call is direct on
    // this thread, so the preference and labels are checked without waiting; that is what "at
    // once" means here.
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 1));
    QCOMPARE(settings.preferences.interfaceLanguage(), InterfaceLanguage::simplifiedChinese);
    QCOMPARE(textOf(root, "pageTitle"), QStringLiteral("设置"));
    QCOMPARE(shown(root, "rowLabel")->width(), 112.0);
    QCOMPARE(shown(root, "languagePicker")->property("model").toStringList(), names);
    QCOMPARE(textOf(shown(root, "sourceFontRow"), "valueText"), QStringLiteral("22 pt"));
}

void SettingsScreenshotsTest::choiceGroupSteppingAndNames()
{
    SettingsFixture settings;
    settings.preferences.setInterfaceLanguage(InterfaceLanguage::english);
    ScreenFixture screen(settings);
    QVERIFY(screen.open(1100));
    // Key events and active focus need an active window, so the test waits for activation before
    // touching the choices.
    screen.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(screen.window));
    QQuickItem *group = shown(screen.content(), "displayChoice");
    QVERIFY(group);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(group);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Show"));
    QCOMPARE(accessible->role(), QAccessible::Grouping);

    // Looked up again on each call, by the names choice0 to choice2 inside this group only.
    auto choice = [&](int index) { return shown(group, "choice" + QString::number(index)); };
    auto selectedNames = [&] {
        QStringList names;
        for (int index = 0; index < 3; ++index) {
            QAccessibleInterface *button = QAccessible::queryAccessibleInterface(choice(index));
            // Selection is read from the accessibility state, so these checks cover what a screen
            // reader is told and not just the stored preference.
            if (button->state().selected)
                names.append(button->text(QAccessible::Name));
        }
        return names;
    };
    QCOMPARE(selectedNames(), QStringList{"Both"});

    choice(0)->forceActiveFocus();
    // An arrow key moves the focus and chooses in one step: from index 0 to 1, which is the source
    // text.
    QTest::keyClick(screen.window, Qt::Key_Right);
    QCOMPARE(settings.preferences.captionDisplay(), CaptionDisplay::source);
    QVERIFY(choice(1)->hasActiveFocus());
    QCOMPARE(selectedNames(), QStringList{"Original"});
    // The first press goes from index 1 to 2; the second has nowhere to go, and stepping does not
    // wrap round to the start.
    QTest::keyClick(screen.window, Qt::Key_Right);
    QTest::keyClick(screen.window, Qt::Key_Right);
    // The last choice stays chosen, with the focus on it.
    QCOMPARE(settings.preferences.captionDisplay(), CaptionDisplay::translation);
    QVERIFY(choice(2)->hasActiveFocus());
    // Up and Down cancel out, so the choice ends where it began.
    QTest::keyClick(screen.window, Qt::Key_Up);
    QTest::keyClick(screen.window, Qt::Key_Down);
    QCOMPARE(settings.preferences.captionDisplay(), CaptionDisplay::translation);
    // One press more than needed: 2, 1, 0 and then still 0, so the first end does not wrap either.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(screen.window, Qt::Key_Left);
    QCOMPARE(settings.preferences.captionDisplay(), CaptionDisplay::bilingual);
    QVERIFY(choice(0)->hasActiveFocus());
    // Space presses the focused choice, as any button.
    choice(2)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(screen.window, Qt::Key_Space);
    QCOMPARE(settings.preferences.captionDisplay(), CaptionDisplay::translation);

    // A click on a choice chooses it; the appearance group re-themes at once.
    QQuickItem *dark = shown(shown(screen.content(), "appearanceChoice"), "choice2");
    // The two groups reuse the same choice names, so the button is searched for within the
    // appearance group. Its centre is mapped to scene coordinates because mouseClick expects a
    // position in the window.
    QTest::mouseClick(screen.window, Qt::LeftButton, {},
                      dark->mapToScene(QPointF(dark->width() / 2, dark->height() / 2)).toPoint());
    QCOMPARE(settings.preferences.appearance(), AppAppearance::dark);
    QVERIFY(screen.design.dark());
}

void SettingsScreenshotsTest::choiceGroupWithoutASelection()
{
    SettingsFixture settings;
    ScreenFixture screen(settings);
    // The settings screen itself is never opened here; ScreenFixture only lends its engine, with
    // the views already installed. The probe is read from the source tree, so TARVEX_SOURCE_DIR
    // must be set.
    QQmlComponent component(&screen.engine,
                            QUrl::fromLocalFile(qEnvironmentVariable("TARVEX_SOURCE_DIR") +
                                                "/tests/views/settings/ChoiceGroupProbe.qml"));
    // Declared after `screen`, so the probe is destroyed before the engine that created it.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    window->show();
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QQuickItem *group = shown(window->contentItem(), "group");

    // A value that none of the choices has, which leaves the group with nothing selected.
    root->setProperty("value", "z");
    shown(group, "choice1")->forceActiveFocus();
    // With no selection there is nothing to step from, so neither arrow may change the value, even
    // with the focus on the middle choice.
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Left);
    QCOMPARE(root->property("value").toString(), QStringLiteral("z"));
    for (int index = 0; index < 3; ++index) {
        QAccessibleInterface *button =
            QAccessible::queryAccessibleInterface(shown(group, "choice" + QString::number(index)));
        QVERIFY(!button->state().selected);
    }
    // The capsule is the hit area: a click in a corner outside it chooses nothing, and takes
    // no focus.
    QQuickItem *gamma = shown(group, "choice2");
    // The point (1, 1) is inside the item's bounding rectangle but outside its rounded corner.
    QTest::mouseClick(window, Qt::LeftButton, {}, gamma->mapToScene(QPointF(1, 1)).toPoint());
    QCOMPARE(root->property("value").toString(), QStringLiteral("z"));
    QTest::mouseClick(
        window, Qt::LeftButton, {},
        gamma->mapToScene(QPointF(gamma->width() / 2, gamma->height() / 2)).toPoint());
    QCOMPARE(root->property("value").toString(), QStringLiteral("c"));
    // A mouse click chooses without moving the focus, unlike the arrow keys.
    QVERIFY(!gamma->hasActiveFocus());
}

void SettingsScreenshotsTest::leavingTheScreenStopsTheTest()
{
    SettingsFixture settings;
    // Counted before the screen exists, so the rise after open() is due to the screen being shown.
    const int refreshes = settings.catalog.refreshes();
    ScreenFixture screen(settings);
    QVERIFY(screen.open(1100));
    QVERIFY(settings.catalog.refreshes() > refreshes);
    settings.startTest();
    QCOMPARE(settings.audio->phase(), AudioTestPhase::running);
    // Another destination takes the window: the screen is hidden, and the test stops.
    QQuickItem *view = screen.view();
    view->setVisible(false);
    // The stop runs through the main executor, so the phase reads idle only after the drain.
    drainMainExecutor();
    QCOMPARE(settings.audio->phase(), AudioTestPhase::idle);
    // Coming back reads the devices again.
    const int before = settings.catalog.refreshes();
    // The devices are read as the item becomes visible, so the count is compared without a drain.
    view->setVisible(true);
    QVERIFY(settings.catalog.refreshes() > before);
}

// The tests need windows, so they run under a GUI application object, unlike the guiless main of
// the sound server test.
QTEST_MAIN(SettingsScreenshotsTest)
#include "tst_settings_screenshots.moc"
