// ctest-labels: x11
#include "RecordsScene.h"
#include "views/QmlWarnings.h"

#include "views/ScreenWindow.h"
#include "views/library/LibraryViews.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

using namespace tarvex;

// Needed for the language and appearance columns that addVariants() adds to the data tables.
Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(AppAppearance)

namespace {

// The computer's own locale is C, as in a bare session: what the screen writes in the interface
// language must not fall back on it. Set before the application reads it.
[[maybe_unused]] const bool systemLocaleIsC = qputenv("LC_ALL", "C");

// The name that assistive technology is given for the item. Without an accessible interface it is
// empty, so a comparison fails instead of the test crashing.
QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// A records scene with the lessons of two days: one uploaded, one untitled and interrupted,
// one with bilingual captions.
struct Library
{
    // The order matters: the lessons are stored and loaded before one can be selected, and
    // upload() works on the selected lesson. Forces is selected last, so a screen opened on this
    // scene starts with its detail.
    Library()
    {
        // 47.25 minutes become a duration of 2835 seconds, so this lesson does not last a whole
        // number of minutes.
        forces = RecordsScene::record("Forces and motion", "2024-05-02T09:00:00.000Z", 47.25,
                                      RecordsScene::bilingual());
        forces.courseNameSnapshot = QStringLiteral("Physics 101");
        LessonRecord untitled = RecordsScene::record(
            QString(), "2024-05-02T07:30:00.000Z", 12,
            {confirmedSegment("u", 0, "We stopped early today.", "今天我们提前结束了。")});
        // record() makes completed lessons, so the interrupted state is set afterwards.
        untitled.status = LessonRecordStatus::interrupted;
        cells = RecordsScene::record("Cell biology: membranes and transport",
                                     "2024-05-01T14:00:00.000Z", 52, RecordsScene::bilingual());
        LessonRecord seminar =
            RecordsScene::record("Reading seminar", "2024-05-01T10:00:00.000Z", 88,
                                 {confirmedSegment("s", 0, "Chapter three.", "第三章。")});
        for (const LessonRecord &value : {forces, untitled, cells, seminar})
            scene.insert(value);
        scene.load();
        scene.select(cells.id);
        scene.model->upload(false);
        // Lets the upload finish while its lesson is still selected. Afterwards cells is the one
        // lesson with a cloud copy, which the cloud deletion tests rely on.
        drainMainExecutor();
        scene.select(forces.id);
    }

    RecordsScene scene;
    // The lessons as they were inserted. They are not updated when the stored ones change, so the
    // tests use them for their identifiers.
    LessonRecord forces;
    LessonRecord cells;
};

// The records screen on a real window, in the language and appearance of the row.
struct Screen : ScreenWindow
{
    // The preferences are set before a window exists, so the first frame already has the row's
    // language and appearance. The scene has to outlive the screen, which keeps a reference to it.
    Screen(RecordsScene &scene, InterfaceLanguage language, AppAppearance appearance)
        : ScreenWindow(scene.preferences), scene(scene)
    {
        scene.preferences.setInterfaceLanguage(language);
        scene.preferences.setAppearance(appearance);
        LibraryViews::install(engine);
    }

    // Loads the screen at the given width and returns whether the window was exposed. The model is
    // passed as it is now: a scene that gets a new one from useCourses() has to do so before this
    // call.
    bool open(int width = 1040)
    {
        const bool exposed =
            ScreenWindow::open(QStringLiteral("views/library/RecordsScreenshot.qml"),
                               {{"model", QVariant::fromValue<QObject *>(scene.model.get())}},
                               [width](QQuickWindow &window) { window.setWidth(width); });
        // Appearing reloads; let it settle.
        drainMainExecutor();
        // Opening reloads the records, so a test that wants a failure or a busy state on the
        // screen sets it up after this returns.
        return exposed;
    }

    // The prefix keeps these pictures apart from those of other screens: "list-en-dark" is saved
    // as "records-list-en-dark".
    bool save(const QString &name) { return ScreenWindow::save("records-" + name, 80); }

