// ctest-labels: x11 dbus
#include "FakeRequestPortal.h"
#include "ShellFixture.h"
#include "records/RecordTestSupport.h"

#include "account/AccountController.h"
#include "app/MainWindowController.h"
#include "app/MainWindowScene.h"
#include "app/TarvexAppDelegate.h"
#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "support/UuidText.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "updates/UpdateController.h"
#include "views/ControlReach.h"
#include "views/FakePortal.h"
#include "views/QmlWarnings.h"
#include "views/ScreenVariants.h"
#include "views/Screenshots.h"
#include "views/XTestInput.h"
#include "views/lesson/StartLessonActions.h"
#include "views/lesson/StartLessonForm.h"
#include "views/library/RecordExportSheetModel.h"
#include "views/library/RecordsViewModel.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDBusArgument>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cmath>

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

// The export's save dialog when Qt's own shows it, else null.
QFileDialog *shownSaveDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("saveFileDialog") && widget->isVisible())
            return qobject_cast<QFileDialog *>(widget);
    }
    return nullptr;
}

// The pictures wait for bindings and the scene graph to settle; each also checks what no
// picture shows, that every control there takes a press wherever it is drawn.
bool save(QQuickWindow &window, const QString &name)
{
    QTest::qWait(50);
    const bool saved = window.grabWindow().save(screenshotDir() + u'/' + name + ".png");
    return everyControlReachable(window) && saved;
}

struct WindowFixture
{
    explicit WindowFixture(
        QDBusConnection sessionBus = QDBusConnection(QStringLiteral("tarvex-no-bus")),
        bool desktopLinks = false)
        : shell(std::move(sessionBus), desktopLinks), scene(*shell.state, &delegate)
    {
        delegate.setState(shell.state.get());
    }

    // The interface language and appearance of the data row, set before the window opens.
    void showIn(InterfaceLanguage language, AppAppearance appearance)
    {
        shell.preferences.setInterfaceLanguage(language);
        shell.preferences.setAppearance(appearance);
    }

    // Those of the current row of addEveryLanguageAndAppearance().
    void showInDataRow()
    {
        QFETCH(InterfaceLanguage, language);
        QFETCH(AppAppearance, appearance);
        showIn(language, appearance);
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

    RecordsViewModel &records() const
    {
        return *window->property("recordsModel").value<RecordsViewModel *>();
    }

    // A finished lesson with three bilingual lines, kept on this computer, selected on the
    // records screen.
    bool showRecord()
    {
        LessonRecord record = lessonRecord(QStringLiteral("Forces and motion"));
        record.status = LessonRecordStatus::completed;
        record.duration = 600;
        record.configuration.saveText = true;
        record.segments = {confirmedSegment(QStringLiteral("a"), 0,
                                            QStringLiteral("Today we look at forces."),
                                            QStringLiteral("今天我们来看力。"))};
        const JobHandle<void> saved =
            spawn(mainExecutor(),
                  [store = shell.state->recordStore(), record] { return store->save(record); });
        if (!QTest::qWaitFor([&] { return saved.isFinished(); }, 10000))
            return false;
        shell.state->setDestination(Destination::records);
        records().refreshAll();
        if (!QTest::qWaitFor([&] { return !records().busy() && !records().showsEmptyState(); },
                             10000))
            return false;
        records().select(UuidText::upper(record.id));
        return QTest::qWaitFor([&] { return records().exportEnabled(); }, 10000);
    }

    // Opens the export sheet of the shown record and prepares its file; the save dialog then
    // opens.
    RecordExportSheetModel *prepareExport()
    {
        records().requestExport();
        RecordExportSheetModel *sheet = records().exportSheet();
        if (!sheet)
            return nullptr;
        sheet->prepare();
        return sheet;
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
    void exportsThroughThePortal_data();
    void exportsThroughThePortal();
    void exportsThroughQtsSaveDialog_data();
    void exportsThroughQtsSaveDialog();
    void saveDialogListFollowsTheInterfaceLanguage_data();
    void saveDialogListFollowsTheInterfaceLanguage();
    void failedLinkShowsTheNotice_data();
    void failedLinkShowsTheNotice();
    void returnActivatesTheFocusedControl();
    void clickedLinkLeavesReturnToTheDefaultButton_data();
    void clickedLinkLeavesReturnToTheDefaultButton();
    void returnGoesToAControlOnlyWhenItShowsItsFocus_data();
    void returnGoesToAControlOnlyWhenItShowsItsFocus();
    void settingsKeepTheFocusedControlInView();
    void settingsSlidersFollowThePointer_data();
    void settingsSlidersFollowThePointer();
    void signedOutControlsThatCannotActAreDisabled();
    void commandsMenu_data();
    void commandsMenu();
    void startScreenShowsAnUnpluggedMicrophone_data();
    void startScreenShowsAnUnpluggedMicrophone();
    void longAccountStatusWraps_data();
    void longAccountStatusWraps();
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
    fixture.showIn(language, appearance);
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
    fixture.showIn(language, appearance);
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
    // Its answer ends the lesson: the confirming button shows ending, not signing out.
    auto *confirm = window.findChild<QQuickItem *>(QStringLiteral("dialogConfirm"));
    QVERIFY(confirm);
    QCOMPARE(confirm->property("symbol").toString(), QStringLiteral("stop.fill"));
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

// The export's save dialog is the desktop portal's file chooser where one runs: the file is
// written where it says, and nothing when the user cancels.
void MainWindowTest::exportsThroughThePortal_data()
{
    QTest::addColumn<uint>("response");
    QTest::newRow("chosen") << 0u;
    QTest::newRow("cancelled") << 1u;
}

void MainWindowTest::exportsThroughThePortal()
{
    QFETCH(uint, response);
    FakeRequestPortal portal;
    QVERIFY2(portal.bus.isConnected(), "needs the session bus that scripts/ci-services starts");
    QVERIFY(portal.serve());
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("chosen.txt"));
    portal.response = response;
    portal.results = {
        {QStringLiteral("uris"), QStringList{QUrl::fromLocalFile(target).toString()}}};

    WindowFixture fixture(QDBusConnection::sessionBus());
    QVERIFY(fixture.open());
    QVERIFY(fixture.showRecord());
    RecordExportSheetModel *sheet = fixture.prepareExport();
    QVERIFY(sheet);
    QTRY_COMPARE(portal.calls.size(), 1);
    const QDBusMessage call = portal.calls.first();
    QCOMPARE(call.interface(), QStringLiteral("org.freedesktop.portal.FileChooser"));
    QCOMPARE(call.member(), QStringLiteral("SaveFile"));
    QCOMPARE(call.arguments().value(1).toString(), QStringLiteral("Export Lesson Record"));
    const QVariantMap options =
        qdbus_cast<QVariantMap>(call.arguments().value(2).value<QDBusArgument>());
    QVERIFY(options.value(QStringLiteral("current_name")).toString().endsWith(".txt"));
    QVERIFY(options.value(QStringLiteral("modal")).toBool());

    if (response == 0) {
        QTRY_VERIFY(QFile::exists(target));
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(written.readAll()).contains("Today we look at forces."));
        // The sheet closes once the file is saved.
        QTRY_VERIFY(!fixture.records().exportSheet());
    } else {
        QTRY_VERIFY(sheet->cancelled());
        QVERIFY(!sheet->savePresented());
        QVERIFY(QDir(folder.path()).isEmpty());
    }
}

void MainWindowTest::exportsThroughQtsSaveDialog_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::newRow("en") << InterfaceLanguage::english;
    QTest::newRow("zh") << InterfaceLanguage::simplifiedChinese;
}

