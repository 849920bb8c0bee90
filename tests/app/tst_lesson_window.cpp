// ctest-labels: x11 dict tls pulse
#include "LessonWindowFixture.h"
#include "captions/SpokenPairs.h"
#include "lesson/LessonTestPrinting.h"
#include "support/FakeRecordService.h"

#include "audio/PulseTestServer.h"
#include "audio/TonePipe.h"

#include "app/MainWindowController.h"
#include "app/MainWindowPresenter.h"
#include "app/MainWindowScene.h"
#include "app/TarvexAppDelegate.h"
#include "support/UuidText.h"
#include "views/QmlWarnings.h"
#include "views/Screenshots.h"
#include "views/TextContrast.h"
#include "views/XTestInput.h"
#include "views/captions/CaptionPanelBridge.h"
#include "views/captions/DictServerAddress.h"
#include "views/captions/DictionaryPopup.h"
#include "views/captions/LookupTextItem.h"
#include "views/library/RecordsViewModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QtEndian>

#include <cmath>

using namespace tarvex;
using namespace tarvex::test;

Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(LessonInput)

namespace {

using Action = FakeSonioxPeer::Action;

// The popup `control` opens (a menu, a combo box's list) as it lies in its window's picture.
QRect popupArea(QObject *popup)
{
    auto *background = popup ? popup->property("background").value<QQuickItem *>() : nullptr;
    if (!background)
        return {};
    return background->mapRectToScene(background->boundingRect()).toAlignedRect();
}

// Whether the whole look-up popup lies within the available area of the screen of `captions`,
// where the word is.
bool withinScreen(QQuickWindow &popup, QQuickWindow &captions)
{
    return popup.isVisible() && captions.screen()->availableGeometry().contains(popup.geometry());
}

// Opens `menu` of `window`, measures the contrast of its text in the window's picture (kept as
// lesson-window-<name>.png) and closes it again; 0 when it did not open or close, or when an
// entry there does not take a press wherever it is drawn (the faults go to the log).
double menuContrast(QQuickWindow &window, QObject &menu, const QString &name)
{
    QMetaObject::invokeMethod(&menu, "open");
    if (!QTest::qWaitFor([&] { return menu.property("opened").toBool(); }, 5000))
        return 0;
    QTest::qWait(100);
    const QImage picture = window.grabWindow();
    picture.save(screenshotDir() + "/lesson-window-" + name + ".png");
    const double measured =
        everyControlReachable(window) ? textContrast(picture, popupArea(&menu)) : 0;
    QMetaObject::invokeMethod(&menu, "close");
    // A menu left open when its window goes leaves its textures behind.
    if (!QTest::qWaitFor([&] { return !menu.property("visible").toBool(); }, 5000))
        return 0;
    return measured;
}

// Whether the point of `window` that `scenePoint` names has stayed at one place on the screen
// for half a second (a window just shown is still being placed, a screen just opened still lays
// out); `global` is that place.
bool settled(QQuickWindow &window, const std::function<std::optional<QPointF>()> &scenePoint,
             QPoint &global)
{
    const auto place = [&]() -> std::optional<QPoint> {
        const std::optional<QPointF> point = window.isExposed() ? scenePoint() : std::nullopt;
        if (!point)
            return std::nullopt;
        return window.mapToGlobal(point->toPoint());
    };
    const std::optional<QPoint> before = place();
    QTest::qWait(500);
    const std::optional<QPoint> after = place();
    if (!before || before != after)
        return false;
    global = *after;
    return true;
}

// The middle of the first word of the caption row showing `sentence` in `window`.
std::function<std::optional<QPointF>()> firstWord(QQuickWindow &window)
{
    return [&window]() -> std::optional<QPointF> {
        LookupTextItem *row = captionRow(window, sentence);
        if (!row)
            return std::nullopt;
        return row->mapToScene(row->rectangles().first().rect.center());
    };
}

// The middle of `item`, while it is enabled.
std::function<std::optional<QPointF>()> middleOf(QQuickItem &item)
{
    return [&item]() -> std::optional<QPointF> {
        if (!item.isEnabled())
            return std::nullopt;
        return item.mapToScene(item.boundingRect().center());
    };
}

// Presses and releases the display's own pointer at `global`.
void tap(XTestInput &input, QPoint global)
{
    input.moveTo(global);
    QTest::qWait(50);
    input.press();
    input.release();
}

// The entries of an open menu, by their texts.
QHash<QString, QQuickItem *> menuEntries(QObject &menu)
{
    QHash<QString, QQuickItem *> entries;
    const int count = menu.property("count").toInt();
    for (int index = 0; index < count; ++index) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(&menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item),
                                  Q_ARG(int, index));
        if (item)
            entries.insert(item->property("text").toString(), item);
    }
    return entries;
}