    // Opens the drop-down list of the picker named `picker`, saves the screen with it open as
    // `name` and closes it again.
    bool saveOpenList(const QString &picker, const QString &name)
    {
        // The picker has to be visible already; if it is not, or has no popup, the result is false
        // and no picture is saved.
        QQuickItem *control = shown(content(), picker);
        QObject *popup = control ? control->property("popup").value<QObject *>() : nullptr;
        if (!popup)
            return false;
        QMetaObject::invokeMethod(popup, "open");
        // "opened" turns true when the opening transition has ended, so the picture does not catch
        // the list half open. If it does not open in time, save() is skipped.
        const bool saved =
            QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }) && save(name);
        QMetaObject::invokeMethod(popup, "close");
        // The list is closed even when saving failed, and the wait comes before the result is
        // read, so the next list does not open over this one.
        return QTest::qWaitFor([popup] { return !popup->property("visible").toBool(); }) && saved;
    }

    RecordsScene &scene;
};

// Adds four rows per state, two languages by two appearances: the five states of lists_data() make
// twenty rows.
void addVariants(const QStringList &states)
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<AppAppearance>("appearance");
    for (const QString &state : states) {
        const QByteArray name = state.toUtf8();
        // The row name serves as the picture's name too, for example "rename-en-light", so two
        // states must not share a name.
        QTest::addRow("%s-en-light", name.constData())
            << state << InterfaceLanguage::english << AppAppearance::light;
        QTest::addRow("%s-en-dark", name.constData())
            << state << InterfaceLanguage::english << AppAppearance::dark;
        QTest::addRow("%s-zh-light", name.constData())
            << state << InterfaceLanguage::simplifiedChinese << AppAppearance::light;
        QTest::addRow("%s-zh-dark", name.constData())
            << state << InterfaceLanguage::simplifiedChinese << AppAppearance::dark;
    }
}

} // namespace

// Pictures of the records screen in its states, in English and Chinese, light and dark, for
// review; and checks of what a picture cannot be trusted to show.
class RecordsScreenshotsTest : public QObject
{
    Q_OBJECT
private slots:
    // A QML warning fails the test in which it appears. The fixed time zone keeps local dates the
    // same on every computer: 14:00 UTC on 1 May is already 2 May in a zone ten hours ahead.
    void initTestCase()
    {
        failOnQmlWarnings();
        qputenv("TZ", "UTC");
    }
    void lists_data();
    void lists();
    void overlays_data();
    void overlays();
    void narrowPane();
    void cloudRecordAndSizes_data();
    void cloudRecordAndSizes();
    void searchRowTakesTheClick_data();
    void searchRowTakesTheClick();
};

void RecordsScreenshotsTest::lists_data()
{
    addVariants({"empty", "no-result", "list", "detail", "course-waiting"});
}