// Without a portal, Qt's own dialog saves: in save mode, in the interface language, and asking
// before it replaces a file.
void MainWindowTest::exportsThroughQtsSaveDialog()
{
    QFETCH(InterfaceLanguage, language);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    WindowFixture fixture;
    fixture.shell.preferences.setInterfaceLanguage(language);
    QVERIFY(fixture.open());
    QVERIFY(fixture.showRecord());
    QVERIFY(fixture.prepareExport());
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = shownSaveDialog()));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(QTest::qWaitForWindowExposed(dialog->windowHandle()));
    auto *box = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(box);
    QString saveLabel;
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            saveLabel = button->text().remove(u'&');
    }
    QVERIFY2(saveLabel.startsWith(language == InterfaceLanguage::english ? "Save" : "保存"),
             qPrintable(saveLabel));
    QTest::qWait(50);
    QVERIFY(dialog->grab().save(screenshotDir() + "/export-save-dialog-" + tag + ".png"));

    // An existing file of the name typed: the dialog asks before replacing it. "No" writes
    // nothing and leaves the dialog open; "Yes" replaces the file.
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("lesson.txt"));
    {
        QFile existing(target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("old");
    }
    dialog->setDirectory(folder.path());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    int asked = 0;
    QMessageBox::StandardButton reply = QMessageBox::No;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *question = qobject_cast<QMessageBox *>(widget);
            if (!question || !question->isVisible() || question->property("answered").toBool())
                continue;
            question->setProperty("answered", true);
            QVERIFY(question->text().contains(QStringLiteral("lesson.txt")));
            if (++asked == 1) {
                QTest::qWait(50);
                question->grab().save(screenshotDir() + "/export-replace-question-" + tag + ".png");
            }
            question->button(reply)->click();
        }
    });
    answer.start();
    // The name in the name field, confirmed with Return as a user does (typed, it would open the
    // field's completion list, which takes the first Return).
    const auto confirm = [&] {
        name->setFocus();
        name->setText(QStringLiteral("lesson.txt"));
        QTest::keyClick(name, Qt::Key_Return);
    };
    confirm();
    QTRY_COMPARE(asked, 1);
    QTest::qWait(100);
    QVERIFY(dialog->isVisible());
    QFile written(target);
    QCOMPARE(written.size(), 3);
    QVERIFY(fixture.records().exportSheet());

    reply = QMessageBox::Yes;
    confirm();
    QTRY_COMPARE(asked, 2);
    QTRY_VERIFY(written.size() > 3);
    QTRY_VERIFY(!fixture.records().exportSheet());
}