// Opens the audio-source menu of `control` and chooses `text` with the display's own pointer.
bool chooseAudioSource(XTestInput &input, QQuickWindow &window, QQuickItem &control, QObject &menu,
                       const QString &text, const QString &screenshot = {})
{
    QPoint onControl;
    if (!QTest::qWaitFor([&] { return settled(window, middleOf(control), onControl); }, 10000))
        return false;
    tap(input, onControl);
    if (!QTest::qWaitFor([&] { return menu.property("opened").toBool(); }, 5000))
        return false;
    if (!screenshot.isEmpty()) {
        QTest::qWait(100);
        if (!window.grabWindow().save(screenshotDir() + u'/' + screenshot + ".png") ||
            !everyControlReachable(window))
            return false;
    }
    QQuickItem *entry = menuEntries(menu).value(text);
    QPoint onEntry;
    if (!entry ||
        !QTest::qWaitFor([&] { return settled(window, middleOf(*entry), onEntry); }, 10000))
        return false;
    tap(input, onEntry);
    return QTest::qWaitFor([&] { return !menu.property("visible").toBool(); }, 5000);
}

// The pitch of a frame of 16 kHz speech audio, by its zero crossings; none when it is too quiet
// to be one of the test tones.
std::optional<double> toneOf(const QByteArray &pcm)
{
    const qsizetype count = pcm.size() / 2;
    if (count < 2)
        return std::nullopt;
    const auto sample = [&](qsizetype index) {
        return double(qFromLittleEndian<qint16>(pcm.constData() + 2 * index)) / 32768;
    };
    double energy = 0;
    int crossings = 0;
    for (qsizetype index = 0; index < count; ++index) {
        energy += sample(index) * sample(index);
        if (index > 0 && (sample(index - 1) < 0) != (sample(index) < 0))
            ++crossings;
    }
    if (std::sqrt(energy / double(count)) < 0.02)
        return std::nullopt;
    return crossings * 16000.0 / (2.0 * double(count));
}

} // namespace

// The assembled application's lesson window on a real display, with the project's dictd: a word
// clicked in the reading list, the floating panel and a record is defined by the application's
// own look-up popup (or told that no dictionary answers); the lesson's shortcuts act only where
// their controls are shown; the menus read in the appearance chosen over the desktop's.
class LessonWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wordsAreDefinedEverywhere_data();
    void wordsAreDefinedEverywhere();
    void withoutADictionaryTheLookUpSaysSo_data();
    void withoutADictionaryTheLookUpSaysSo();
    void restingHoverOpensWhileTheCaptionGrows();
    void closedLookUpStaysClosedUnderTheRestingPointer();
    void shortcutsActOnlyOnShownControls();
    void pauseOutOfDrainTimeStaysPaused();
    void menusReadInTheChosenAppearance();
    void commandShortcutsWorkFromThePanel();
    void audioSourceMenuSwitchesTheLesson();
    void audioSourceMenuSwitchesTheSoundServerSource_data();
    void audioSourceMenuSwitchesTheSoundServerSource();
    void escapeClosesOnlyTheLookUp_data();
    void escapeClosesOnlyTheLookUp();
    void lectureEndedWithThePointerEndsNormally();
};

void LessonWindowTest::initTestCase()
{
    failOnQmlWarnings();
    QVERIFY2(!qEnvironmentVariableIsEmpty("TARVEX_TEST_DICT_ADDRESS"),
             "needs the dictd that scripts/ci-services starts (TARVEX_TEST_DICT_ADDRESS)");
    // The pointer stays off the windows until a test moves it.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
}

void LessonWindowTest::wordsAreDefinedEverywhere_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::newRow("en") << InterfaceLanguage::english;
    QTest::newRow("zh") << InterfaceLanguage::simplifiedChinese;
}

