// ctest-labels: x11
#include "ControlReach.h"
#include "Screenshots.h"
#include "views/QmlWarnings.h"

#include "support/DrainMainExecutor.h"
#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"

#include "audio/AudioInputController.h"
#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "support/MemoryDefaultsStore.h"
#include "support/async/ManualClock.h"
#include "views/QmlTestEngine.h"
#include "views/captions/CaptionViews.h"
#include "views/lesson/LessonViews.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tarvex;

// Lets QFETCH and the test columns carry the language in a QVariant.
Q_DECLARE_METATYPE(InterfaceLanguage)

namespace {

const AudioInputDevice desk{QStringLiteral("mic-1"), QStringLiteral("Desk microphone")};
// The title check expects this name in full, so the control may elide it when drawing but must not
// shorten the text property itself.
const AudioInputDevice headset{QStringLiteral("mic-2"),
                               QStringLiteral("USB Headset with a rather long device name")};

// Searches breadth first, so of several items with one name the one nearest the root wins; root
// itself counts. It walks visual children, which also reaches items whose QObject parent lies
// elsewhere. Gives null when nothing matches.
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

} // namespace

// Pictures of the classroom's audio-source picker with its menu, in English and Chinese, and
// what a pick reports.
class AudioSourcePickerScreenshotsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { failOnQmlWarnings(); }
    void states_data();
    void states();
};

void AudioSourcePickerScreenshotsTest::states_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<InterfaceLanguage>("language");
    // Three states in two languages make six rows. The row's tag also names the picture, so
    // "switching-en" is saved as audio-source-switching-en.png; tags must stay unique and fit for
    // a file name.
    for (const char *state : {"system-audio-menu", "headset-failure", "switching"}) {
        QTest::addRow("%s-en", state) << QString::fromLatin1(state) << InterfaceLanguage::english;
        QTest::addRow("%s-zh", state)
            << QString::fromLatin1(state) << InterfaceLanguage::simplifiedChinese;
    }
}

void AudioSourcePickerScreenshotsTest::states()
{
    QFETCH(QString, state);
    QFETCH(InterfaceLanguage, language);

    // These locals are built in order of need, each one before the objects that take it, and are
    // destroyed in reverse.
    MemoryDefaultsStore defaults;
    AppPreferences preferences(defaults, {});
    preferences.setInterfaceLanguage(language);
    ManualClock clock;
    FakeDeviceCatalog catalog;
    catalog.list = {desk, headset};
    catalog.defaultInput = desk.uid;
    catalog.change();
    FakeCaptureFactory captures;
    AudioInputController audio(
        catalog, captures.factory(), [] { return false; }, 60, clock);
    DesktopAppearance desktop;
    Design design(preferences, desktop);
    InterfaceTexts texts(preferences);
    QmlTestEngine engine;
    CaptionViews::install(engine, design, texts);
    LessonViews::install(engine);

    // The other two states both have the headset as their current source.
    const bool systemAudio = state.startsWith(u"system-audio");
    const AudioCaptureRequest current = systemAudio
                                            ? AudioCaptureRequest{LessonInput::systemAudio, {}}
                                            : AudioCaptureRequest{LessonInput::microphone, headset};
    QVariantMap initial{{"audio", QVariant::fromValue<QObject *>(&audio)},
                        // As the classroom service gives it.
                        {"current", QVariant::fromValue(std::optional(current))},
                        {"changing", state == u"switching"}};
    // The key is left out in the other states, so the QML keeps its own default for failure.
    if (state == u"headset-failure")
        initial.insert("failure", QVariant::fromValue(std::optional<AudioInputFailure>(
                                      AudioInputFailure::deviceUnavailable)));
    // The QML is read from the source tree, so TARVEX_SOURCE_DIR must be set. Without it the path
    // starts at /tests and the readiness check below fails.
    QQmlComponent component(&engine,
                            QUrl::fromLocalFile(qEnvironmentVariable("TARVEX_SOURCE_DIR") +
                                                "/tests/views/AudioSourcePickerScreenshot.qml"));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    // Initial properties are in place before the bindings are first evaluated, so the picker never
    // starts with a missing controller or source.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(initial));
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    window->setPosition(40, 40);
    window->show();
    // The click and the grab below need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QQuickItem *control = find(window->contentItem(), "audioSourceControl");
    QVERIFY(control);
    QCOMPARE(control->isEnabled(), state != u"switching");
    const QString title =
        find(window->contentItem(), "audioSourceTitle")->property("text").toString();
    const bool english = language == InterfaceLanguage::english;
    // While a switch runs, the title tells of the switch instead of naming a source.
    if (state == u"switching")
        QCOMPARE(title, english ? QStringLiteral("Switching…") : QStringLiteral("正在切换…"));
    else
        QCOMPARE(title, systemAudio ? (english ? QStringLiteral("System Audio")
                                               : QStringLiteral("系统音频"))
                                    : headset.name);
    const QString status =
        find(window->contentItem(), "audioSourceStatus")->property("text").toString();
    // The expected text goes through the same translation as the interface, so one check serves
    // both languages.
    if (state == u"headset-failure")
        QCOMPARE(
            status,
            localized(language, AudioInputFailure(AudioInputFailure::deviceUnavailable).message()));

    // Only this state opens the menu, by a click on the middle of the control. mouseClick() takes
    // window coordinates, hence the mapping from the control to the scene.
    if (systemAudio) {
        QTest::mouseClick(
            window, Qt::LeftButton, {},
            control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint());
        // A fixed time for the menu to open before the picture is taken.
        QTest::qWait(300);
    }
    QTest::qWait(50);
    // save() returns false when the file cannot be written, so a missing folder fails the test
    // instead of silently leaving no picture.
    QVERIFY(window->grabWindow().save(screenshotDir() + "/audio-source-" +
                                      QString::fromLatin1(QTest::currentDataTag()) + ".png"));
    // Runs before the window is destroyed, so in the system audio state it comes after the click
    // that opens the menu.
    QVERIFY(everyControlReachable(*window));
    // The window goes before the queue is drained, so work queued up to and during its destruction
    // still runs while the controller and catalog exist.
    root.reset();
    drainMainExecutor();
}

QTEST_MAIN(AudioSourcePickerScreenshotsTest)
#include "tst_audio_source_picker_screenshots.moc"