// Brings the screen into the row's state, checks what that state shows and hides, and saves the
// picture last, so that a picture stands for a state that passed its checks.
void RecordsScreenshotsTest::lists()
{
    QFETCH(QString, state);
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    const bool english = language == InterfaceLanguage::english;

    // The empty scene is built for every row, the filled library just for the states that need it.
    // Both are declared before the screen and so are destroyed after it. In the "empty" state the
    // library stays null.
    std::unique_ptr<Library> library;
    RecordsScene empty;
    RecordsScene *scene = &empty;
    if (state != u"empty") {
        library = std::make_unique<Library>();
        scene = &library->scene;
    }
    // Done before the screen opens, because useCourses() replaces the model that the window is
    // given.
    if (state == u"course-waiting")
        scene->useCourses();
    Screen screen(*scene, language, appearance);
    QVERIFY(screen.open());
    QQuickItem *root = screen.content();
    // These states are made after opening, since the reload on appearing would otherwise use up
    // the scripted store failure.
    if (state == u"no-result") {
        scene->model->setQuery(QStringLiteral("thermodynamics"));
        drainMainExecutor();
    } else if (state == u"list") {
        // An empty identifier clears the selection, which leaves the detail side with its empty
        // state.
        scene->model->select(QString());
        scene->store->operation.failNext(std::runtime_error("unreadable"));
        // This refresh meets the scripted failure. The lessons loaded before stay listed under the
        // banner, as the row check further down confirms.
        scene->controller->refresh();
        drainMainExecutor();
        // Set once the refresh has settled, so that both banners are on the screen together.
        RecordsControllerProbe::setCloudFailure(
            *scene->controller, QStringLiteral("SERVICE_UNAVAILABLE"),
            QStringLiteral("暂时无法连接云端，已保存的本机文字仍可阅读。"));
    }

    QCOMPARE(textOf(root, "pageTitle"),
             english ? QStringLiteral("Lesson Record") : QStringLiteral("课堂记录"));
    QVERIFY(shown(root, "refreshButton") && shown(root, "refreshButton")->isEnabled());
    if (state == u"empty") {
        QCOMPARE(textOf(root, "emptyTitle"), english ? QStringLiteral("No Saved Lessons Yet")
                                                     : QStringLiteral("还没有保存的课堂"));
        QQuickItem *start = shown(root, "startLessonButton");
        QVERIFY(start);
        // Emits the button's signal directly, without a mouse. The test's QML root counts the
        // requests, and one click must give one.
        QMetaObject::invokeMethod(start, "clicked");
        QCOMPARE(screen.root->property("startRequests").toInt(), 1);
    } else if (state == u"no-result") {
        QCOMPARE(textOf(root, "emptyTitle"), english ? QStringLiteral("No Matching Records")
                                                     : QStringLiteral("没有匹配的记录"));
        QVERIFY(shown(root, "clearSearchButton"));
        // The search can be cleared from two places here: beside the field and in the empty state.
        QVERIFY(shown(root, "emptyClearSearchButton"));
    } else {
        // Reached by "list", "detail" and "course-waiting", which all have a library, so reading
        // its lessons is valid here.
        QVERIFY(!shown(root, "emptyState"));
        QVERIFY(!shown(root, "clearSearchButton"));
        QVERIFY(shown(root, "storageFooter"));
        QVERIFY(shown(root, "dayHeading"));
        QVERIFY(shown(root, "record-" + UuidText::upper(library->forces.id)));
    }
    if (state == u"list") {
        QVERIFY(shown(root, "failureBanner"));
        QVERIFY(shown(root, "cloudBanner"));
        QVERIFY(shown(root, "detailEmptyState"));
    }
    if (state == u"course-waiting") {
        // While a cloud operation runs no course is taken: the picker stays, off, with the
        // reason, and a menu open when it began closes.
        QQuickItem *menu = shown(root, "courseMenu");
        // The starting point: the picker is on and has no note, so what is seen later comes from
        // the cloud operation.
        QVERIFY(menu && menu->isEnabled());
        QVERIFY(!shown(root, "courseNote"));
        QObject *popup = menu->property("popup").value<QObject *>();
        QMetaObject::invokeMethod(popup, "open");
        // The list has to be fully open before the operation begins, or its closing would prove
        // nothing.
        QTRY_VERIFY(popup->property("opened").toBool());
        QVERIFY(screen.save(QString::fromLatin1(QTest::currentDataTag()) + "-list-open"));
        RecordsControllerProbe::setCloudBusy(*scene->controller, true);
        QTRY_VERIFY(!popup->property("visible").toBool());
        QVERIFY(!menu->isEnabled());
        QCOMPARE(textOf(root, "courseNote"),
                 english ? QStringLiteral("A cloud operation is in progress. You can continue "
                                          "once it has finished.")
                         : QStringLiteral("云端操作进行中，完成后即可继续。"));
        // The directory's own actions do not wait for it.
        QVERIFY(shown(root, "refreshCourses"));
    }
    if (state == u"detail") {
        QVERIFY(!shown(root, "failureBanner"));
        QCOMPARE(textOf(root, "detailTitle"), QStringLiteral("Forces and motion"));
        QVERIFY(shown(root, "fullActions"));
        QVERIFY(shown(root, "caption-a"));
        QVERIFY(shown(root, "storageUploadButton"));
        QVERIFY(shown(root, "exportButton")->isEnabled());
    }
    // For "course-waiting" this shows the picker switched off; the picture of its open list was
    // saved before the operation began.
    QVERIFY(screen.save(QString::fromLatin1(QTest::currentDataTag())));
}

void RecordsScreenshotsTest::overlays_data()
{
    addVariants({"rename", "delete", "cloud-delete", "conflict", "conflict-installing",
                 "rename-waiting", "delete-waiting", "cloud-delete-waiting", "export"});
}