void LessonWindowTest::wordsAreDefinedEverywhere()
{
    QFETCH(InterfaceLanguage, language);
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    QVERIFY(fixture.open(language));
    QVERIFY(fixture.live());
    QQuickWindow &window = *fixture.window;
    DictionaryPopup &popup = fixture.popup();
    WordLookupController &lookup = *fixture.app.state->lookup();

    // The reading list of the running lesson.
    QVERIFY(clickWord(window, sentence, QStringLiteral("Serendipity")));
    // The dictionary server reads its indexes on its first question.
    QTRY_COMPARE_WITH_TIMEOUT(popup.status(), DictionaryPopup::Status::Found, 20000);
    QTRY_VERIFY(popup.window() && popup.window()->isVisible());
    QCOMPARE(popup.window()->transientParent(), &window);
    QCOMPARE(popup.word(), QStringLiteral("Serendipity"));
    QVERIFY(popup.definitions().first().toMap().value("text").toString().contains("good luck"));
    QTRY_VERIFY(withinScreen(*popup.window(), window));
    QVERIFY(fixture.save(window, "lookup-reading-list"));
    // Leaving the classroom by keyboard ends its look-up.
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    QTRY_VERIFY(!lookup.selection());
    QTRY_VERIFY(!popup.window()->isVisible());
    fixture.app.state->setDestination(Destination::classroom);

    // The floating panel.
    fixture.app.state->overlay()->show();
    QQuickWindow *panel = nullptr;
    QTRY_VERIFY((panel = fixture.panel()) != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    WordLookupController &panelLookup = *fixture.app.state->overlay()->lookup();
    QVERIFY(clickWord(*panel, sentence, QStringLiteral("prepared")));
    QTRY_COMPARE(popup.word(), QStringLiteral("prepared"));
    QTRY_COMPARE(popup.status(), DictionaryPopup::Status::Found);
    QTRY_VERIFY(popup.window()->isVisible());
    QCOMPARE(popup.window()->transientParent(), panel);
    QVERIFY(panelLookup.selection());
    // From the panel at its place near the bottom of the screen the popup has no room below the
    // word: it opens above it.
    QTRY_VERIFY(withinScreen(*popup.window(), *panel));
    QVERIFY(popup.window()->geometry().bottom() < panel->geometry().bottom());
    QVERIFY(fixture.save(*panel, "lookup-panel"));
    fixture.app.state->overlay()->hide();
    QTRY_VERIFY(!popup.window()->isVisible());

    // The lesson's record, which the window opens when the lesson has ended.
    QVERIFY(fixture.endLesson());
    QTRY_COMPARE(fixture.app.state->destination(), std::optional(Destination::records));
    QVERIFY(clickWord(window, sentence, QStringLiteral("mind")));
    QTRY_COMPARE(popup.word(), QStringLiteral("mind"));
    QTRY_COMPARE(popup.status(), DictionaryPopup::Status::Found);
    QTRY_VERIFY(popup.window()->isVisible());
    WordLookupController *recordLookup = fixture.app.state->records()->lookup();
    QVERIFY(recordLookup && recordLookup->selection());
    QTRY_VERIFY(withinScreen(*popup.window(), window));
    QVERIFY(fixture.save(window, "lookup-record"));
    // Its long entry keeps the popup's largest size and scrolls within it.
    QQuickWindow &popupWindow = *popup.window();
    QTRY_COMPARE(popupWindow.height(), popupWindow.property("maximumHeight").toInt());
    auto *scroller = popupWindow.findChild<QQuickItem *>(QStringLiteral("definitionScroller"));
    QVERIFY(scroller);
    QVERIFY(scroller->property("contentHeight").toDouble() > scroller->height() * 1.5);
    const QPointF inside = scroller->mapToScene(scroller->boundingRect().center());
    QWheelEvent wheel(inside, popupWindow.mapToGlobal(inside), QPoint(), QPoint(0, -120 * 40),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(&popupWindow, &wheel);
    QTRY_VERIFY(scroller->property("contentY").toDouble() >=
                scroller->property("contentHeight").toDouble() - scroller->height() - 1);
    QVERIFY(fixture.save(window, "lookup-record-scrolled"));
    // Leaving the records screen closes the record's look-up.
    fixture.app.state->setDestination(Destination::settings);
    QTRY_VERIFY(!recordLookup->selection());
    QTRY_VERIFY(!popup.window()->isVisible());
}

void LessonWindowTest::withoutADictionaryTheLookUpSaysSo_data()
{
    wordsAreDefinedEverywhere_data();
}

void LessonWindowTest::withoutADictionaryTheLookUpSaysSo()
{
    QFETCH(InterfaceLanguage, language);
    // Nothing listens on port 1.
    LessonWindowFixture fixture(QStringLiteral("127.0.0.1:1"));
    QVERIFY(fixture.open(language));
    QVERIFY(fixture.live());
    QVERIFY(clickWord(*fixture.window, sentence, QStringLiteral("Serendipity")));
    DictionaryPopup &popup = fixture.popup();
    QTRY_COMPARE(popup.status(), DictionaryPopup::Status::Unavailable);
    QTRY_VERIFY(popup.window() && popup.window()->isVisible());
    QVERIFY(popup.definitions().isEmpty());
    QVERIFY(fixture.save(*fixture.window, "lookup-no-dictionary"));
}

void LessonWindowTest::restingHoverOpensWhileTheCaptionGrows()
{
    // One caption still being spoken: it grows with every reply of the speech service.
    const QString first = QStringLiteral("Serendipity favours");
    const QString second = QStringLiteral("Serendipity favours the prepared");
    const auto growing = [](const QString &text) {
        return Action::text(reply({Tok(text, false).at(0, 400)}));
    };
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    QVERIFY(fixture.open(InterfaceLanguage::english));
    QVERIFY(fixture.app.signIn());
    QVERIFY(fixture.app.startLesson(FakeSonioxPeer::Script()
                                        .afterFrames(2, {growing(first)})
                                        .afterFrames(4, {growing(second)})));
    QVERIFY(fixture.app.speak(2));
    fixture.app.state->overlay()->show();
    QQuickWindow *panel = nullptr;
    QTRY_VERIFY((panel = fixture.panel()) != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    LookupTextItem *row = nullptr;
    QTRY_VERIFY((row = captionRow(*panel, first)) != nullptr);

    // The pointer comes to rest on the first word; the caption changes before the delay is over.
    const QRectF word = row->rectangles().first().rect;
    const QPoint rest = row->mapToScene(word.center()).toPoint();
    // The display's own pointer too: the window system reports where it really is.
    QCursor::setPos(panel->mapToGlobal(rest));
    QTest::mouseMove(panel, rest);
    drainMainExecutor();
    WordLookupController &lookup = *fixture.app.state->overlay()->lookup();
    fixture.app.clock->advance(WordLookupController::hoverDelay / 2);
    drainMainExecutor();
    QVERIFY(!lookup.selection());
    const QPointer<LookupTextItem> kept(row);
    QVERIFY(fixture.app.speak(2));
    QTRY_VERIFY(captionRow(*panel, second));
    // The same row, changed in place.
    QVERIFY(kept && captionRow(*panel, second) == kept);
    fixture.app.clock->advance(WordLookupController::hoverDelay / 2 + 0.05);
    QTRY_VERIFY(lookup.selection());
    QCOMPARE(lookup.selection()->word, QStringLiteral("Serendipity"));
    QTRY_COMPARE(fixture.popup().status(), DictionaryPopup::Status::Found);
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
}

// A word opened by a click and closed with Escape, with the display's own pointer and keyboard:
// the popup lay over the word, so when it closes the pointer is on the word again without having
// moved. Resting there does not open the word again; leaving it and coming back does.
void LessonWindowTest::closedLookUpStaysClosedUnderTheRestingPointer()
{
    XTestInput input;
    QVERIFY2(input.available(), "needs the X test extension of the test display");
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    QVERIFY(fixture.open(InterfaceLanguage::english));
    QVERIFY(fixture.live());
    QQuickWindow &window = *fixture.window;
    DictionaryPopup &popup = fixture.popup();
    WordLookupController &lookup = *fixture.app.state->lookup();
    ManualClock &clock = *fixture.app.clock;
    LookupTextItem *row = nullptr;
    QTRY_VERIFY((row = captionRow(window, sentence)) != nullptr);
    const QRectF word = row->rectangles().first().rect;
    const QPoint onWord = window.mapToGlobal(row->mapToScene(word.center()).toPoint());
    const QPoint offWord =
        window.mapToGlobal(row->mapToScene(word.bottomLeft()).toPoint()) + QPoint(-40, 60);

    input.moveTo(onWord);
    input.tap();
    QTRY_VERIFY(lookup.selection());
    QCOMPARE(lookup.selection()->word, QStringLiteral("Serendipity"));
    QTRY_COMPARE_WITH_TIMEOUT(popup.status(), DictionaryPopup::Status::Found, 20000);
    QTRY_VERIFY(popup.window()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(popup.window()));
    QVERIFY(popup.window()->geometry().contains(onWord));

    input.typeKey(0xff1b); // Escape
    QTRY_VERIFY(!lookup.selection());
    QTRY_VERIFY(!popup.window()->isVisible());
    // The pointer rests on the word for 2 seconds, on the product's clock and on the display's.
    for (int step = 0; step < 20; ++step) {
        clock.advance(0.1);
        QTest::qWait(100);
    }
    QVERIFY(!lookup.selection());
    QVERIFY(!popup.window()->isVisible());

    // Off the word and back: after the rest it opens.
    input.moveTo(offWord);
    QTest::qWait(200);
    input.moveTo(onWord);
    QVERIFY(QTest::qWaitFor(
        [&] {
            clock.advance(0.05);
            return lookup.selection().has_value();
        },
        10000));
    QCOMPARE(lookup.selection()->word, QStringLiteral("Serendipity"));
    QTRY_VERIFY(popup.window()->isVisible());
    input.moveTo(QGuiApplication::primaryScreen()->geometry().bottomRight());
    lookup.close();
}

void LessonWindowTest::shortcutsActOnlyOnShownControls()
{
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    QVERIFY(fixture.open(InterfaceLanguage::english));
    QVERIFY(fixture.live());
    QQuickWindow &window = *fixture.window;
    AppState &state = *fixture.app.state;
    WordLookupController &lookup = *state.lookup();
    const QKeySequence lookUp(QStringLiteral("Ctrl+Shift+D"));
    const QKeySequence pause(QStringLiteral("Ctrl+Shift+P"));
    QTRY_VERIFY(lookup.hasWords());

    // Translation only: the look-up button is hidden, and so is what its shortcut would open.
    fixture.app.preferences.setCaptionDisplay(CaptionDisplay::translation);
    QTRY_VERIFY(!shown(window.contentItem(), QStringLiteral("lookUpButton")));
    QTest::keySequence(&window, lookUp);
    QTest::qWait(100);
    QVERIFY(!lookup.selection());
    // Shown again, the shortcut opens the first word of the latest caption.
    fixture.app.preferences.setCaptionDisplay(CaptionDisplay::bilingual);
    QTRY_VERIFY(shown(window.contentItem(), QStringLiteral("lookUpButton")));
    QTest::keySequence(&window, lookUp);
    QTRY_VERIFY(lookup.selection());
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!lookup.selection());

    // Under the records screen the lesson's pause shortcut does nothing.
    state.setDestination(Destination::records);
    QTest::keySequence(&window, pause);
    QTest::qWait(100);
    QCOMPARE(fixture.app.session().phase(), SessionPhase::live);
    state.setDestination(Destination::classroom);
    QTest::keySequence(&window, pause);
    QTRY_COMPARE(fixture.app.session().phase(), SessionPhase::paused);
}

// The speech service never finishes the drain of a pause. Its connection gives up before the
// lesson would, and the classroom screen shows the lesson paused, with its confirmed caption and
// the notice that the last words may be missing; Resume takes it live again.
void LessonWindowTest::pauseOutOfDrainTimeStaysPaused()
{
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    QVERIFY(fixture.open(InterfaceLanguage::english));
    AppFixture &app = fixture.app;
    QVERIFY(app.signIn());
    QVERIFY(app.startLesson(
        FakeSonioxPeer::Script()
            .afterFrames(
                2, {Action::text(finalPair(sentence, QStringLiteral("机缘眷顾有准备的头脑。"), 0)),
                    Action::text(reply({Tok("And", false)}))})
            .atEndOfAudio({})));
    QVERIFY(app.speak(2));
    QTRY_COMPARE(app.session().visibleSegments().size(), 2);
    QQuickWindow &window = *fixture.window;
    const auto click = [&window](const QString &name) {
        QQuickItem *button = shown(window.contentItem(), name);
        if (!button || !button->isEnabled())
            return false;
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          button->mapToScene(button->boundingRect().center()).toPoint());
        return true;
    };

    QVERIFY(click(QStringLiteral("pauseButton")));
    QVERIFY(AppFixture::eventually([&] { return app.peer.latest().endOfAudio; }));
    app.clock->advance(5.05);
    QVERIFY(app.reach(SessionPhase::paused));
    QTRY_COMPARE(textOf(window.contentItem(), QStringLiteral("noticeText")),
                 localized(InterfaceLanguage::english, message(CaptionNotice::finishTimedOut)));
    QCOMPARE(app.session().visibleSegments().size(), 1);
    QTRY_VERIFY(captionRow(window, sentence));

    QQuickItem *resume = shown(window.contentItem(), QStringLiteral("pauseButton"));
    QCOMPARE(resume->property("text").toString(), QStringLiteral("Resume"));
    QTRY_VERIFY(resume->isEnabled());
    QVERIFY(click(QStringLiteral("pauseButton")));
    QVERIFY(app.reach(SessionPhase::live));
    QTRY_VERIFY(!shown(window.contentItem(), QStringLiteral("noticeText")));
    QCOMPARE(app.peer.connectionCount(), 2);
}

void LessonWindowTest::menusReadInTheChosenAppearance()
{
    // The appearance chosen in the settings opposite to the platform's palette: the standard
    // controls' pop-ups must not keep the platform's colours under the screens' own text.
    const bool platformDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    fixture.app.preferences.setAppearance(platformDark ? AppAppearance::light
                                                       : AppAppearance::dark);
    QVERIFY(fixture.open(InterfaceLanguage::english));
    QQuickWindow &window = *fixture.window;
    QVERIFY(fixture.app.signIn());

    // The start screen's course menu.
    QQuickItem *courses = nullptr;
    QTRY_VERIFY((courses = shown(window.contentItem(), QStringLiteral("courseMenu"))) != nullptr);
    QObject *courseList = courses->property("popup").value<QObject *>();
    QVERIFY(courseList);
    const double courseContrast = menuContrast(window, *courseList, "course-menu");
    QVERIFY2(courseContrast >= 4.5, qPrintable(QString::number(courseContrast)));

    // The running lesson's audio-source menu.
    QVERIFY(fixture.app.startLesson(confirmingScript()));
    QQuickItem *control = nullptr;
    QTRY_VERIFY((control = shown(window.contentItem(), QStringLiteral("audioSourceControl"))) !=
                nullptr);
    auto *sources = control->findChild<QObject *>(QStringLiteral("audioSourceMenu"));
    QVERIFY(sources);
    const double sourceContrast = menuContrast(window, *sources, "audio-source-menu");
    QVERIFY2(sourceContrast >= 4.5, qPrintable(QString::number(sourceContrast)));
}

// The application's commands work from the floating panel and from the word look-up while the
// main window is hidden: Ctrl+0 brings the main window back as it was, Ctrl+, with the settings.
void LessonWindowTest::commandShortcutsWorkFromThePanel()
{
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    QVERIFY(fixture.open(InterfaceLanguage::english));
    QQuickWindow &window = *fixture.window;
    MainWindowPresenter::shared().registerWindow(&window, fixture.app.defaults);
    QVERIFY(fixture.live());
    AppState &state = *fixture.app.state;
    state.overlay()->show();
    QQuickWindow *panel = nullptr;
    QTRY_VERIFY((panel = fixture.panel()) != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(panel));

    // The panel focused, the main window hidden.
    const std::optional<Destination> shown = state.destination();
    window.hide();
    QTRY_VERIFY(!window.isVisible());
    panel->requestActivate();
    QTRY_VERIFY(panel->isActive());
    QTest::keyClick(panel, Qt::Key_0, Qt::ControlModifier);
    QTRY_VERIFY(window.isVisible());
    QTRY_VERIFY(window.isActive());
    QCOMPARE(state.destination(), shown);

    // A word looked up in the panel; the popup has the keyboard.
    window.hide();
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(clickWord(*panel, sentence, QStringLiteral("prepared")));
    DictionaryPopup &popup = fixture.popup();
    QTRY_VERIFY(popup.window() && popup.window()->isVisible());
    QTest::keyClick(popup.window(), Qt::Key_Comma, Qt::ControlModifier);
    QTRY_VERIFY(window.isVisible());
    QTRY_COMPARE(state.destination(), std::optional(Destination::settings));
    state.overlay()->hide();
}

// The running lesson's audio-source menu, worked with the display's own pointer: each source it
// offers, chosen in turn, becomes the lesson's source while the lesson stays live. The control
// names it, a capture of that source starts, and what it captures reaches the speech service on
// the lesson's one connection.
void LessonWindowTest::audioSourceMenuSwitchesTheLesson()
{
    XTestInput input;
    QVERIFY2(input.available(), "needs the X test extension of the test display");
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    QVERIFY(fixture.open(InterfaceLanguage::english));
    QVERIFY(fixture.live());
    QQuickWindow &window = *fixture.window;
    AppFixture &app = fixture.app;
    struct Choice
    {
        QString entry;
        QString title;
        AudioCaptureRequest request;
    };
    const AudioCaptureRequest systemAudio{LessonInput::systemAudio, std::nullopt};
    const AudioCaptureRequest microphone{LessonInput::microphone, deskMicrophone};
    // The lesson runs on the desk microphone, whose two entries are the current source.
    const QList<Choice> choices{
        {QStringLiteral("System Audio"), QStringLiteral("System Audio"), systemAudio},
        {QStringLiteral("System Default · ") + deskMicrophone.name, deskMicrophone.name,
         microphone},
        {QStringLiteral("System Audio"), QStringLiteral("System Audio"), systemAudio},
        {deskMicrophone.name, deskMicrophone.name, microphone},
    };

    QQuickItem *control = nullptr;
    QTRY_VERIFY((control = shown(window.contentItem(), QStringLiteral("audioSourceControl"))) !=
                nullptr);
    QObject *menu = control->findChild<QObject *>(QStringLiteral("audioSourceMenu"));
    QVERIFY(menu);
    for (const Choice &choice : choices) {
        const std::size_t capturesBefore = app.captures.made().size();
        QVERIFY2(chooseAudioSource(input, window, *control, *menu, choice.entry,
                                   &choice == &choices.first()
                                       ? QStringLiteral("lesson-window-audio-source-menu-open")
                                       : QString()),
                 qPrintable(choice.entry));
        QTRY_COMPARE(app.captures.made().size(), capturesBefore + 1);
        QTRY_VERIFY(app.captures.last().startedWith() == choice.request);
        QTRY_COMPARE(textOf(window.contentItem(), QStringLiteral("audioSourceTitle")),
                     choice.title);
        QVERIFY(app.speak(3));
        QCOMPARE(app.session().phase(), SessionPhase::live);
    }
    // One stream all along: the speech service was never asked again.
    QCOMPARE(app.peer.connectionCount(), 1);
    QTest::qWait(100);
    QVERIFY(window.grabWindow().save(screenshotDir() + "/lesson-window-audio-source-switched.png"));
    QVERIFY(everyControlReachable(window));
    input.moveTo(QGuiApplication::primaryScreen()->geometry().bottomRight());
}

void LessonWindowTest::audioSourceMenuSwitchesTheSoundServerSource_data()
{
    QTest::addColumn<LessonInput>("startedOn");
    QTest::newRow("microphone") << LessonInput::microphone;
    QTest::newRow("system audio") << LessonInput::systemAudio;
}

// The same menu over the test sound server, in a lesson started on either input: the speakers
// play a 1 kHz tone, which system audio and the test microphone (a source over the speakers'
// monitor) hear, and the pipe source plays 440 Hz. Each source chosen in turn is what the speech
// service then hears, on the lesson's one connection.
void LessonWindowTest::audioSourceMenuSwitchesTheSoundServerSource()
{
    QFETCH(LessonInput, startedOn);
    REQUIRE_PULSE_SERVER();
    XTestInput input;
    QVERIFY2(input.available(), "needs the X test extension of the test display");
    LoadedModule speakers({QStringLiteral("module-sine"), QStringLiteral("sink=tarvex_null"),
                           QStringLiteral("frequency=1000")});
    QVERIFY(speakers.loaded());
    TonePipe pipe;
    QVERIFY(pipe.isOpen());

    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"), nullptr, true);
    QVERIFY(fixture.open(InterfaceLanguage::english));
    AppFixture &app = fixture.app;
    QVERIFY(app.signIn());
    const AudioInputDevice microphone{QStringLiteral("tarvex_mic"),
                                      QStringLiteral("Tarvex_Test_Microphone")};
    const AudioInputDevice pipeSource{QStringLiteral("tarvex_pipe"),
                                      QStringLiteral("Tarvex_Test_Pipe")};
    // As the start screen makes it: a microphone only for a lesson on the microphone.
    LessonConfiguration configuration = AppFixture::configuration();
    configuration.input = startedOn;
    configuration.microphone = LessonConfiguration{}.microphone;
    configuration.microphoneSnapshot.reset();
    if (startedOn == LessonInput::microphone) {
        configuration.microphone = MicrophoneSelection::device(microphone.uid);
        configuration.microphoneSnapshot = microphone;
    }
    app.peer.expect(confirmingScript());
    QVERIFY(app.session().start(configuration));
    QVERIFY(app.reach(SessionPhase::live));
    QTRY_COMPARE_WITH_TIMEOUT(app.session().visibleSegments().size(), 1, 20000);

    QQuickWindow &window = *fixture.window;
    AudioInputController &audio = *app.state->audio();
    struct Choice
    {
        QString entry;
        QString title;
        AudioCaptureRequest request;
        double pitch;
    };
    const AudioCaptureRequest systemAudio{LessonInput::systemAudio, std::nullopt};
    const QList<Choice> choices{
        {pipeSource.name, pipeSource.name, {LessonInput::microphone, pipeSource}, 440},
        {QStringLiteral("System Audio"), QStringLiteral("System Audio"), systemAudio, 1000},
        {pipeSource.name, pipeSource.name, {LessonInput::microphone, pipeSource}, 440},
        {QStringLiteral("System Default · ") + microphone.name,
         microphone.name,
         {LessonInput::microphone, microphone},
         1000},
    };
    QQuickItem *control = nullptr;
    QTRY_VERIFY((control = shown(window.contentItem(), QStringLiteral("audioSourceControl"))) !=
                nullptr);
    QObject *menu = control->findChild<QObject *>(QStringLiteral("audioSourceMenu"));
    QVERIFY(menu);
    // The pipe plays only while it is the lesson's source: the server does not read it while
    // nothing records it, and what the pipe held would then come in one burst, more than a
    // capture keeps, which the lesson takes for lost audio.
    QTimer pumping;
    QObject::connect(&pumping, &QTimer::timeout, [&] {
        if (audio.activeRequest() && audio.activeRequest()->device == pipeSource)
            pipe.pump();
    });
    pumping.start(10);
    const auto hears = [&](double pitch) {
        const std::optional<double> heard = toneOf(app.peer.latest().lastFrame);
        return heard && std::abs(*heard - pitch) < pitch * 0.1;
    };
    // Either input hears the speakers.
    QTRY_VERIFY_WITH_TIMEOUT(hears(1000), 10000);
    for (const Choice &choice : choices) {
        const QString screenshot =
            &choice == &choices.first()
                ? QStringLiteral("lesson-window-audio-source-menu-sound-server-") +
                      QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')
                : QString();
        QVERIFY2(chooseAudioSource(input, window, *control, *menu, choice.entry, screenshot),
                 qPrintable(choice.entry));
        QTRY_VERIFY(audio.activeRequest() == choice.request);
        QTRY_COMPARE(textOf(window.contentItem(), QStringLiteral("audioSourceTitle")),
                     choice.title);
        QTRY_VERIFY2_WITH_TIMEOUT(hears(choice.pitch), qPrintable(choice.entry), 10000);
        // It goes on hearing it.
        const qint64 frames = app.peer.latest().frames;
        QTRY_VERIFY_WITH_TIMEOUT(app.peer.latest().frames > frames + 25, 10000);
        QVERIFY2(hears(choice.pitch), qPrintable(choice.entry));
        QCOMPARE(app.session().phase(), SessionPhase::live);
    }
    QCOMPARE(app.peer.connectionCount(), 1);
    QVERIFY(app.peer.latest().protocolErrors.isEmpty());
    QVERIFY(fixture.endLesson());
    input.moveTo(QGuiApplication::primaryScreen()->geometry().bottomRight());
}

void LessonWindowTest::escapeClosesOnlyTheLookUp_data()
{
    QTest::addColumn<QString>("place");
    QTest::newRow("floating panel") << QStringLiteral("panel");
    QTest::newRow("reading list") << QStringLiteral("reading list");
    QTest::newRow("record") << QStringLiteral("record");
}

// A word looked up with the display's own pointer and Escape pressed on its keyboard: the look-up
// closes and nothing else does. A second Escape then does what Escape does there: it hides the
// floating panel; in the main window it changes nothing.
void LessonWindowTest::escapeClosesOnlyTheLookUp()
{
    QFETCH(QString, place);
    XTestInput input;
    QVERIFY2(input.available(), "needs the X test extension of the test display");
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    QVERIFY(fixture.open(InterfaceLanguage::english));
    QVERIFY(fixture.live());
    AppState &state = *fixture.app.state;
    QQuickWindow *shownIn = fixture.window;
    WordLookupController *lookup = state.lookup();
    if (place == u"panel") {
        state.overlay()->show();
        QTRY_VERIFY((shownIn = fixture.panel()) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(shownIn));
        lookup = state.overlay()->lookup();
    } else if (place == u"record") {
        QVERIFY(fixture.endLesson());
        QTRY_COMPARE(state.destination(), std::optional(Destination::records));
        QTRY_VERIFY(state.records()->selected());
        lookup = state.records()->lookup();
    }
    QVERIFY(lookup);
    const std::optional<Destination> destination = state.destination();
    const auto nothingElseClosed = [&] {
        return fixture.window->isVisible() && state.destination() == destination &&
               (place != u"panel" || (fixture.panel() && state.overlay()->isVisible())) &&
               (place != u"record" || state.records()->selected());
    };

    QPoint onWord;
    QVERIFY(QTest::qWaitFor([&] { return settled(*shownIn, firstWord(*shownIn), onWord); }, 10000));
    tap(input, onWord);
    QTRY_VERIFY(lookup->selection());
    DictionaryPopup &popup = fixture.popup();
    QTRY_VERIFY(popup.window() && popup.window()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(popup.window()));
    // The pointer leaves the word, so that resting on it does not open it again.
    input.moveTo(QGuiApplication::primaryScreen()->geometry().bottomRight());

    input.typeKey(0xff1b); // Escape
    QTRY_VERIFY(!lookup->selection());
    QTRY_VERIFY(!popup.window()->isVisible());
    // Whatever else the key reached has had its turn.
    QTest::qWait(300);
    QVERIFY(nothingElseClosed());
    QVERIFY(fixture.save(*shownIn, "escape-closed-look-up"));

    // Escape again, now that no look-up is open.
    QTRY_VERIFY(shownIn->isActive());
    input.typeKey(0xff1b);
    if (place == u"panel") {
        QTRY_VERIFY(!state.overlay()->isVisible());
        QTRY_VERIFY(!shownIn->isVisible());
    } else {
        QTest::qWait(300);
        QVERIFY(nothingElseClosed());
    }
}

// A lecture of a few hundred caption pairs, ended with the End button pressed by the display's
// own pointer while its audio still flows: the speech service's final reply confirms every pair
// at once, and the lesson ends as any orderly end does. The records screen opens on the lecture's
// record, which neither the list nor the record says did not end normally, and no notice is shown
// on the records screen or back on the classroom screen.
void LessonWindowTest::lectureEndedWithThePointerEndsNormally()
{
    XTestInput input;
    QVERIFY2(input.available(), "needs the X test extension of the test display");
    LessonWindowFixture fixture(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS"));
    QVERIFY(fixture.open(InterfaceLanguage::english));
    QQuickWindow &window = *fixture.window;
    AppFixture &app = fixture.app;
    AppState &state = *app.state;
    SessionCoordinator &session = app.session();
    // The account's records and courses at the service, so that nothing else on the screens
    // speaks of a failure.
    FakeRecordService cloud;
    app.http.serveRecords(&cloud);
    app.publishCourse(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                      QStringLiteral("Physics"));
    QVERIFY(app.signIn());
    const SpokenPairs lecture{0, 240};
    QVERIFY(app.startLesson(lecture.script()));
    QVERIFY(lecture.speak([&app](int frames) { return app.speak(frames); }, session));

    QQuickItem *end = nullptr;
    QTRY_VERIFY((end = shown(window.contentItem(), QStringLiteral("endButton"))) != nullptr);
    QPoint onEnd;
    QVERIFY(QTest::qWaitFor([&] { return settled(window, middleOf(*end), onEnd); }, 10000));
    app.captures.last().pushFrames(10);
    QTRY_VERIFY(window.isActive());
    tap(input, onEnd);
    // The pointer leaves only once the press has done its work, as a hand's would.
    QTRY_VERIFY(session.phase() != SessionPhase::live);
    input.moveTo(QGuiApplication::primaryScreen()->geometry().bottomRight());
    QVERIFY2(app.reach(SessionPhase::ended), storedName(session.phase()));
    QCOMPARE(session.completionNotice(), std::nullopt);
    QCOMPARE(session.notice(), std::nullopt);
    QVERIFY(app.peer.latest().protocolErrors.isEmpty());

    // The records screen, on the lecture's record.
    QTRY_COMPARE(state.destination(), std::optional(Destination::records));
    auto *records =
        qobject_cast<RecordsViewModel *>(window.property("recordsModel").value<QObject *>());
    QVERIFY(records);
    QVERIFY(session.completedRecordID());
    const QString recordID = UuidText::upper(*session.completedRecordID());
    QTRY_VERIFY(records->hasDetail() && records->selectedId() == recordID);
    QQuickItem *row = nullptr;
    QTRY_VERIFY((row = shown(window.contentItem(), "record-" + recordID)) != nullptr);
    QTRY_VERIFY(shown(window.contentItem(), QStringLiteral("captionSource")));
    QVERIFY(!shown(row, QStringLiteral("rowStatus")));
    QVERIFY(!records->interrupted());
    QVERIFY(!shown(window.contentItem(), QStringLiteral("interruptedNotice")));
    QVERIFY(!shown(window.contentItem(), QStringLiteral("failureBanner")));
    const std::optional<LessonRecord> saved = state.records()->selected();
    QVERIFY(saved);
    QCOMPARE(saved->status, LessonRecordStatus::completed);
    QCOMPARE(lecture.differenceFrom(saved->segments), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!state.records()->cloudBusy(), 20000);
    QTest::qWait(150);
    QVERIFY(window.grabWindow().save(screenshotDir() + "/lesson-window-lecture-ended.png"));

    // Back on the classroom screen, nothing tells of a failure.
    state.setDestination(Destination::classroom);
    QTRY_VERIFY(shown(window.contentItem(), QStringLiteral("startButton")));
    QVERIFY(!shown(window.contentItem(), QStringLiteral("completionNotice")));
    QVERIFY(!shown(window.contentItem(), QStringLiteral("noticeBanner")));
    QTest::qWait(150);
    QVERIFY(
        window.grabWindow().save(screenshotDir() + "/lesson-window-lecture-ended-classroom.png"));
}

QTEST_MAIN(LessonWindowTest)
#include "tst_lesson_window.moc"