void MainWindowTest::saveDialogListFollowsTheInterfaceLanguage_data()
{
    QTest::addColumn<InterfaceLanguage>("first");
    QTest::newRow("english first") << InterfaceLanguage::english;
    QTest::newRow("chinese first") << InterfaceLanguage::simplifiedChinese;
}

// Qt's save dialog lists sizes and dates in the interface language, following a change of it,
// not in the system's locale: a file of 608 bytes last changed on 17 December 2025 at 19:21. Each
// date shows whole in its column, also one with a two-digit month and day (20 November) and one
// of today, and so does each size from none up to 1,024 GiB (the widest of each unit), in the
// first dialog Qt shows (its list laid out anew) and in the next (its list as the first one left
// it).
void MainWindowTest::saveDialogListFollowsTheInterfaceLanguage()
{
    QFETCH(InterfaceLanguage, first);
    // Qt keeps the list's columns as the last dialog left them, in its own settings.
    QSettings(QSettings::UserScope, QStringLiteral("QtProject"))
        .remove(QStringLiteral("FileDialog/treeViewHeader"));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    const QDateTime changed(QDate(2025, 12, 17), QTime(19, 21));
    const auto write = [](const QString &name, qint64 size, const QDateTime &when) {
        QFile file(name);
        // Written out first: a write at closing would make the file changed now.
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'a')) == size &&
               file.flush() && file.setFileTime(when, QFileDevice::FileModificationTime);
    };
    QVERIFY(write(path, 608, changed));
    QStringList files{path, folder.filePath(QStringLiteral("november.txt")),
                      folder.filePath(QStringLiteral("today.txt"))};
    QVERIFY(write(files[1], 20, QDateTime(QDate(2025, 11, 20), QTime(9, 5))));
    QVERIFY(write(files[2], 30, QDateTime::currentDateTime()));
    // The sizes are the files' lengths; the large ones take no room on the disk.
    constexpr qint64 kib = 1024, mib = kib * 1024, gib = mib * 1024;
    const qint64 sizes[] = {0,          1023,    1000 * kib, mib - 1,
                            1000 * mib, gib - 1, 1000 * gib, 1024 * gib - 1};
    for (const qint64 size : sizes) {
        files.append(folder.filePath(QStringLiteral("a-size-%1.txt").arg(size)));
        QFile file(files.last());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    }
    WindowFixture fixture;
    fixture.shell.preferences.setInterfaceLanguage(first);
    QVERIFY(fixture.open());
    QVERIFY(fixture.showRecord());

    const auto openDialog = [&]() -> QFileDialog * {
        if (!fixture.prepareExport())
            return nullptr;
        QFileDialog *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = shownSaveDialog()) != nullptr; }, 10000))
            return nullptr;
        dialog->setDirectory(folder.path());
        return dialog;
    };
    // The text the dialog's list shows for a file in a column.
    const auto listed = [&](QFileDialog *dialog, int column, const QString &file = QString()) {
        auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView"));
        auto *model = qobject_cast<QFileSystemModel *>(dialog->proxyModel()->sourceModel());
        if (!view || !model || view->model() != dialog->proxyModel())
            return QString();
        const QModelIndex shown = dialog->proxyModel()->mapFromSource(
            model->index(file.isEmpty() ? path : file).siblingAtColumn(column));
        return view->model()->data(shown).toString();
    };
    // Whether the list shows every column, each text of each file whole: no wider, to the
    // fraction of a pixel, than the part of its column in view less the margin the style keeps
    // on each side of an item's text (a text a fraction too wide is shortened). Asked once the
    // dialog is on the screen, its list laid out at its final width.
    const auto showsWhole = [&](QFileDialog *dialog) {
        auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        if (!view || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
            return false;
        const QHeaderView &header = *view->header();
        if (view->horizontalScrollBar()->maximum() != 0)
            return false;
        const int margin =
            view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QFontMetricsF metrics(view->font());
        for (const QString &file : files) {
            for (const int column : {1, 2, 3}) {
                const QString text = listed(dialog, column, file);
                const int start = header.sectionViewportPosition(column);
                const int end =
                    std::min(start + header.sectionSize(column), view->viewport()->width());
                if (text.isEmpty() || metrics.horizontalAdvance(text) + 2 * margin > end - start)
                    return false;
            }
        }
        return true;
    };
    const auto saveDialog = [&](QFileDialog *dialog, const QString &name) {
        QTest::qWait(50);
        return dialog->grab().save(screenshotDir() + "/export-save-dialog-list-" + name + ".png");
    };

    const auto showIn = [&](InterfaceLanguage language) {
        fixture.shell.preferences.setInterfaceLanguage(language);
        QFileDialog *dialog = openDialog();
        QVERIFY(dialog);
        if (language == InterfaceLanguage::english) {
            QTRY_COMPARE_WITH_TIMEOUT(listed(dialog, 1), QStringLiteral("608 bytes"), 10000);
            // The English of the interface, whatever the system's locale writes.
            QTRY_COMPARE(listed(dialog, 3), QLocale().toString(changed, QLocale::ShortFormat));
            QTRY_COMPARE(listed(dialog, 1, files.last()),
                         QLocale().formattedDataSize(1024 * gib - 1));
            QTRY_COMPARE(listed(dialog, 1, files[3]), QLocale().formattedDataSize(0));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(listed(dialog, 1), QStringLiteral("608 字节"), 10000);
            QTRY_COMPARE(listed(dialog, 3), QStringLiteral("2025/12/17 19:21"));
            QTRY_COMPARE(listed(dialog, 3, files[1]), QStringLiteral("2025/11/20 09:05"));
            QTRY_COMPARE(listed(dialog, 1, files.last()), QStringLiteral("1,024.00 GiB"));
            QTRY_COMPARE(listed(dialog, 1, files[3]), QStringLiteral("0 字节"));
        }
        QTRY_VERIFY(showsWhole(dialog));
        const bool english = language == InterfaceLanguage::english;
        QVERIFY(saveDialog(dialog, QStringLiteral("%1-%2-first")
                                       .arg(english ? "en" : "zh",
                                            first == InterfaceLanguage::english ? "en" : "zh")));
        dialog->reject();
        QTRY_VERIFY(fixture.records().exportSheet() &&
                    fixture.records().exportSheet()->cancelled());
    };
    showIn(first);
    if (QTest::currentTestFailed())
        return;
    showIn(first == InterfaceLanguage::english ? InterfaceLanguage::simplifiedChinese
                                               : InterfaceLanguage::english);
}