// Each confirmation and the export sheet over the record detail.
void RecordsScreenshotsTest::overlays()
{
    // Opens the row's overlay and checks it, saves the picture, and then, for some states, answers
    // the overlay. The answers come after the picture because they close it or change its buttons.
    QFETCH(QString, state);
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    Library library;
    RecordsScene &scene = library.scene;
    Screen screen(scene, language, appearance);
    QVERIFY(screen.open());
    QQuickItem *root = screen.content();
    RecordsViewModel &model = *scene.model;
    const bool english = language == InterfaceLanguage::english;
    // A confirmation whose answer could not be carried out now: its acting button is off, and
    // the note says why.
    const auto waits = [&](const QString &note) {
        // Waits for the note first, then reads the buttons, which exist by then. It returns a bool
        // because a QVERIFY in here would leave the lambda and not the test.
        return QTest::qWaitFor([&] { return shown(root, "alertNote"); }) &&
               textOf(root, "alertNote") == note && !shown(root, "alertConfirm")->isEnabled() &&
               shown(root, "alertCancel")->isEnabled();
    };

    if (state == u"rename") {
        model.requestRename();
        QTRY_VERIFY(shown(root, "alertField"));
        QCOMPARE(textOf(root, "alertField"), QStringLiteral("Forces and motion"));
        QVERIFY(shown(root, "alertConfirm")->isEnabled());
    } else if (state == u"delete") {
        model.requestDelete();
        QTRY_VERIFY(shown(root, "alertConfirm"));
        QVERIFY(textOf(root, "alertMessage").contains(QStringLiteral("Forces and motion")));
    } else if (state == u"cloud-delete") {
        // Cells is the uploaded lesson; forces, selected until now, has no cloud copy to delete.
        scene.select(library.cells.id);
        model.requestCloudDelete();
        QTRY_VERIFY(shown(root, "alertConfirm"));
    } else if (state == u"conflict") {
        // The conflict is placed in the controller directly, without a rename that the service
        // refuses. The title is the one field filled in, and it is the one the alert shows.
        CloudRecordMetadata current;
        current.title = QStringLiteral("Forces (edited on the tablet)");
        RecordsControllerProbe::setRenameConflict(*scene.controller, current);
        QTRY_VERIFY(shown(root, "alertConfirm"));
        QCOMPARE(textOf(root, "alertMessage"), current.title);
        // Only its answers close it.
        QTest::keyClick(screen.window, Qt::Key_Escape);
        QVERIFY(shown(root, "alertConfirm"));
        QVERIFY(shown(root, "alertConfirm")->isEnabled());
        QVERIFY(shown(root, "alertCancel")->isEnabled());
        QVERIFY(!shown(root, "alertNote"));
    } else if (state == u"conflict-installing") {
        // No answer could be carried out while an update installs: both are off, and the
        // alert says why.
        scene.controller->setCanStartOperation([] { return false; });
        // The gate is shut before the conflict appears, so the alert opens with its answers
        // already off.
        CloudRecordMetadata current;
        current.title = QStringLiteral("Forces (edited on the tablet)");
        RecordsControllerProbe::setRenameConflict(*scene.controller, current);
        QTRY_VERIFY(shown(root, "alertNote"));
        QCOMPARE(textOf(root, "alertNote"),
                 english ? QStringLiteral("An update is being installed. You can continue once "
                                          "it has finished.")
                         : QStringLiteral("正在安装更新，安装完成后即可继续。"));
        // Both answers are off here, so waits() does not fit: it expects the cancel button to stay
        // on.
        QVERIFY(!shown(root, "alertConfirm")->isEnabled());
        QVERIFY(!shown(root, "alertCancel")->isEnabled());
    } else if (state == u"rename-waiting") {
        model.requestRename();
        QTRY_VERIFY(shown(root, "alertField"));
        // Typed before the cloud turns busy: the alert is already open when the operation begins,
        // and the typed name has to survive the wait.
        model.setNewTitle(QStringLiteral("Forces, momentum and energy"));
        RecordsControllerProbe::setCloudBusy(*scene.controller, true);
        QVERIFY(waits(english ? QStringLiteral("A cloud operation is in progress. You can "
                                               "continue once it has finished.")
                              : QStringLiteral("云端操作进行中，完成后即可继续。")));
    } else if (state == u"delete-waiting") {
        model.requestDelete();
        QTRY_VERIFY(shown(root, "alertConfirm"));
        RecordsControllerProbe::setMutating(*scene.controller, true);
        QVERIFY(waits(english ? QStringLiteral("A change to a record is being saved. You can "
                                               "continue once it has been saved.")
                              : QStringLiteral("正在保存记录的更改，完成后即可继续。")));
    } else if (state == u"cloud-delete-waiting") {
        scene.select(library.cells.id);
        model.requestCloudDelete();
        QTRY_VERIFY(shown(root, "alertConfirm"));
        scene.controller->setCloudAPI(nullptr);
        // Comes after the API is gone, so whoever looks at the gate on this notice finds the cloud
        // out of reach.
        scene.controller->operationGateChanged();
        QVERIFY(waits(english ? QStringLiteral("The cloud can't be reached right now. You can "
                                               "continue later.")
                              : QStringLiteral("暂时无法连接云端，稍后才能继续。")));
    } else if (state == u"export") {
        model.requestExport();
        QTRY_VERIFY(shown(root, "chooseLocationButton"));
        QVERIFY(shown(root, "chooseLocationButton")->isEnabled());
        QCOMPARE(textOf(root, "sheetRecordTitle"), QStringLiteral("Forces and motion"));
    }
    // Taken before the answers below, so the waiting states are pictured with their note and the
    // disabled button.
    QVERIFY(screen.save(QString::fromLatin1(QTest::currentDataTag())));
    if (state == u"export") {
        // Gives two more pictures per row, such as "export-en-light-formatPicker-open".
        for (const QString picker : {"formatPicker", "contentPicker"})
            QVERIFY(screen.saveOpenList(picker, QString::fromLatin1(QTest::currentDataTag()) +
                                                    u'-' + picker + "-open"));
    }

    if (state == u"conflict-installing") {
        // The install ends without a restart: the answers are offered again, and one is taken.
        scene.controller->setCanStartOperation([] { return true; });
        QTRY_VERIFY(!shown(root, "alertNote"));
        QVERIFY(shown(root, "alertConfirm")->isEnabled());
        QVERIFY(shown(root, "alertCancel")->isEnabled());
        // Cancelling has to clear the conflict in the controller as well as close the alert;
        // otherwise the same question would still stand.
        QMetaObject::invokeMethod(shown(root, "alertCancel"), "clicked");
        QTRY_VERIFY(!shown(root, "alertConfirm"));
        QCOMPARE(scene.controller->renameConflict(), std::nullopt);
    }
    if (state == u"rename-waiting") {
        // Return does not take the name while it could not be saved; once the cloud operation
        // has ended, it saves the name as typed.
        screen.window->requestActivate();
        // Key events go to the item with focus in the window, so Return tests the field once it
        // has that focus.
        QTRY_VERIFY(shown(root, "alertField")->hasActiveFocus());
        QTest::keyClick(screen.window, Qt::Key_Return);
        QCOMPARE(model.alert(), RecordsViewModel::Alert::rename);
        // Ends the operation without touching the alert, so the next Return acts on the name typed
        // earlier.
        RecordsControllerProbe::setCloudBusy(*scene.controller, false);
        QTRY_VERIFY(!shown(root, "alertNote"));
        QVERIFY(shown(root, "alertConfirm")->isEnabled());
        QTest::keyClick(screen.window, Qt::Key_Return);
        QTRY_VERIFY(!shown(root, "alertConfirm"));
        // The alert closes before the rename has run through the queue; the new title can be read
        // after this.
        drainMainExecutor();
        QCOMPARE(model.detailTitle(), QStringLiteral("Forces, momentum and energy"));
    }
    if (state == u"delete") {
        // Escape dismisses without deleting.
        screen.window->requestActivate();
        QTest::keyClick(screen.window, Qt::Key_Escape);
        QTRY_COMPARE(model.alert(), RecordsViewModel::Alert::none);
        drainMainExecutor();
        // Four is the number of lessons the library inserts. The drain before it would have
        // carried out a deletion, had one been started.
        QCOMPARE(scene.store->storedRecords().size(), 4);
    }
}

