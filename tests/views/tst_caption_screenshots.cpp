// ctest-labels: x11 dict
#include "ControlReach.h"
#include "Screenshots.h"
#include "ViewsFixture.h"
#include "views/QmlWarnings.h"
#include "views/ScreenVariants.h"

#include "controls/Design.h"
#include "controls/DesktopAppearance.h"
#include "controls/InterfaceTexts.h"
#include "lesson/AppPreferences.h"
#include "support/DrainMainExecutor.h"
#include "support/MemoryDefaultsStore.h"
#include "views/QmlTestEngine.h"
#include "views/captions/CaptionViews.h"
#include "views/captions/DictClient.h"
#include "views/captions/DictionaryPopup.h"
#include "views/captions/LookupTextItem.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace tarvex;

namespace {

// The part of the caption that is already confirmed. `source` starts with this string, and
// screens() passes its size, 43 characters, as the row's "prefix", so the two must share their
// beginning. It is defined first because the initializer of `source` reads it.
const QString confirmed = QStringLiteral("Today we talk about serendipity in science,");
const QString source =
    confirmed + QStringLiteral(" and how Professor Okonkwo found penicillin by accident.");

// Builds the selection by tokenizing `source` again, so the token id is the tokenizer's own and
// not a number written by hand. The id "s1" must match the segment and the caption that carry
// `source` in screens().
WordSelection wordOf(const QString &text)
{
    for (const WordToken &token : WordToken::tokenize(source, LessonLanguage::english)) {
        // The text must match exactly, case included: "serendipity" is found, "Serendipity" is
        // not. If a word occurred twice, the first would win.
        if (token.isWord && token.text == text)
            return WordSelection{"s1", token.id, token.text};
    }
    // With no match the selection is default-constructed, without an error here; a misspelt word
    // shows up only in the checks that follow lookup->open().
    return {};
}

// The first item of type T under `item` in the visual tree (delegates have no QObject parent).
template <class T>
T *findItem(QQuickItem *item)
{
    // Depth first: an item is tested before its children, and children in childItems() order.
    // `item` must not be null, since its children are read next.
    if (auto *found = qobject_cast<T *>(item))
        return found;
    for (QQuickItem *child : item->childItems()) {
        if (T *found = findItem<T>(child))
            return found;
    }
    return nullptr;
}

} // namespace

// Pictures of the caption rows with a selected word and of the look-up popup with a WordNet
// definition, in English and Chinese, light and dark, for review.
class CaptionScreenshotsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void screens_data();
    void screens();
    void actionStyles_data();
    void actionStyles();
};

// When a check fails here, Qt Test runs none of the test functions, so actionStyles() also needs
// the variable set, although it looks nothing up.
void CaptionScreenshotsTest::initTestCase()
{
    failOnQmlWarnings();
    QVERIFY2(!qEnvironmentVariableIsEmpty("TARVEX_TEST_DICT_ADDRESS"),
             "needs the dictd that scripts/ci-services starts (TARVEX_TEST_DICT_ADDRESS)");
}

void CaptionScreenshotsTest::screens_data()
{
    // The rows must supply the columns "language" and "appearance", which QFETCH reads by name and
    // type.
    addEveryLanguageAndAppearance();
}

