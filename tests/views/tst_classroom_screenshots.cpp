// ctest-labels: x11
#include "ClassroomScenes.h"
#include "views/ControlReach.h"
#include "views/QmlWarnings.h"
#include "views/ScreenWindow.h"

#include "views/lesson/LessonViews.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <optional>

using namespace tarvex;
using namespace tarvex::test;

// These declarations let both enums be carried as test-data columns: states_data() stores them and
// QFETCH in states() reads them back by the same type.
Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(AppAppearance)

namespace {

// The classroom screen over a scene's model, on a real window.
struct Screen : ScreenWindow
{
    // The scene is kept by reference, so it has to outlive the screen. Both tests declare the
    // scene first, which makes it the last of the two to be destroyed.
    explicit Screen(ClassroomFixture &scene) : ScreenWindow(scene.preferences), scene(scene)
    {
        // Done in the constructor so that the engine is prepared before open() loads the QML file.
        LessonViews::install(engine);
    }

    bool open()
    {
        return ScreenWindow::open(QStringLiteral("views/ClassroomScreenshot.qml"),
                                  {{"model", QVariant::fromValue<QObject *>(scene.model.get())}});
    }

    // Let bindings, the list's layout and the scene graph settle before the picture.
    bool save(const QString &name) { return ScreenWindow::save(name, 80); }

    ClassroomFixture &scene;
};

// Brings the scene's lesson to one of the states the screenshots show.
bool reach(ClassroomFixture &scene, const QString &state)
{
    // "ended" and "save-failed" are built first and return early, because they do not share the
    // live start, the source switching and the usage figure that the states further down begin
    // with.
    if (state == u"ended") {
        if (!scene.harness.startLive())
            return false;
        scene.speak(4, false);
        scene.harness.coordinator->end();
        // end() alone is not enough: run() lets the harness carry the ending through before the
        // phase is read.
        scene.harness.run();
        return scene.harness.coordinator->phase() == SessionPhase::ended;
    }
    if (state == u"save-failed") {
        // The harness has its own name for this situation, "saveFailed", which differs from the
        // hyphenated state name used in the rows and the picture names.
        if (!scene.harness.reach(QStringLiteral("saveFailed")))
            return false;
        return true;
    }
    if (!scene.harness.startLive())
        return false;
    // Without this the model reports no source picker, so the pictures of the states below would
    // lack it.
    scene.admitSwitching();
    // The live picture gets seven captions and passes true as the second argument; the states that
    // stop the lesson get five and pass false.
    scene.speak(state == u"live" ? 7 : 5, state == u"live");
    // Sets the usage alone, with no notice and no countdown. The text is in milliseconds: 94000 is
    // 94 seconds, or 01:34.
    scene.harness.coordinator->synchronizeControl(std::nullopt, std::nullopt,
                                                  QStringLiteral("94000"));
    if (state == u"live")
        return true;
    if (state == u"paused-countdown") {
        scene.harness.coordinator->pause();
        scene.harness.run();
        // Sent after the pause has settled, so the countdown of 45 seconds belongs to a lesson
        // that is already paused.
        scene.harness.coordinator->synchronizeControl(CaptionNotice::controlPlaneWaiting, 45,
                                                      QStringLiteral("94000"));
        return scene.harness.coordinator->phase() == SessionPhase::paused;
    }
    if (state == u"paused-finish-timed-out") {
        // The service never finished the pause's drain: the lesson rests with what was confirmed
        // and says that the last words may be missing.
        scene.harness.classroom->finishOperation.hold();
        scene.harness.coordinator->pause();
        // The held finish cannot complete, so moving the harness clock on by six seconds is what
        // brings the timeout. Holding it after pause() could let the drain finish first.
        scene.harness.advance(6);
        scene.harness.run();
        // The phase alone would not do, since an ordinary pause also ends in paused; the notice
        // tells the two apart.
        return scene.harness.coordinator->phase() == SessionPhase::paused &&
               scene.harness.coordinator->notice() == CaptionNotice::finishTimedOut;
    }
    if (state == u"reconnecting") {
        // The notice passed to interrupt() decides where the lesson lands: a lost network leads to
        // reconnecting, a missing audio device leads to error in the branch below.
        scene.harness.coordinator->interrupt(CaptionNotice::networkUnavailable);
        scene.harness.run();
        scene.harness.coordinator->synchronizeControl(CaptionNotice::controlPlaneWaiting, 20,
                                                      QStringLiteral("94000"));
        return scene.harness.coordinator->phase() == SessionPhase::reconnecting;
    }
    if (state == u"error") {
        scene.harness.coordinator->interrupt(CaptionNotice::audioDeviceUnavailable);
        scene.harness.run();
        return scene.harness.coordinator->phase() == SessionPhase::error;
    }
    // A state name that matches no branch fails the test here instead of giving a picture of the
    // wrong state.
    return false;
}

} // namespace