// In a narrow detail pane the action bar shows symbols only; its buttons keep their names.
void RecordsScreenshotsTest::narrowPane()
{
    // Uses 720 instead of the usual 1040 for the window's width, which makes the action bar take
    // its compact form.
    Library library;
    Screen screen(library.scene, InterfaceLanguage::english, AppAppearance::light);
    QVERIFY(screen.open(720));
    QQuickItem *root = screen.content();
    QVERIFY(!shown(root, "fullActions"));
    QQuickItem *compact = shown(root, "compactActions");
    QVERIFY(compact);
    // Looked up inside the compact bar, so that a button of the same name elsewhere on the screen
    // is not taken for it.
    QQuickItem *remove = shown(compact, "deleteButton");
    QQuickItem *cloud = shown(compact, "cloudMenuButton");
    QQuickItem *rename = shown(compact, "renameButton");
    QVERIFY(remove && cloud && rename);
    // The button has no visible text, so its accessible name is what still tells it apart.
    QCOMPARE(rename->property("text").toString(), QString());
    QCOMPARE(accessibleName(rename), QStringLiteral("Rename"));
    QCOMPARE(accessibleName(remove), QStringLiteral("Delete Record"));
    QCOMPARE(accessibleName(cloud), QStringLiteral("Cloud Record Actions"));
    QVERIFY(screen.save("narrow-en-light"));
}

