// ctest-labels: x11 dbus
#include "ShellFixture.h"

#include "app/MainWindowController.h"
#include "app/MainWindowScene.h"
#include "app/TarvexAppDelegate.h"
#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "views/FakePortal.h"
#include "views/QmlWarnings.h"
#include "views/ScreenVariants.h"
#include "views/Screenshots.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

using namespace tarvex;

Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(AppAppearance)

namespace {

QQuickItem *find(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        if (item->objectName() == name)
            return item;
        queue.append(item->childItems());
    }
    return nullptr;
}

QQuickItem *find(QQuickWindow &window, const QString &name)
{
    return find(window.contentItem(), name);
}

// Whether `control` shows its keyboard-focus mark.
bool showsFocusMark(QQuickItem *control)
{
    QQuickItem *ring = control ? find(control, QStringLiteral("focusRing")) : nullptr;
    return ring && ring->isVisible() && ring->width() > control->width();
}

// Gives `control` the keyboard focus as the Tab key does.
void tabTo(QQuickItem *control)
{
    QMetaObject::invokeMethod(control, "forceActiveFocus",
                              Q_ARG(Qt::FocusReason, Qt::TabFocusReason));
}

// The pictures wait for bindings and the scene graph to settle.
bool save(QQuickWindow &window, const QString &name)
{
    QTest::qWait(50);
    return window.grabWindow().save(screenshotDir() + u'/' + name + ".png");
}

struct WindowFixture
{
    explicit WindowFixture(
        QDBusConnection sessionBus = QDBusConnection(QStringLiteral("tarvex-no-bus")))
        : shell(std::move(sessionBus)), scene(*shell.state, &delegate)
    {
        delegate.setState(shell.state.get());
    }

    bool open()
    {
        window = scene.window();
        if (!window)
            return false;
        window->setPosition(20, 20);
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }

    ShellFixture shell;
    TarvexAppDelegate delegate{shell.state->clock()};
    MainWindowScene scene;
    QQuickWindow *window = nullptr;
};

} // namespace

// The main window on a real display: each destination over the lesson layer, in both languages
// and appearances, the update sheet over everything; the pictures are for review, the checks
// for what a picture cannot be trusted to show.
class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void destinations_data();
    void destinations();
    void startScreenFocusAndSizes_data();
    void startScreenFocusAndSizes();
    void updateSheetCoversEverything();
    void quitAlertAsksDuringALesson_data();
    void quitAlertAsksDuringALesson();
    void followsTheDesktopPortal();
};

void MainWindowTest::initTestCase()
{
    failOnQmlWarnings();
}

void MainWindowTest::destinations_data()
{
    addEveryLanguageAndAppearance();
}

void MainWindowTest::destinations()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    WindowFixture fixture;
    fixture.shell.preferences.setInterfaceLanguage(language);
    fixture.shell.preferences.setAppearance(appearance);
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    QCOMPARE(window.size(), QSize(1180, 780));
    QCOMPARE(window.minimumSize(), QSize(920, 620));

    QQuickItem *lessonLayer = find(window, QStringLiteral("lessonLayer"));
    QQuickItem *destinationLayer = find(window, QStringLiteral("destinationLayer"));
    QQuickItem *accountButton = find(window, QStringLiteral("accountButton"));
    QVERIFY(lessonLayer && destinationLayer && accountButton);
    // The lesson layer is made once and stays under every screen.
    QQuickItem *startScreen = find(window, QStringLiteral("startScreen"));
    QVERIFY(startScreen);

    AppState &state = *fixture.shell.state;
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    for (const std::optional<Destination> destination :
         {std::optional(Destination::classroom), std::optional(Destination::records),
          std::optional(Destination::settings), std::optional(Destination::account),
          std::optional<Destination>()}) {
        state.setDestination(destination);
        const QString name =
            destination ? QString::fromLatin1(storedName(*destination)) : QStringLiteral("none");
        const bool lessonShown = !destination || *destination == Destination::classroom;
        QCOMPARE(lessonLayer->opacity(), lessonShown ? 1.0 : 0.0);
        QCOMPARE(lessonLayer->isEnabled(), lessonShown);
        QCOMPARE(destinationLayer->childItems().isEmpty(), lessonShown);
        QCOMPARE(find(window, QStringLiteral("startScreen")), startScreen);
        for (const QString row : {"classroom", "records", "settings"})
            QCOMPARE(find(window, "row-" + row)->property("selected").toBool(), row == name);
        QCOMPARE(accountButton->property("selected").toBool(), name == QLatin1String("account"));
        QVERIFY(save(window, "main-window-" + name + '-' + tag));
    }
    // Signed out, and no service to reach: the button says so in the interface language.
    MainWindowController &controller = fixture.scene.controller();
    QCOMPARE(find(window, QStringLiteral("accountName"))->property("text").toString(),
             controller.accountName());
    QVERIFY(!controller.accountName().isEmpty());
    QVERIFY(controller.accountAccessibleName().contains(controller.accountLabel()));
}

