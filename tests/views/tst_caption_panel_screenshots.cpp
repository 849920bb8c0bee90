// ctest-labels: x11 dict
#include "ControlReach.h"
#include "PanelFixture.h"
#include "Screenshots.h"
#include "views/QmlWarnings.h"
#include "views/ScreenVariants.h"

#include "support/OfferedWords.h"
#include "views/captions/DictClient.h"
#include "views/captions/DictionaryPopup.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace tarvex;

// Pictures of the floating caption panel in a live lesson, for review: controls hidden, controls
// shown, a word open with its definitions, in English and Chinese, light and dark.
class CaptionPanelScreenshotsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void screens_data();
    void screens();
};

void CaptionPanelScreenshotsTest::initTestCase()
{
    failOnQmlWarnings();
    QVERIFY2(!qEnvironmentVariableIsEmpty("TARVEX_TEST_DICT_ADDRESS"),
             "needs the dictd that scripts/ci-services starts (TARVEX_TEST_DICT_ADDRESS)");
}

void CaptionPanelScreenshotsTest::screens_data()
{
    addEveryLanguageAndAppearance();
}

void CaptionPanelScreenshotsTest::screens()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    const bool english = language == InterfaceLanguage::english;
    // The pointer stays off the panel until a picture wants it there.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().topLeft());

    PanelFixture fixture(language, appearance);
    // The look-up waits on the real server; its time-out stays on the manual clock.
    DictClient client(*DictServerAddress::parse(qEnvironmentVariable("TARVEX_TEST_DICT_ADDRESS")),
                      *fixture.harness.clock);
    DictionaryPopup popup(client);
    CaptionViews::install(fixture.engine, fixture.design, fixture.texts, &popup);

    QVERIFY(fixture.harness.startLive());
    auto feed = fixture.harness.feed();
    QVERIFY(feed->text("c1", CaptionEvent::Side::source, "Good morning, everyone.", 0, true));
    QVERIFY(feed->text("c1", CaptionEvent::Side::translation, "大家早上好。", 0, true));
    const QString confirmed = QStringLiteral("Today we talk about serendipity in science,");
    QVERIFY(feed->text("c2", CaptionEvent::Side::source,
                       confirmed + " and how chance favours the prepared mind.", 0, false,
                       confirmed));
    QVERIFY(feed->text("c2", CaptionEvent::Side::translation,
                       "今天我们谈谈科学中的机缘巧合，以及机会如何眷顾有准备的头脑。", 0, false));
    fixture.harness.advance(754);
    fixture.harness.coordinator->refreshElapsed();
    fixture.harness.run();

    fixture.controller->show();
    CaptionPanel *panel = fixture.panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    auto *controls = fixture.item("controlRow");
    auto *pause = fixture.item("pauseButton");
    QVERIFY(controls && pause);
    QCOMPARE(pause->property("text").toString(), english ? "Pause" : "暂停");
    QCOMPARE(fixture.item("elapsedText")->property("text").toString(), QStringLiteral("12:34"));
    QCOMPARE(fixture.item("phaseText")->property("text").toString(),
             english ? "In class" : "正在上课");
    // The newest caption only, fitted: taller than the least height.
    QTRY_VERIFY(panel->height() > 128);
    QCOMPARE(fixture.controller->lookup()->segments().size(), 1);
    QCOMPARE(controls->opacity(), 0.0);
    QTest::qWait(50);
    const QString dir = screenshotDir();
    QVERIFY(
        composite(*panel, nullptr).save(dir + "/caption-panel-controls-hidden-" + name + ".png"));
    QVERIFY(everyControlReachable(*panel));

    // The pointer over the card, which has the keyboard: the controls show.
    QTest::mouseMove(panel, QPoint(panel->width() / 2, 20));
    panel->requestActivate();
    QTRY_VERIFY(fixture.controller->hasKeyboardFocus());
    QTRY_COMPARE(controls->opacity(), 1.0);
    QVERIFY(!fixture.controller->lookup()->selection());
    QTest::qWait(50);
    QVERIFY(
        composite(*panel, nullptr).save(dir + "/caption-panel-controls-shown-" + name + ".png"));
    QVERIFY(everyControlReachable(*panel));

    // A word open: the card holds still, offers the way back and the popup defines the word.
    std::optional<WordSelection> word;
    for (const WordSelection &candidate : offeredWords(*fixture.controller->lookup())) {
        if (candidate.word == QLatin1String("serendipity"))
            word = candidate;
    }
    QVERIFY(word);
    fixture.controller->lookup()->open(*word, false);
    QTRY_COMPARE(popup.status(), DictionaryPopup::Status::Found);
    QTRY_VERIFY(popup.window() && popup.window()->isVisible());
    QVERIFY(popup.definitions().first().toMap().value("text").toString().contains("good luck"));
    auto *latest = fixture.item("backToLatestButton");
    QVERIFY(latest && latest->isVisible());
    QCOMPARE(latest->property("text").toString(), english ? "Back to Latest" : "回到最新");
    // The popup lays out its definitions after it has shown.
    QTest::qWait(250);
    QVERIFY(
        composite(*panel, popup.window()).save(dir + "/caption-panel-word-open-" + name + ".png"));
    QVERIFY(everyControlReachable(*panel));
    QVERIFY(everyControlReachable(*popup.window()));
    fixture.controller->hide();
    QTRY_VERIFY(!popup.window()->isVisible());
}

QTEST_MAIN(CaptionPanelScreenshotsTest)
#include "tst_caption_panel_screenshots.moc"