void RecordsScreenshotsTest::cloudRecordAndSizes_data()
{
    addVariants({"cloud-record"});
}

// A record read from the cloud names its languages in the interface language, in its row and in
// its detail; file sizes are written in the interface language too, also where the computer's
// locale would write them in English.
void RecordsScreenshotsTest::cloudRecordAndSizes()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    const bool english = language == InterfaceLanguage::english;
    RecordsScene scene;
    // Put in the record service and not in the store, so this lesson exists in the cloud alone
    // until it is downloaded.
    const LessonRecord laptop = RecordsScene::record("From the laptop", "2024-05-03T09:00:00.000Z",
                                                     30, RecordsScene::bilingual());
    const CloudContent content = CloudContent::freeze(laptop);
    scene.service.put(FakeRecordService::uploaded(laptop.title, content), content);
    const LessonRecord note =
        RecordsScene::record("Short note", "2024-05-03T08:00:00.000Z", 1,
                             {confirmedSegment("n", 0, "See you on Monday.", "周一见。")});
    // This lesson is on the computer alone. Both are in place before the screen opens, whose
    // reload then lists them together.
    scene.insert(note);
    Screen screen(scene, language, appearance);
    QVERIFY(screen.open());
    QQuickItem *root = screen.content();
    const QString tag = QString::fromLatin1(QTest::currentDataTag());

    QCOMPARE(scene.controller->records().size(), 2);
    // The cloud lesson started at 09:00, an hour after the note, and comes first in the list.
    const QUuid fromCloud = scene.controller->records().first().record.id;
    // The controller keeps the codes as they came; turning them into names is left to the screen,
    // which is checked next.
    QCOMPARE(scene.controller->records().first().record.cloudLanguageDescription,
             QStringLiteral("en → zh-Hans"));
    const QString languages = english ? QStringLiteral("English → Simplified Chinese")
                                      : QStringLiteral("英语 → 简体中文");
    QQuickItem *row = shown(root, "record-" + UuidText::upper(fromCloud));
    QVERIFY(row);
    QCOMPARE(textOf(row, "rowLanguages"), languages);
    QCOMPARE(textOf(root, "storageText"), english
                                              ? QStringLiteral("Cloud storage · 0 bytes / 104.9 MB")
                                              : QStringLiteral("云端存储 · 0 字节 / 104.9 MB"));
    scene.select(fromCloud);
    // The list knows the cloud lesson without its captions; they are there after the download and
    // the drain.
    scene.model->download();
    drainMainExecutor();
    QVERIFY(scene.model->hasSegments());
    QTRY_VERIFY(!shown(root, "bodyNotice"));
    // The languages are the last part of the line, so the date and duration before them are not
    // fixed here. On failure the whole line is printed.
    QVERIFY2(textOf(root, "detailMeta").endsWith(" · " + languages),
             qPrintable(textOf(root, "detailMeta")));
    QVERIFY(screen.save(tag));

    // A short record of this computer's says how much its upload takes, in bytes.
    scene.select(note.id);
    QTRY_VERIFY(shown(root, "uploadNote"));
    // Accepts a whole number from 1 to 999 followed by the unit in the interface language: "57
    // bytes" passes, "0 bytes" and "1.2 kB" do not. The exact size is left open, as it depends on
    // how the text is packed.
    const QRegularExpression size(
        english ? QStringLiteral("^Original and translation · [1-9][0-9]{0,2} bytes\\. ")
                : QStringLiteral("^原文与译文 · [1-9][0-9]{0,2} 字节。"));
    QVERIFY2(size.match(textOf(root, "uploadNote")).hasMatch(),
             qPrintable(textOf(root, "uploadNote")));
    QVERIFY(screen.save(tag + "-upload"));
}

