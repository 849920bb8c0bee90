// ctest-labels: x11 tls
#include "LessonScenes.h"
#include "views/QmlWarnings.h"
#include "views/ScreenVariants.h"
#include "views/ScreenWindow.h"

#include "classroom/ClassroomFailure.h"
#include "views/lesson/LessonViews.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tarvex;
using namespace tarvex::test;

// QTest::addColumn and QFETCH carry the rows' values through QVariant, so both enums are declared
// as metatypes. The macro specialises a global template, which is why these lines stand outside
// the anonymous namespace.
Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(AppAppearance)

namespace {

// The start-lesson screen over a lesson scene, on a real window.
struct ScreenFixture : ScreenWindow
{
    // The appearance goes into the scene's own preferences, the same object the base was given,
    // before open() loads any QML. The views are installed on the engine here for the same reason.
    ScreenFixture(LessonScene &scene, AppAppearance appearance)
        : ScreenWindow(scene.preferences), scene(scene)
    {
        scene.preferences.setAppearance(appearance);
        LessonViews::install(engine);
    }

    // Hides the base's open() and calls it with this screen's file. The three objects are handed
    // over as plain QObject pointers, so the scene keeps ownership; only the width is chosen here.
    bool open(int width)
    {
        return ScreenWindow::open(
            QStringLiteral("views/StartLessonScreenshot.qml"),
            {{"draft", QVariant::fromValue<QObject *>(scene.draft.get())},
             {"form", QVariant::fromValue<QObject *>(scene.form.get())},
             {"actions", QVariant::fromValue<QObject *>(scene.actions.get())}},
            [width](QQuickWindow &window) { window.setWidth(width); });
    }

    // Not owned: the scene must outlive the fixture, so each test declares its scene first and its
    // screen after it.
    LessonScene &scene;
};

} // namespace

// Pictures of the start-lesson screen in the states a user meets, in English and Chinese, for
// review; and checks of what the pictures cannot be trusted to show.
class LessonScreenshotsTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once, before the first test function, so it is in force before any screen
    // is loaded.
    void initTestCase() { failOnQmlWarnings(); }
    void states_data();
    void states();
    void linkThatCannotBeOpened_data();
    void linkThatCannotBeOpened();
    void startButtonFocusMark_data();
    void startButtonFocusMark();
};

// Seven states in two languages make 14 rows, and three more cover dark and narrow screens. The
// row's tag ends up in the picture's name, so tags must be unique and fit for a file name.
void LessonScreenshotsTest::states_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<AppAppearance>("appearance");
    QTest::addColumn<int>("width");
    // states() compares these strings literally. A new name without a branch there runs on the
    // plain scene.
    const QStringList states{"signed-out",    "courses", "device-missing",    "starting",
                             "start-failure", "waiting", "previous-classroom"};
    for (const QString &state : states) {
        QTest::addRow("%s-en", qPrintable(state))
            << state << InterfaceLanguage::english << AppAppearance::light << 860;
        QTest::addRow("%s-zh", qPrintable(state))
            << state << InterfaceLanguage::simplifiedChinese << AppAppearance::light << 860;
    }
    QTest::newRow("courses-zh-dark")
        << "courses" << InterfaceLanguage::simplifiedChinese << AppAppearance::dark << 860;
    QTest::newRow("courses-en-narrow")
        << "courses" << InterfaceLanguage::english << AppAppearance::light << 520;
    QTest::newRow("starting-zh-narrow")
        << "starting" << InterfaceLanguage::simplifiedChinese << AppAppearance::light << 360;
}