void MainWindowTest::failedLinkShowsTheNotice_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<AppAppearance>("appearance");
    QTest::addColumn<bool>("portal");
    for (const auto language : {InterfaceLanguage::english, InterfaceLanguage::simplifiedChinese}) {
        for (const auto appearance : {AppAppearance::light, AppAppearance::dark}) {
            QTest::addRow("%s-%s", language == InterfaceLanguage::english ? "en" : "zh",
                          appearance == AppAppearance::light ? "light" : "dark")
                << language << appearance << false;
        }
    }
    QTest::newRow("portal refuses") << InterfaceLanguage::english << AppAppearance::light << true;
}

// "Manage Courses on the Web" that cannot be opened says so: xdg-open ran and failed (its exit
// status), or the portal answered that it could not.
void MainWindowTest::failedLinkShowsTheNotice()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    QFETCH(bool, portal);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QTemporaryDir programs;
    QFile opener(programs.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\n# No method available for opening the address.\nexit 3\n");
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", programs.path().toUtf8() + ':' + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    FakeRequestPortal requests;
    if (portal) {
        QVERIFY(requests.serve());
        requests.response = 2;
    }

    WindowFixture fixture(portal ? QDBusConnection::sessionBus()
                                 : QDBusConnection(QStringLiteral("tarvex-no-bus")),
                          true);
    fixture.showIn(language, appearance);
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    QQuickItem *manage = find(window, QStringLiteral("manageCourses"));
    QVERIFY(manage);
    QQuickItem *notice = find(window, QStringLiteral("linkRefusedNotice"));
    QVERIFY(notice && !notice->isVisible());
    QMetaObject::invokeMethod(manage, "clicked");
    QTRY_VERIFY(notice->isVisible());
    if (portal) {
        QCOMPARE(requests.calls.size(), 1);
        QCOMPARE(requests.calls.first().member(), QStringLiteral("OpenURI"));
        QVERIFY(requests.calls.first().arguments().value(1).toString().startsWith("https://"));
    } else {
        QVERIFY(save(window, "main-window-link-refused-" + tag));
    }
}

// Return and Enter act on the focused control as Space does: a sidebar entry, a button, a choice
// of the settings.
void MainWindowTest::returnActivatesTheFocusedControl()
{
    WindowFixture fixture;
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    AppState &state = *fixture.shell.state;
    state.setDestination(Destination::classroom);

    QQuickItem *records = find(window, QStringLiteral("row-records"));
    QVERIFY(records);
    tabTo(records);
    QTRY_VERIFY(records->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Return);
    QTRY_COMPARE(state.destination(), std::optional(Destination::records));

    state.setDestination(Destination::classroom);
    QQuickItem *change = find(window, QStringLiteral("settingsButton"));
    QVERIFY(change);
    tabTo(change);
    QTRY_VERIFY(change->hasActiveFocus());
    QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(state.destination(), std::optional(Destination::settings));

    // A choice of the settings' choice groups, with each key that presses a button.
    QQuickItem *appearance = nullptr;
    QTRY_VERIFY((appearance = find(window, QStringLiteral("appearanceChoice"))));
    AppPreferences &preferences = fixture.shell.preferences;
    preferences.setAppearance(AppAppearance::system);
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        AppAppearance chosen;
    } presses[] = {{Qt::Key_Enter, Qt::KeypadModifier, AppAppearance::dark},
                   {Qt::Key_Return, Qt::NoModifier, AppAppearance::light},
                   {Qt::Key_Space, Qt::NoModifier, AppAppearance::dark}};
    for (const auto &press : presses) {
        QQuickItem *choice = find(appearance, "choice" + QString::number(int(press.chosen)));
        QVERIFY(choice);
        tabTo(choice);
        QTRY_VERIFY(choice->hasActiveFocus());
        QTest::keyClick(&window, press.key, press.modifiers);
        QTRY_COMPARE(preferences.appearance(), press.chosen);
        QCOMPARE(state.destination(), std::optional(Destination::settings));
    }
}