// Pictures of the classroom screen in the states a lesson goes through, in English and Chinese,
// light and dark, for review; and checks of what a picture cannot be trusted to show.
class ClassroomScreenshotsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        failOnQmlWarnings();
        // Fixes the time zone before a window is opened, so that local times do not differ from
        // one machine to the next.
        qputenv("TZ", "UTC");
    }

    void states_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<InterfaceLanguage>("language");
        QTest::addColumn<AppAppearance>("appearance");
        // Seven states in two languages and two appearances give 28 rows. The row name also
        // becomes part of the picture's name, as in "classroom-live-en-light", so it has to stay
        // unique.
        for (const char *state : {"live", "paused-countdown", "paused-finish-timed-out",
                                  "reconnecting", "error", "save-failed", "ended"}) {
            QTest::addRow("%s-en-light", state)
                << QString::fromLatin1(state) << InterfaceLanguage::english << AppAppearance::light;
            QTest::addRow("%s-en-dark", state)
                << QString::fromLatin1(state) << InterfaceLanguage::english << AppAppearance::dark;
            QTest::addRow("%s-zh-light", state)
                << QString::fromLatin1(state) << InterfaceLanguage::simplifiedChinese
                << AppAppearance::light;
            QTest::addRow("%s-zh-dark", state)
                << QString::fromLatin1(state) << InterfaceLanguage::simplifiedChinese
                << AppAppearance::dark;
        }
    }

    void states()
    {
        QFETCH(QString, state);
        QFETCH(InterfaceLanguage, language);
        QFETCH(AppAppearance, appearance);

        ClassroomFixture scene;
        // Language, appearance and lesson state are all in place before the screen is built, so
        // the window opens directly in the state to be pictured.
        scene.preferences.setInterfaceLanguage(language);
        scene.preferences.setAppearance(appearance);
        QVERIFY(reach(scene, state));
        Screen screen(scene);
        QVERIFY(screen.open());
        QQuickItem *root = screen.content();
        const bool english = language == InterfaceLanguage::english;

        QCOMPARE(textOf(root, "pageTitle"), english ? QStringLiteral("Live Bilingual Classroom")
                                                    : QStringLiteral("实时双语课堂"));
        QQuickItem *pause = shown(root, "pauseButton");
        QVERIFY(pause);
        // Expected values come from the view model where the point is that the screen agrees with
        // it; what the model itself should say in each phase is tested with the view model.
        QCOMPARE(pause->isEnabled(), scene.model->canPauseOrResume());
        QCOMPARE(pause->property("text").toString(),
                 localized(language,
                           scene.model->live() ? QStringLiteral("暂停") : QStringLiteral("恢复")));
        QCOMPARE(shown(root, "endButton")->isEnabled(), scene.model->canEnd());
        QCOMPARE(shown(root, "noticeBanner") != nullptr, scene.model->hasNotice());
        QCOMPARE(shown(root, "serverBanner") != nullptr, scene.model->showsServerBanner());
        // This check and the one for the retry button go by the state's name and not by the model,
        // so they also catch a model that is wrong about the state.
        QCOMPARE(shown(root, "saveFailureBanner") != nullptr, state == u"save-failed");
        QCOMPARE(shown(root, "noticeRetryButton") != nullptr,
                 state == u"reconnecting" || state == u"error");
        // A notice without arguments yields 0 from value(0), so one expression serves both kinds.
        // For "paused-countdown" the argument is the 45 seconds given in reach().
        if (scene.model->hasNotice())
            QCOMPARE(textOf(root, "noticeText"),
                     text(language, scene.model->noticeKey(),
                          {scene.model->noticeArguments().value(0).toLongLong()}));
        QCOMPARE(shown(root, "audioSourcePicker") != nullptr, scene.model->showsSourcePicker());
        QCOMPARE(shown(root, "readingPlaceholder") != nullptr,
                 !scene.model->rows()->placeholderKey().isEmpty());
        QVERIFY(screen.save("classroom-" + QString::fromLatin1(QTest::currentDataTag())));
    }

    void readingBack()
    {
        // A long lesson read from further back: the list stops following, the new captions do
        // not move the text being read, and the way back is offered.
        ClassroomFixture scene;
        QVERIFY(scene.harness.startLive());
        // Thirty captions are meant to overfill the list; if they all fitted, the wheel below
        // could not move it.
        scene.speak(30, false);
        Screen screen(scene);
        QVERIFY(screen.open());
        QTest::qWait(50);
        auto *list = qobject_cast<QQuickItem *>(shown(screen.content(), "readingScroller"));
        QVERIFY(list);
        // The starting point has to hold first, or the later checks that following has stopped
        // would prove nothing.
        QVERIFY(scene.model->follow()->following());
        QVERIFY(!shown(screen.content(), "backToLatestControl"));

        const QPoint middle(list->width() / 2, list->height() / 2);
        // The event is sent to the window, so the list's middle has to be turned from the list's
        // coordinates into the window's.
        const QPoint inWindow = list->mapToScene(middle).toPoint();
        // One wheel notch is 120 units, so this is five notches. A positive vertical angle scrolls
        // up, towards earlier captions.
        QWheelEvent wheel(inWindow, screen.window->mapToGlobal(inWindow), QPoint(),
                          QPoint(0, 5 * 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(screen.window, &wheel);
        QTest::qWait(50);
        QVERIFY(!scene.model->follow()->following());
        QVERIFY(shown(screen.content(), "backToLatestControl"));
        // The position that has to survive both the new captions and the click on the capsule.
        const double readAt = list->property("contentY").toDouble();
        scene.speak(3, false);
        QTest::qWait(50);
        QCOMPARE(list->property("contentY").toDouble(), readAt);
        QVERIFY(screen.save("classroom-reading-back-en-light"));

        // A click on the capsule, off its button, where a line of the captions lies beneath it,
        // is the capsule's: the hidden line takes no focus and no selection, no word is looked
        // up, and the list stays where it was read.
        QQuickItem *capsule = shown(screen.content(), "backToLatestControl");
        QQuickItem *button = shown(capsule, "backToLatestButton");
        QVERIFY(capsule && button);
        const controlReach::PressMap presses(screen.content());
        // The list's rows are children of its content item, so searching from here finds what lies
        // in the captions and leaves out the capsule drawn above them.
        auto *captions = list->property("contentItem").value<QQuickItem *>();
        std::optional<QPoint> overText;
        // Tries points two pixels apart, starting 4 pixels in from the sides and within the middle
        // half of the height; a capsule 32 high is scanned from 8 up to 24. The first hit ends
        // both loops.
        for (qreal x = 4; !overText && x < capsule->width() - 4; x += 2) {
            for (qreal y = capsule->height() / 4; !overText && y < capsule->height() * 3 / 4;
                 y += 2) {
                const QPoint point = capsule->mapToScene({x, y}).toPoint();
                QQuickItem *beneath = presses.target(captions, point);
                // A hit on the content item itself is bare space between rows, which would not
                // show whether a caption takes the click. Points on the button are left out
                // because a click there would return to the latest caption.
                if (beneath && beneath != captions &&
                    !button->contains(button->mapFromScene(point)))
                    overText = point;
            }
        }
        // Without a caption beneath the capsule the click would prove nothing, so the test fails
        // here instead of passing emptily.
        QVERIFY2(overText, "no caption text lies beneath the capsule");
        QTest::mouseClick(screen.window, Qt::LeftButton, {}, *overText);
        QTest::qWait(50);
        QVERIFY(!captions->isAncestorOf(screen.window->activeFocusItem()));
        QVERIFY(!scene.lookup.selection());
        QVERIFY(!scene.model->follow()->following());
        QCOMPARE(list->property("contentY").toDouble(), readAt);

        scene.model->follow()->backToLatest();
        QTest::qWait(50);
        QVERIFY(scene.model->follow()->following());
        // A larger contentY is further down the list, so this shows that the view moved on towards
        // the newest caption.
        QVERIFY(list->property("contentY").toDouble() > readAt);
        QVERIFY(!shown(screen.content(), "backToLatestControl"));
    }
};

QTEST_MAIN(ClassroomScreenshotsTest)
#include "tst_classroom_screenshots.moc"