// Puts the scene into the row's state, lets queued work finish, and only then builds the screen,
// so the checks and the picture see a settled state.
void LessonScreenshotsTest::states()
{
    QFETCH(QString, state);
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    QFETCH(int, width);

    // Declared before the scene, so it is destroyed after the draft that is given a pointer to its
    // courses.
    CourseScene courses;
    LessonScene scene(language);
    if (state == u"courses" || state == u"device-missing") {
        QVERIFY(courses.loadFresh(
            courseDirectory(2, {course(physicsID, QStringLiteral("Physics 101")),
                                course(chemistryID, QStringLiteral("Organic Chemistry"))})));
        // Only these two states give the draft a course list; the courseRow check below expects no
        // row in the others.
        scene.draft->setCourses(&courses.courses);
        scene.draft->setCourseId(physicsID);
    }
    if (state == u"signed-out")
        scene.signOut();
    if (state == u"device-missing") {
        // The chosen microphone was unplugged; the course chosen earlier has been deleted.
        scene.preferences.setMicrophone(MicrophoneSelection::device(QStringLiteral("mic-usb")));
        // Replaces the physicsID set above with an id that the two loaded courses do not include.
        scene.draft->setCourseId(historyID);
    }
    if (state == u"starting") {
        // Held before the start asks for it, so the start is still connecting when the screen is
        // drawn.
        scene.api->hold(QStringLiteral("capabilities"));
        scene.actions->start();
    }
    if (state == u"start-failure") {
        // The answer must be scripted before start(), which would otherwise meet the scene's usual
        // one.
        scene.api->script(QStringLiteral("capabilities"),
                          failure(ClassroomFailure(QStringLiteral("QUOTA_EXHAUSTED"))));
        scene.actions->start();
    }
    if (state == u"waiting") {
        ClassroomServiceProbe::setLocalSessionID(scene.service, QUuid::createUuid());
        ClassroomState occupied = snapshot(std::nullopt, 42);
        occupied.occupancy = ClassroomState::Occupancy{"conn-1",     "room-1",     "ACTIVE", true,
                                                       std::nullopt, std::nullopt, "7200000"};
        // Set as the fallback answer, not scripted for one named call as in the other states, and
        // again before start().
        scene.api->fallback = occupied;
        scene.actions->start();
    }
    if (state == u"previous-classroom") {
        // The classroom comes from restore() reading this answer; no start is made in this state.
        scene.api->script(QStringLiteral("current"), snapshot(classroom()));
        jobResult(scene.restore());
    }
    drainMainExecutor();

    ScreenFixture screen(scene, appearance);
    QVERIFY(screen.open(width));
    QQuickItem *root = screen.content();
    const bool english = language == InterfaceLanguage::english;

    QCOMPARE(textOf(root, "pageTitle"),
             english ? QStringLiteral("Start Lesson") : QStringLiteral("开始课堂"));
    // shown() gives null for an item that is not on show, so each comparison works both ways: the
    // item must appear in its state and be absent from the others.
    QCOMPARE(shown(root, "signInNotice") != nullptr, state == u"signed-out");
    QCOMPARE(shown(root, "courseRow") != nullptr, scene.draft->courses() != nullptr);
    QCOMPARE(shown(root, "phaseCapsule") != nullptr, state == u"starting");
    QCOMPARE(shown(root, "cancelButton") != nullptr, state == u"starting");
    QCOMPARE(shown(root, "refreshButton") != nullptr, state != u"starting");
    // A waiting start shows the failure notice and the countdown together; a failed one shows the
    // notice alone.
    QCOMPARE(shown(root, "failureNotice") != nullptr,
             state == u"start-failure" || state == u"waiting");
    QCOMPARE(shown(root, "countdown") != nullptr, state == u"waiting");
    QCOMPARE(shown(root, "previousClassroomNotice") != nullptr, state == u"previous-classroom");
    // The expected value comes from the actions object, so this proves only that the button agrees
    // with it. The device-missing check below pins the value itself.
    QCOMPARE(shown(root, "startButton")->isEnabled(), scene.actions->startEnabled());
    QCOMPARE(textOf(root, "inputDescription"), scene.form->inputDescription());
    if (state == u"device-missing")
        QVERIFY(!scene.actions->startEnabled());

    // The form does not respond while a start connects.
    QCOMPARE(shown(root, "saveTextSwitch")->isEnabled(), state != u"starting");
    // Saved last: a failed check returns from the function, so a picture is written only for a row
    // that passed. The row "courses-en-narrow" gives "start-lesson-courses-en-narrow".
    QVERIFY(screen.save("start-lesson-" + QString::fromLatin1(QTest::currentDataTag())));
}