void MainWindowTest::clickedLinkLeavesReturnToTheDefaultButton_data()
{
    addEveryLanguageAndAppearance();
}

// "Website Downloads" clicked opens the service's web site (the build's service origin) and leaves
// the keyboard focus where it was, so Return still presses "Done", the sheet's default button. Tab
// brings the link the focus, and then the link shows it and Return or Enter opens it. The settings'
// small links show their focus alike.
void MainWindowTest::clickedLinkLeavesReturnToTheDefaultButton()
{
    WindowFixture fixture;
    fixture.showInDataRow();
    QVERIFY(fixture.open());
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QQuickWindow &window = *fixture.window;
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    UpdateController &updates = *fixture.shell.state->updates();
    const QList<QUrl> &opened = fixture.shell.openedLinks;
    const auto openSheet = [&] {
        updates.check();
        QObject *popup = window.findChild<QObject *>(QStringLiteral("updateSheet"));
        return popup && QTest::qWaitFor([&] { return popup->property("opened").toBool(); });
    };

    QVERIFY(openSheet());
    QQuickItem *link = nullptr;
    QTRY_VERIFY((link = find(window, QStringLiteral("websiteLink"))) && link->isVisible());
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      link->mapToScene(link->boundingRect().center()).toPoint());
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened.first(), QUrl(ShellFixture::serviceOrigin()));
    QVERIFY(!link->hasActiveFocus());
    QVERIFY(!showsFocusMark(link));
    QVERIFY(save(window, "main-window-update-link-clicked-" + tag));
    QTest::keyClick(&window, Qt::Key_Return);
    QTRY_VERIFY(!updates.isPresented());
    QCOMPARE(opened.size(), 1);

    // Tab after a click brings the link the focus, and it shows it; Enter then opens it.
    QVERIFY(openSheet());
    QTRY_VERIFY((link = find(window, QStringLiteral("websiteLink"))) && link->isVisible());
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      link->mapToScene(link->boundingRect().center()).toPoint());
    QTRY_COMPARE(opened.size(), 2);
    QTest::keyClick(&window, Qt::Key_Tab);
    QTRY_VERIFY(link->hasActiveFocus());
    QVERIFY(showsFocusMark(link));
    QVERIFY(save(window, "main-window-update-link-focus-" + tag));
    QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(opened.size(), 3);
    QVERIFY(updates.isPresented());
    QVERIFY(showsFocusMark(link));
    updates.acknowledge();
    QTRY_VERIFY(!updates.isPresented());

    // A small link of the settings.
    fixture.shell.state->setDestination(Destination::settings);
    QQuickItem *recheck = nullptr;
    QTRY_VERIFY((recheck = find(window, QStringLiteral("recheckLink"))));
    QVERIFY(!showsFocusMark(recheck));
    tabTo(recheck);
    QTRY_VERIFY(recheck->hasActiveFocus());
    QVERIFY(showsFocusMark(recheck));
    QVERIFY(save(window, "main-window-settings-link-focus-" + tag));
}

void MainWindowTest::returnGoesToAControlOnlyWhenItShowsItsFocus_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<AppAppearance>("appearance");
    const struct
    {
        const char *tag;
        const char *control;
        bool chinese;
        bool dark;
    } rows[] = {
        // The export sheet's form, whose default button is "Choose Location…".
        {"export-timestamps-en-light", "timestampsToggle", false, false},
        {"export-timestamps-en-dark", "timestampsToggle", false, true},
        {"export-timestamps-zh-light", "timestampsToggle", true, false},
        {"export-timestamps-zh-dark", "timestampsToggle", true, true},
        {"export-format-en-light", "formatPicker", false, false},
        {"export-content-zh-dark", "contentPicker", true, true},
        // The settings, a screen without a default action.
        {"settings-microphone-en-dark", "microphonePicker", false, true},
        {"settings-test-zh-light", "testButton", true, false},
    };
    for (const auto &row : rows)
        QTest::newRow(row.tag) << QString::fromLatin1(row.control)
                               << (row.chinese ? InterfaceLanguage::simplifiedChinese
                                               : InterfaceLanguage::english)
                               << (row.dark ? AppAppearance::dark : AppAppearance::light);
}