void CaptionScreenshotsTest::screens()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    // The row's tag ends each picture's file name, which keeps the pictures of different rows
    // apart.
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    preferences.setInterfaceLanguage(language);
    preferences.setAppearance(appearance);
    DesktopAppearance desktop;
    Design design(preferences, desktop);
    InterfaceTexts texts(preferences);
    // The ids and texts here are repeated in `captions` below: the look-up works on these segments
    // while the rows draw those maps, so change both together.
    LookupFixture fixture(
        {captionSegment("s1", source, false),
         captionSegment("s2", QStringLiteral("Chance favours the prepared mind."))});
    // The popup's window goes before the engine that made it.
    QmlTestEngine engine;
    // The look-up waits on the real server; its time-out stays on the fixture's manual clock.
    DictClient client(*DictServerAddress::parse(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS")),
                      fixture.clock);
    DictionaryPopup popup(client);
    CaptionViews::install(engine, design, texts, &popup);
    QQmlComponent component(&engine, QUrl::fromLocalFile(qEnvironmentVariable("TARVEX_SOURCE_DIR") +
                                                         "/tests/views/CaptionScreenshot.qml"));
    const QVariantList captions{
        QVariantMap{{"id", "s1"},
                    {"source", source},
                    {"confirmed", false},
                    {"prefix", int(confirmed.size())}},
        QVariantMap{{"id", "s2"},
                    {"source", "Chance favours the prepared mind."},
                    {"confirmed", true},
                    {"prefix", 0}},
    };
    // The caller owns the created object. Declared after the engine, the popup and the fixture,
    // `root` is destroyed before them, while what its properties refer to still exists.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{"lookup", QVariant::fromValue<QObject *>(fixture.lookup.get())},
         {"captions", captions}}));
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    window->setPosition(120, 120);
    window->show();
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));

    // Words can be hit and anchored once the rows have measured their text.
    auto *row = findItem<LookupTextItem>(window->contentItem());
    QVERIFY(row);
    // Also proves that the first item found is the row of "s1", the one whose words are looked up
    // below.
    QTRY_COMPARE(row->measuredSource(), source);

    auto *button = window->findChild<QQuickItem *>("lookUpButton");
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->property("text").toString(), language == InterfaceLanguage::english
                                                      ? QStringLiteral("Look Up")
                                                      : QStringLiteral("查词"));

    auto *capsule = window->findChild<QQuickItem *>("liveCapsule");
    QVERIFY(capsule);
    QCOMPARE(capsule->property("title").toString(), language == InterfaceLanguage::english
                                                        ? QStringLiteral("In class")
                                                        : QStringLiteral("正在上课"));

    // A word the dictionary knows: the row highlights it and the popup lists WordNet's senses.
    fixture.lookup->open(wordOf("serendipity"), false);
    // The answer arrives through the event loop, so the status is polled and not read once.
    QTRY_COMPARE(popup.status(), DictionaryPopup::Status::Found);
    QVERIFY(row->hasAnchor());
    QVERIFY(popup.window() && popup.window()->isVisible());
    QCOMPARE(popup.window()->transientParent(), window);
    QVERIFY(popup.definitions().first().toMap().value("text").toString().contains("good luck"));
    // Lets the event loop run, so that pending layout and drawing are handled before the pictures
    // are taken.
    QTest::qWait(50);
    const QString dir = screenshotDir();
    QVERIFY(window->grabWindow().save(dir + "/lookup-text-selected-" + name + ".png"));
    // The popup is a window of its own, which grabWindow() on the main window leaves out; this
    // picture joins the two.
    QVERIFY(composite(*window, popup.window()).save(dir + "/lookup-popup-" + name + ".png"));
    QVERIFY(everyControlReachable(*window));
    QVERIFY(everyControlReachable(*popup.window()));

    // A word it does not know: one line says so.
    fixture.lookup->open(wordOf("Okonkwo"), false);
    // The second word is opened while the first is still selected, so the popup has to go from
    // Found to NotFound without being closed in between.
    QTRY_COMPARE(popup.status(), DictionaryPopup::Status::NotFound);
    QTRY_VERIFY(popup.window()->isVisible());
    QTest::qWait(50);
    QVERIFY(
        composite(*window, popup.window()).save(dir + "/lookup-popup-no-entry-" + name + ".png"));
    QVERIFY(everyControlReachable(*popup.window()));

    // Escape ends the look-up and takes the popup away.
    QTest::keyClick(window, Qt::Key_Escape);
    // The key goes to the main window, not the popup. Checking the selection as well shows that
    // the look-up itself ended, not just that its window was hidden.
    QTRY_VERIFY(!popup.window()->isVisible());
    QVERIFY(!fixture.lookup->selection());
}

void CaptionScreenshotsTest::actionStyles_data()
{
    // Same rows as screens(), so both tests cover the same languages and appearances.
    screens_data();
}

// Both button styles, enabled, pressed and disabled, in a window that takes the chosen appearance.
void CaptionScreenshotsTest::actionStyles()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const bool english = language == InterfaceLanguage::english;

    MemoryDefaultsStore store;
    AppPreferences preferences(store, {});
    preferences.setInterfaceLanguage(language);
    preferences.setAppearance(appearance);
    DesktopAppearance desktop;
    Design design(preferences, desktop);
    InterfaceTexts texts(preferences);
    QmlTestEngine engine;
    // No popup is passed, as nothing is looked up here.
    CaptionViews::install(engine, design, texts);
    QQmlComponent component(&engine,
                            QUrl::fromLocalFile(qEnvironmentVariable("TARVEX_SOURCE_DIR") +
                                                "/tests/views/ActionStylesScreenshot.qml"));
    const QVariantMap labels{
        {"start", english ? "Start lesson" : "开始上课"},
        {"pause", english ? "Pause" : "暂停"},
        {"end", english ? "End lesson" : "结束课堂"},
        {"resume", english ? "Resume" : "恢复"},
    };
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{"labels", labels}}));
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QVERIFY(window);
    window->show();
    // Exposure is enough here: this test sends no keys, so the window need not be active as in
    // screens().
    QVERIFY(QTest::qWaitForWindowExposed(window));

    auto *primary = window->findChild<QQuickItem *>("primary");
    QVERIFY(primary && primary->isEnabled());
    // Compared with the same Design that was installed in the engine, so the expected colour
    // follows the row's appearance.
    QCOMPARE(primary->property("fillColor").value<QColor>(), design.primaryAction());
    auto *disabled = window->findChild<QQuickItem *>("primaryDisabled");
    QVERIFY(disabled && !disabled->isEnabled());
    // Every label fits its capsule: nothing is cut off.
    for (QQuickItem *button : {primary, disabled}) {
        const auto *content = button->property("contentItem").value<QQuickItem *>();
        QVERIFY(content);
        // The implicit width is what the label needs, the width what it gets. Half a pixel is
        // allowed for rounding: in a width of 80, a need of 80.4 passes and 80.6 fails.
        QVERIFY(content->implicitWidth() <= content->width() + 0.5);
    }
    QTest::qWait(50);
    QVERIFY(window->grabWindow().save(screenshotDir() + "/action-styles-" + name + ".png"));
    QVERIFY(everyControlReachable(*window));
}

// The class has Q_OBJECT in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(CaptionScreenshotsTest)
#include "tst_caption_screenshots.moc"