void LessonScreenshotsTest::linkThatCannotBeOpened_data()
{
    // The shared rows must supply the "language" and "appearance" columns, which both tests using
    // them fetch by name.
    addEveryLanguageAndAppearance();
}

// A desktop that can open no web page (no opener, no browser): "Manage Courses on the Web" says
// so under the course picker instead of doing nothing.
void LessonScreenshotsTest::linkThatCannotBeOpened()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    CourseScene courses;
    LessonScene scene(language);
    QVERIFY(
        courses.loadFresh(courseDirectory(2, {course(physicsID, QStringLiteral("Physics 101"))})));
    scene.draft->setCourses(&courses.courses);
    scene.draft->setCourseId(physicsID);
    drainMainExecutor();
    ScreenFixture screen(scene, appearance);
    QVERIFY(screen.open(860));
    QQuickItem *root = screen.content();
    // Checked before the click, so the notice found later must come from it.
    QVERIFY(!shown(root, "linkRefusedNotice"));

    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing; the restoring code relies on that difference.
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    // The environment belongs to the whole process, and with an empty PATH a program can no longer
    // be found by its bare name.
    qputenv("PATH", "");
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    // Emits the button's signal by name, so the test does not depend on where the button lies.
    QMetaObject::invokeMethod(shown(root, "manageCourses"), "clicked");
    qputenv("PATH", path);
    if (!browser.isNull())
        qputenv("BROWSER", browser);
    // The refusal comes only after the portal and xdg-open have both been tried, each a process
    // or bus round trip of its own: a loaded machine takes longer than QTRY's default.
    QTRY_VERIFY_WITH_TIMEOUT(shown(root, "linkRefusedNotice"), 30000);
    // localized() takes the Chinese text in both languages and gives the wording for the row's
    // language.
    QCOMPARE(textOf(root, "linkRefusedNotice"),
             localized(language, QStringLiteral("无法打开默认浏览器，请重试。")));
    QVERIFY(
        screen.save("start-lesson-link-refused-" + QString::fromLatin1(QTest::currentDataTag())));
}

void LessonScreenshotsTest::startButtonFocusMark_data()
{
    // Shares the other test's rows, so a change to them alters both sets of pictures.
    linkThatCannotBeOpened_data();
}

// The start button reached with the keyboard shows its focus mark, apart from its fill.
void LessonScreenshotsTest::startButtonFocusMark()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    LessonScene scene(language);
    drainMainExecutor();
    ScreenFixture screen(scene, appearance);
    QVERIFY(screen.open(860));
    // An item gets active focus only in an active window, so the window must be activated and
    // waited for first.
    screen.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(screen.window));
    QQuickItem *start = shown(screen.content(), "startButton");
    QVERIFY(start && start->isEnabled());
    // The Tab reason stands for the keyboard: Qt Quick Controls treat it as visual focus, unlike
    // focus given by a mouse click.
    QMetaObject::invokeMethod(start, "forceActiveFocus",
                              Q_ARG(Qt::FocusReason, Qt::TabFocusReason));
    QTRY_VERIFY(start->hasActiveFocus());
    // Looked up inside the button. It must be wider than the button, so that part of it lies
    // outside the fill.
    QQuickItem *ring = shown(start, "focusRing");
    QVERIFY(ring && ring->width() > start->width());
    QVERIFY(screen.save("start-lesson-focus-start-button-" +
                        QString::fromLatin1(QTest::currentDataTag())));
}

QTEST_MAIN(LessonScreenshotsTest)
#include "tst_lesson_screenshots.moc"