// A control that a click focused shows no focus, and Return does not act on it: in the export
// sheet it presses the default button, on the settings screen nothing. Brought the focus by the
// keyboard, the control shows it and Return acts on it, and the sheet's default button waits.
void MainWindowTest::returnGoesToAControlOnlyWhenItShowsItsFocus()
{
    QFETCH(QString, control);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const bool exporting = tag.startsWith(QLatin1String("export"));
    WindowFixture fixture;
    fixture.showInDataRow();
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    const auto activate = [&] {
        window.requestActivate();
        return QTest::qWaitForWindowActive(&window);
    };
    QVERIFY(activate());
    RecordExportSheetModel *sheet = nullptr;
    if (exporting) {
        QVERIFY(fixture.showRecord());
        fixture.records().requestExport();
        QVERIFY((sheet = fixture.records().exportSheet()));
    } else {
        fixture.shell.state->setDestination(Destination::settings);
    }
    QQuickItem *item = nullptr;
    QTRY_VERIFY((item = find(window, control)) && item->isVisible() && item->isEnabled());
    if (!exporting) {
        // Scrolled to, as the pointer would.
        QQuickItem *scroller = find(window, QStringLiteral("settingsColumn"));
        QVERIFY(scroller);
        auto *content = scroller->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        scroller->setProperty("contentY",
                              item->mapToItem(content, QPointF(0, 0)).y() - scroller->height() / 2);
        QTRY_VERIFY(window.contentItem()->contains(
            window.contentItem()->mapFromItem(item, item->boundingRect().center())));
    }
    const auto centre = [](QQuickItem *target) {
        return target->mapToScene(target->boundingRect().center()).toPoint();
    };

    // How often the control acted: a drop-down opens its list, any other control is clicked.
    auto *list = item->property("popup").value<QObject *>();
    std::unique_ptr<QSignalSpy> acted = list
                                            ? std::make_unique<QSignalSpy>(list, SIGNAL(opened()))
                                            : std::make_unique<QSignalSpy>(item, SIGNAL(clicked()));
    QVERIFY(acted->isValid());

    // Clicked: a drop-down's last entry chosen with the pointer too.
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre(item));
    if (list) {
        QTRY_VERIFY(list->property("opened").toBool());
        auto *entries = list->property("contentItem").value<QQuickItem *>();
        QVERIFY(entries);
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(entries, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry),
                                  Q_ARG(int, item->property("count").toInt() - 1));
        QVERIFY(entry);
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre(entry));
        QTRY_VERIFY(!list->property("visible").toBool());
    }
    QTRY_COMPARE(acted->size(), 1);
    QVERIFY(item->hasActiveFocus());
    QVERIFY(!item->property("visualFocus").toBool());
    QVERIFY(save(window, "main-window-return-clicked-" + tag));
    QTest::keyClick(&window, Qt::Key_Return);
    if (exporting) {
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shownSaveDialog()));
        dialog->reject();
        QTRY_VERIFY(sheet->cancelled());
        QVERIFY(activate());
    }
    QCOMPARE(acted->size(), 1);

    // Tabbed away and back: the control shows its focus; Return, and Enter, act on it.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                              {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto &[key, modifiers] : keys) {
        // The test button is locked while the test it stopped winds down.
        QTRY_VERIFY(item->isEnabled() && item->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Tab);
        QTRY_VERIFY(!item->hasActiveFocus());
        QTest::keyClick(&window, Qt::Key_Backtab);
        QTRY_VERIFY(item->hasActiveFocus());
        QVERIFY(item->property("visualFocus").toBool());
        if (key == Qt::Key_Return)
            QVERIFY(save(window, "main-window-return-focused-" + tag));
        const qsizetype before = acted->size();
        QTest::keyClick(&window, key, modifiers);
        QTRY_COMPARE(acted->size(), before + 1);
        if (list) {
            QMetaObject::invokeMethod(list, "close");
            QTRY_VERIFY(!list->property("visible").toBool());
        }
    }
    if (exporting) {
        QVERIFY(!sheet->preparing() && !sheet->savePresented());
        QVERIFY(!shownSaveDialog());
    }
}

// Tab through the settings at the smallest window: each focused control is scrolled into view.
// The screen's scroller is looked up at each step: a change of layout makes a new one.
void MainWindowTest::settingsKeepTheFocusedControlInView()
{
    WindowFixture fixture;
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    window.resize(window.minimumSize());
    QTRY_COMPARE(window.size(), window.minimumSize());
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    fixture.shell.state->setDestination(Destination::settings);
    const auto scroller = [&] { return find(window, QStringLiteral("settingsColumn")); };
    QTRY_VERIFY(find(window, QStringLiteral("narrowLayout")) && scroller());
    tabTo(scroller());
    int inside = 0;
    double scrolled = 0;
    for (int step = 0; step < 40; ++step) {
        QTest::keyClick(&window, Qt::Key_Tab);
        const QPointer<QQuickItem> focused = window.activeFocusItem();
        QQuickItem *column = scroller();
        QVERIFY(column);
        auto *content = column->property("contentItem").value<QQuickItem *>();
        if (!focused || !content || !content->isAncestorOf(focused))
            continue;
        ++inside;
        const auto shownRect = [&] {
            return focused->mapRectToItem(column,
                                          QRectF(0, 0, focused->width(), focused->height()));
        };
        QTRY_VERIFY2(!focused || (shownRect().top() >= -0.5 &&
                                  shownRect().bottom() <= column->height() + 0.5),
                     qPrintable(focused->objectName() + " at step " + QString::number(step)));
        scrolled = std::max(scrolled, column->property("contentY").toDouble());
    }
    QVERIFY(inside > 10);
    QVERIFY(scrolled > 0);
}

