// ctest-labels: x11 dbus
#include "FakePortal.h"
#include "PanelFixture.h"
#include "support/OfferedWords.h"
#include "views/QmlWarnings.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace tarvex;

namespace {

// The first shown source line among the caption stack's rows.
QQuickItem *sourceLine(QQuickItem *item)
{
    if (!item)
        return nullptr;
    if (item->objectName().startsWith(QLatin1String("panelRow-")) && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = sourceLine(child))
            return found;
    }
    return nullptr;
}

} // namespace

// The floating panel's control row as it shows and hides: the captions below it hold still, and
// where the desktop turns animations off the row appears and disappears in one step.
class CaptionOverlayRowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void captionsHoldStillWhileTheRowFades_data();
    void captionsHoldStillWhileTheRowFades();
};

void CaptionOverlayRowTest::initTestCase()
{
    failOnQmlWarnings();
    QVERIFY2(QDBusConnection::sessionBus().isConnected(),
             "needs the session bus that scripts/ci-services starts");
}

void CaptionOverlayRowTest::captionsHoldStillWhileTheRowFades_data()
{
    QTest::addColumn<bool>("reduceMotion");
    QTest::newRow("animated") << false;
    QTest::newRow("animations off") << true;
}

void CaptionOverlayRowTest::captionsHoldStillWhileTheRowFades()
{
    QFETCH(bool, reduceMotion);
    FakePortal portal;
    portal.interface = {{QStringLiteral("enable-animations"), !reduceMotion}};
    QVERIFY(portal.serve());
    // The pointer stays off the panel: the row shows only for the open word.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().topLeft());

    PanelFixture fixture(InterfaceLanguage::english, AppAppearance::light, nullptr,
                         QDBusConnection::sessionBus());
    QTRY_COMPARE(fixture.design.reduceMotion(), reduceMotion);
    QVERIFY(fixture.harness.startLive());
    auto feed = fixture.harness.feed();
    QVERIFY(feed->text("c1", CaptionEvent::Side::source, "Good morning, everyone.", 0, true));
    QVERIFY(feed->text("c1", CaptionEvent::Side::translation, "大家早上好。", 0, true));
    fixture.harness.run();
    fixture.controller->show();
    CaptionPanel *panel = fixture.panel();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowExposed(panel));

    auto *controls = fixture.item("controlRow");
    QVERIFY(controls);
    QQuickItem *caption = nullptr;
    QTRY_VERIFY((caption = sourceLine(fixture.item("captionStack"))));
    const auto captionTop = [caption] { return caption->mapToScene(QPointF(0, 0)).y(); };
    // The panel has fitted itself to the caption: nothing is scrolled away.
    auto *scroller = fixture.item("captionScroller");
    QVERIFY(scroller);
    QTRY_COMPARE(scroller->property("contentY").toDouble(), 0.0);
    QCOMPARE(controls->opacity(), 0.0);
    QVERIFY(!controls->isVisible());
    const double hiddenTop = captionTop();

    // A word opened in the captions shows the row; closing it hides the row again.
    std::optional<WordSelection> word;
    for (const WordSelection &candidate : offeredWords(*fixture.controller->lookup())) {
        if (candidate.word == QLatin1String("morning"))
            word = candidate;
    }
    QVERIFY(word);
    QSignalSpy steps(controls, &QQuickItem::opacityChanged);
    fixture.controller->lookup()->open(*word, false);
    QTRY_COMPARE(controls->opacity(), 1.0);
    QVERIFY(controls->isVisible() && controls->isEnabled());
    QCOMPARE(captionTop(), hiddenTop);
    if (reduceMotion)
        QCOMPARE(steps.count(), 1);

    steps.clear();
    fixture.controller->lookup()->close();
    QTRY_VERIFY(!controls->isVisible());
    QCOMPARE(controls->opacity(), 0.0);
    QVERIFY(!controls->isEnabled());
    QCOMPARE(captionTop(), hiddenTop);
    if (reduceMotion)
        QCOMPARE(steps.count(), 1);

    fixture.controller->hide();
    portal.bus.unregisterService(portalService);
    portal.bus.unregisterObject(portalPath);
}

QTEST_MAIN(CaptionOverlayRowTest)
#include "tst_caption_overlay_row.moc"