void MainWindowTest::startScreenFocusAndSizes_data()
{
    destinations_data();
}

// The start screen at the default and the smallest window size, the keyboard-focus marks of a
// sidebar entry (also after Space opened its screen) and of the start button, and "Change
// Settings" opening the settings at the lesson defaults.
void MainWindowTest::startScreenFocusAndSizes()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    WindowFixture fixture;
    fixture.shell.preferences.setInterfaceLanguage(language);
    fixture.shell.preferences.setAppearance(appearance);
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    AppState &state = *fixture.shell.state;
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    state.setDestination(Destination::classroom);
    QVERIFY(save(window, "main-window-start-default-" + tag));

    // Tab onto a sidebar entry, then Space: its screen opens and the entry keeps its mark.
    QQuickItem *records = find(window, QStringLiteral("row-records"));
    QVERIFY(records);
    tabTo(records);
    QTRY_VERIFY(records->hasActiveFocus());
    QVERIFY(showsFocusMark(records));
    QVERIFY(!showsFocusMark(find(window, QStringLiteral("row-classroom"))));
    QTest::keyClick(&window, Qt::Key_Space);
    QTRY_COMPARE(state.destination(), std::optional(Destination::records));
    QVERIFY(showsFocusMark(records));
    QVERIFY(save(window, "main-window-focus-sidebar-" + tag));

    // Signed out, the start button is disabled; "Change Settings" is the start screen's first
    // control.
    state.setDestination(Destination::classroom);
    QQuickItem *change = find(window, QStringLiteral("settingsButton"));
    QVERIFY(change);
    tabTo(change);
    QTRY_VERIFY(change->hasActiveFocus());
    QVERIFY(showsFocusMark(change));
    QVERIFY(!showsFocusMark(records));
    QVERIFY(save(window, "main-window-focus-start-screen-" + tag));
    QQuickItem *start = find(window, QStringLiteral("startButton"));
    QVERIFY(start);

    // The smallest window: what is below the fold shows a scroll bar.
    window.resize(window.minimumSize());
    QTRY_COMPARE(window.size(), window.minimumSize());
    QQuickItem *scrollBar = find(window, QStringLiteral("startScrollBar"));
    QVERIFY(scrollBar);
    const auto belowTheFold = [&] {
        return start->mapToScene(QPointF(0, start->height())).y() > window.height();
    };
    QTRY_COMPARE(scrollBar->isVisible(), belowTheFold());
    QVERIFY(save(window, "main-window-start-smallest-" + tag));

    // "Change Settings" opens the settings at the lesson defaults.
    QMetaObject::invokeMethod(change, "clicked");
    QTRY_COMPARE(state.destination(), std::optional(Destination::settings));
    QQuickItem *column = nullptr;
    QTRY_VERIFY((column = find(window, QStringLiteral("settingsColumn"))));
    QQuickItem *lesson = nullptr;
    QTRY_VERIFY((lesson = find(column, QStringLiteral("lessonControls"))));
    QTRY_VERIFY(column->property("contentY").toDouble() > 0);
    const double lessonTop = lesson->mapToItem(column, QPointF(0, 0)).y();
    QVERIFY2(lessonTop >= 0 && lessonTop < column->height() / 2,
             qPrintable(QString::number(lessonTop)));
    QVERIFY(save(window, "main-window-settings-from-start-" + tag));
}