void RecordsScreenshotsTest::searchRowTakesTheClick_data()
{
    // Where on the search row, which spans the list pane above its divider, with 16 points of
    // space on every side of what it shows: as fractions of the row's width and height.
    QTest::addColumn<QPointF>("at");
    // The -1 is a mark and not a fraction: it asks for the point where the magnifier is drawn.
    QTest::newRow("magnifier") << QPointF(-1, 0.5);
    QTest::newRow("left end") << QPointF(0, 0.5);
    QTest::newRow("top") << QPointF(0.5, 0);
    QTest::newRow("bottom") << QPointF(0.5, 1);
    QTest::newRow("right end") << QPointF(1, 0.5);
}

// A click anywhere on the search row, its magnifier included, puts the cursor in the field:
// what is typed next searches.
void RecordsScreenshotsTest::searchRowTakesTheClick()
{
    QFETCH(QPointF, at);
    Library library;
    Screen screen(library.scene, InterfaceLanguage::english, AppAppearance::light);
    QVERIFY(screen.open());
    screen.window->requestActivate();
    // Focus and typed keys depend on an active window, so the test waits for the window manager to
    // grant it.
    QVERIFY(QTest::qWaitForWindowActive(screen.window));
    QQuickItem *pane = shown(screen.content(), "recordList");
    QQuickItem *field = shown(pane, "searchField");
    QVERIFY(pane && field);
    // The row: the pane's top down to the divider that ends the column holding the field.
    QQuickItem *column = field;
    // Climbs from the field to the direct child of the pane that contains it. This ends because
    // the field was looked up inside the pane.
    while (column->parentItem() != pane)
        column = column->parentItem();
    // Leaves out 16 at the left and right and 1 for the divider below. A pane 300 wide with a
    // column 53 high gives a row from x 16 to 284 and from y 0 to 52.
    const QRectF row(16, 0, pane->width() - 32, column->height() - 1);
    // The fractions are laid over the row less 2 on every side, so 0 and 1 still hit it: in a row
    // from 16 to 284, 0 gives x 18 and 1 gives x 282. The magnifier's point is 8 from the left
    // edge, at mid-height.
    const QPointF point = at.x() < 0 ? QPointF(row.left() + 8, row.center().y())
                                     : QPointF(row.left() + 2 + at.x() * (row.width() - 4),
                                               row.top() + 2 + at.y() * (row.height() - 4));
    // Takes the focus away from the field first, so that having it afterwards is the click's
    // doing.
    screen.content()->forceActiveFocus();
    QVERIFY(!field->hasActiveFocus());
    // The point is in the pane's coordinates, while the click needs those of the window.
    QTest::mouseClick(screen.window, Qt::LeftButton, {}, pane->mapToScene(point).toPoint());
    QTRY_VERIFY(field->hasActiveFocus());
    // The keys are sent to the window and not to the field, so they arrive in the search if the
    // click moved the focus there.
    for (const char key : {'o', 'h', 'm'})
        QTest::keyClick(screen.window, key);
    QCOMPARE(library.scene.model->query(), QStringLiteral("ohm"));
}

QTEST_MAIN(RecordsScreenshotsTest)
#include "tst_records_screenshots.moc"