void MainWindowTest::settingsSlidersFollowThePointer_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QByteArray>("sampleProperty");
    QTest::newRow("original text size")
        << "sourceFontRow" << 16.0 << 40.0 << "sourceSample" << QByteArray("font");
    QTest::newRow("translation size")
        << "translationFontRow" << 16.0 << 40.0 << "translationSample" << QByteArray("font");
    QTest::newRow("panel transparency")
        << "transparencyRow" << 0.0 << 0.6 << "panelSample" << QByteArray("backdropOpacity");
}

// Each slider of the settings with the display's own pointer, in the application's window: a
// click on the track puts the value where it was clicked, and a drag of the handle carries the
// value along with the pointer. The preference stores it at once and the preview follows.
void MainWindowTest::settingsSlidersFollowThePointer()
{
    QFETCH(QString, row);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, sample);
    QFETCH(QByteArray, sampleProperty);
    XTestInput input;
    QVERIFY2(input.available(), "needs the X test extension of the test display");
    WindowFixture fixture;
    AppPreferences &preferences = fixture.shell.preferences;
    // Away from every value the pointer sets below.
    preferences.setSourceFontSize(40);
    preferences.setTranslationFontSize(40);
    preferences.setOverlayBackgroundOpacity(1);
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    window.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    fixture.shell.state->setDestination(Destination::settings);
    const auto parkPointer = qScopeGuard([&] {
        input.release();
        input.moveTo(QGuiApplication::primaryScreen()->geometry().bottomRight());
    });

    // What the slider shows, as the preference stores it.
    const auto stored = [&] {
        if (row == u"sourceFontRow")
            return preferences.sourceFontSize();
        if (row == u"translationFontRow")
            return preferences.translationFontSize();
        return 1 - preferences.overlayBackgroundOpacity();
    };
    // What the preview shows of it.
    const auto previewed = [&] {
        QQuickItem *shownSample = find(window, sample);
        const QVariant value = shownSample ? shownSample->property(sampleProperty) : QVariant();
        return sampleProperty == "font" ? double(value.value<QFont>().pixelSize())
                                        : 1 - value.toDouble();
    };
    // The value a press at `position` (0 to 1 along the handle's travel) puts there, as
    // stored: font sizes in whole points.
    const auto valueAt = [&](double position) {
        const double value = from + position * (to - from);
        return row == u"transparencyRow" ? value : std::round(value);
    };
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.011; };

    QQuickItem *slider = nullptr;
    QTRY_VERIFY((slider = find(find(window, row), QStringLiteral("slider"))));
    QTRY_VERIFY(slider->isVisible() && slider->width() > 100);
    auto *handle = slider->property("handle").value<QQuickItem *>();
    QVERIFY(handle);
    // The screen point of the track where the handle's centre stands at `position`.
    const auto track = [&](double position) {
        const double travel = slider->property("availableWidth").toDouble() - handle->width();
        const double x =
            slider->property("leftPadding").toDouble() + handle->width() / 2 + position * travel;
        return window.mapToGlobal(slider->mapToScene(QPointF(x, slider->height() / 2))).toPoint();
    };

    for (const double position : {0.25, 0.75}) {
        input.moveTo(track(position));
        input.tap();
        QTRY_VERIFY2(
            near(stored(), valueAt(position)),
            qPrintable(QStringLiteral("%1 after a click at %2").arg(stored()).arg(position)));
        QTRY_VERIFY(near(previewed(), stored()));
    }

    // The handle, taken at its centre, follows the pointer while the button is held.
    const QPoint grip = window.mapToGlobal(
        handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint());
    QVERIFY((grip - track(0.75)).manhattanLength() <= 2);
    input.moveTo(grip);
    input.press();
    double at = 0.75;
    for (const double position : {0.6, 0.4}) {
        for (int step = 1; step <= 4; ++step)
            input.moveTo(track(at + (position - at) * step / 4));
        at = position;
        QTRY_VERIFY2(near(stored(), valueAt(position)),
                     qPrintable(QStringLiteral("%1 dragged to %2").arg(stored()).arg(position)));
        QTRY_VERIFY(near(previewed(), stored()));
    }
    input.release();
    QTest::qWait(100);
    QVERIFY(near(stored(), valueAt(0.4)));
}