void MainWindowTest::updateSheetCoversEverything()
{
    WindowFixture fixture;
    QVERIFY(fixture.open());
    fixture.shell.state->updates()->setPresented(true);
    QObject *popup = fixture.window->findChild<QObject *>(QStringLiteral("updateSheet"));
    QVERIFY(popup);
    QTRY_VERIFY(popup->property("opened").toBool());
    QVERIFY(save(*fixture.window, QStringLiteral("main-window-update-sheet")));
    // Escape does not dismiss it: only the controller does.
    QTest::keyClick(fixture.window, Qt::Key_Escape);
    QVERIFY(popup->property("visible").toBool());
    fixture.shell.state->updates()->setPresented(false);
    QTRY_VERIFY(!popup->property("visible").toBool());
}

// The alert is made only while a quit waits for the user's answer, and goes with the answer:
// continuing (its button or Escape) keeps running, ending quits.
void MainWindowTest::quitAlertAsksDuringALesson_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("quits");
    QTest::newRow("continue") << "dialogCancel" << false;
    QTest::newRow("escape") << QString() << false;
    QTest::newRow("end and quit") << "dialogConfirm" << true;
}

void MainWindowTest::quitAlertAsksDuringALesson()
{
    QFETCH(QString, answer);
    QFETCH(bool, quits);
    WindowFixture fixture;
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    QVERIFY(!window.findChild<QObject *>(QStringLiteral("quitAlert")));
    std::optional<bool> reply;
    fixture.delegate.replyToTerminate = [&reply](bool terminate) { reply = terminate; };
    fixture.shell.state->setQuitRequested(true);
    QObject *alert = nullptr;
    QTRY_VERIFY((alert = window.findChild<QObject *>(QStringLiteral("quitAlert"))));
    QTRY_VERIFY(alert->property("opened").toBool());
    QCOMPARE(alert->property("title").toString(), QStringLiteral("End the Lesson and Quit?"));
    if (QTest::currentDataTag() == QLatin1String("continue"))
        QVERIFY(save(window, QStringLiteral("main-window-quit-alert")));

    if (answer.isEmpty()) {
        QTest::keyClick(&window, Qt::Key_Escape);
    } else {
        auto *button = window.findChild<QQuickItem *>(answer);
        QVERIFY(button);
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          button->mapToScene(button->boundingRect().center()).toPoint());
    }
    QTRY_VERIFY(!window.findChild<QObject *>(QStringLiteral("quitAlert")));
    QTRY_COMPARE(reply, std::optional(quits));
    QVERIFY(!fixture.shell.state->quitRequested());
}

void MainWindowTest::followsTheDesktopPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "needs the session bus that scripts/ci-services starts");
    FakePortal portal;
    portal.settings = {{QStringLiteral("color-scheme"), 1}, {QStringLiteral("contrast"), 0}};
    QVERIFY(portal.bus.registerObject(portalPath, &portal, QDBusConnection::ExportAllSlots));
    QVERIFY(portal.bus.registerService(portalService));
    const auto withdraw = qScopeGuard([&] {
        portal.bus.unregisterService(portalService);
        portal.bus.unregisterObject(portalPath);
    });

    // The desktop prefers dark: the application starts dark, its standard controls too.
    WindowFixture fixture(bus);
    fixture.shell.preferences.setAppearance(AppAppearance::system);
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    Design &design = fixture.scene.design();
    const auto paletteWindow = [&window] {
        auto *palette = window.property("palette").value<QObject *>();
        return palette ? palette->property("window").value<QColor>() : QColor();
    };
    QTRY_VERIFY(design.dark());
    QTRY_VERIFY(window.color().lightness() < 128);
    QTRY_VERIFY(paletteWindow().lightness() < 128);
    QVERIFY(!design.opaque());
    QVERIFY(save(window, "main-window-desktop-dark"));

    // Switched to light while it runs: it follows.
    portal.change(QStringLiteral("color-scheme"), 2);
    QTRY_VERIFY(!design.dark());
    QTRY_VERIFY(window.color().lightness() > 128);
    QTRY_VERIFY(paletteWindow().lightness() > 128);

    // Increased contrast: nothing translucent is drawn.
    portal.change(QStringLiteral("contrast"), 1);
    QTRY_VERIFY(design.increasedContrast());
    QVERIFY(design.opaque());
    QVERIFY(save(window, "main-window-desktop-contrast"));
}

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