// Signed out, the controls whose every action needs an account are disabled and say why.
void MainWindowTest::signedOutControlsThatCannotActAreDisabled()
{
    WindowFixture fixture;
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    fixture.shell.state->setDestination(Destination::classroom);
    QQuickItem *refreshCourses = find(window, QStringLiteral("refreshCourses"));
    QVERIFY(refreshCourses);
    QVERIFY(!refreshCourses->isEnabled());
    QCOMPARE(refreshCourses->property("help").toString(),
             QStringLiteral("Available once you sign in to Tarvex."));
    auto *actions = window.property("startActions").value<StartLessonActions *>();
    QVERIFY(actions && !actions->refreshEnabled());

    QVERIFY(fixture.showRecord());
    QQuickItem *cloud = nullptr;
    QTRY_VERIFY((cloud = find(window, QStringLiteral("cloudMenuButton"))));
    QVERIFY(!cloud->isEnabled());
    QCOMPARE(fixture.records().cloudMenuTooltip(), QStringLiteral("登录 Tarvex 账户后可用。"));
}

void MainWindowTest::commandsMenu_data()
{
    addEveryLanguageAndAppearance();
}

// The application's commands in the window's menu: updates, settings, the main window, quit.
void MainWindowTest::commandsMenu()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    WindowFixture fixture;
    fixture.showIn(language, appearance);
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    QQuickItem *button = find(window, QStringLiteral("commandsButton"));
    QVERIFY(button);
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      button->mapToScene(button->boundingRect().center()).toPoint());
    QObject *menu = window.findChild<QObject *>(QStringLiteral("commandsMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QQuickItem *settings = nullptr;
    QTRY_VERIFY((settings = window.findChild<QQuickItem *>(QStringLiteral("settingsCommand"))));
    const bool english = language == InterfaceLanguage::english;
    QCOMPARE(window.findChild<QQuickItem *>(QStringLiteral("updateCommand"))->property("text"),
             english ? QStringLiteral("Check for Updates…") : QStringLiteral("检查更新…"));
    QCOMPARE(settings->property("text").toString(),
             english ? QStringLiteral("Settings…") : QStringLiteral("设置…"));
    QCOMPARE(settings->property("keys").toString(), QStringLiteral("Ctrl+,"));
    QCOMPARE(window.findChild<QQuickItem *>(QStringLiteral("quitCommand"))->property("keys"),
             QStringLiteral("Ctrl+Q"));
    // The menu stays inside the window.
    QQuickItem *list = settings->parentItem();
    const QRectF shown = settings->mapRectToScene(settings->boundingRect());
    QVERIFY(list && shown.right() <= window.width() && shown.left() >= 0);
    QVERIFY(save(window, "main-window-commands-" + tag));

    QMetaObject::invokeMethod(settings, "triggered");
    QTRY_COMPARE(fixture.shell.state->destination(), std::optional(Destination::settings));
    // A menu left open when its window goes leaves its textures behind.
    QMetaObject::invokeMethod(menu, "close");
    QTRY_VERIFY(!menu->property("visible").toBool());
}

void MainWindowTest::startScreenShowsAnUnpluggedMicrophone_data()
{
    addEveryLanguageAndAppearance();
}

// The chosen microphone is unplugged while the start screen shows: it says so, as the settings do.
void MainWindowTest::startScreenShowsAnUnpluggedMicrophone()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    WindowFixture fixture;
    fixture.showIn(language, appearance);
    fixture.shell.preferences.setInput(LessonInput::microphone);
    fixture.shell.preferences.setMicrophone(MicrophoneSelection::device(QStringLiteral("mic-1")));
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    fixture.shell.state->setDestination(Destination::classroom);
    auto *form = window.property("startForm").value<StartLessonForm *>();
    QVERIFY(form);
    QTRY_COMPARE(form->inputDescription(), QStringLiteral("Desk mic"));

    fixture.shell.catalog->list.clear();
    fixture.shell.catalog->change();
    const QString unavailable = language == InterfaceLanguage::english
                                    ? QStringLiteral("Selected device unavailable")
                                    : QStringLiteral("所选设备不可用");
    QTRY_COMPARE(form->inputDescription(), unavailable);
    QVERIFY(save(window, "main-window-start-microphone-unplugged-" + tag));
}

void MainWindowTest::longAccountStatusWraps_data()
{
    addEveryLanguageAndAppearance();
}

// The sidebar's account card shows a long state whole, on more lines.
void MainWindowTest::longAccountStatusWraps()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    WindowFixture fixture;
    fixture.showIn(language, appearance);
    QVERIFY(fixture.open());
    QQuickWindow &window = *fixture.window;
    // No service to reach: a sign-in finds the account service unavailable.
    spawn(mainExecutor(), [account = fixture.shell.state->desktopAccount(), language] {
        return account->login(language);
    });
    QQuickItem *label = find(window, QStringLiteral("accountLabel"));
    QVERIFY(label);
    QTRY_COMPARE(fixture.shell.state->desktopAccount()->phase(),
                 AccountController::Phase::unavailable);
    QTRY_VERIFY(!label->property("text").toString().isEmpty());
    QVERIFY(!label->property("truncated").toBool());
    QVERIFY(save(window, "main-window-account-long-status-" + tag));
}

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
