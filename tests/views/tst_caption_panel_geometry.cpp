/*
 * Checks the arithmetic that places and sizes the caption panel, using fixed rectangles in place
 * of real screens. The tables feed a frame, a requested change and optional screens to static
 * functions and compare the rectangle that comes back. Fitting to content holds the bottom edge
 * where it can, while resizing by hand holds the top left corner. Heights stay between 128 and 320
 * and resized widths between 480 and 1000, except that a short screen can lower the greatest
 * height.
 */
#include "views/captions/CaptionPanelGeometry.h"

#include <QTest>

#include <optional>

using namespace tarvex;

using OptionalRect = std::optional<QRect>;
// Lets an optional rectangle be the type of a test column. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(OptionalRect)

namespace {

// A wide screen with a top bar of 30 points, and a smaller one to its right.
const QRect wide(0, 30, 2560, 1370);
// It starts at x 2560, exactly where the wide screen ends, so a panel can lie across both. The
// wide screen's bottom edge is 30 + 1370 = 1400, the number used in the expected positions.
const QRect side(2560, 0, 1280, 600);
// A screen shorter than the panel's tallest height.
const QRect flat(0, 0, 1024, 250);

} // namespace

// Where the floating caption panel goes and how big it gets, on screens given to it.
class CaptionPanelGeometryTest : public QObject
{
    Q_OBJECT
private slots:
    void initialFrame();
    void fittedFrame_data();
    void fittedFrame();
    void resizedFrame_data();
    void resizedFrame();
    void shownFrame_data();
    void shownFrame();
    void screenOf();
};

// The centred left edge is (2560 - 640) / 2 = 960. With no screen the panel keeps its starting
// size and sits at the origin.
void CaptionPanelGeometryTest::initialFrame()
{
    // Centred, 48 points above the bottom of the available area.
    QCOMPARE(CaptionPanelGeometry::initialFrame(wide), QRect(960, 1400 - 48 - 156, 640, 156));
    QCOMPARE(CaptionPanelGeometry::initialFrame(std::nullopt), QRect(0, 0, 640, 156));
}

void CaptionPanelGeometryTest::fittedFrame_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<double>("content");
    QTest::addColumn<OptionalRect>("panelScreen");
    QTest::addColumn<OptionalRect>("mainScreen");
    QTest::addColumn<OptionalRect>("expected");

    const QRect low(900, 1100, 640, 156); // bottom edge at 1256
    // The bottom edge stays at 1256 while the height changes, so the top moves to 1128.
    QTest::newRow("short content gives the least height")
        << low << 60.0 << OptionalRect(wide) << OptionalRect(wide)
        << OptionalRect(QRect(900, 1256 - 128, 640, 128));
    QTest::newRow("tall content gives the greatest height")
        << low << 500.0 << OptionalRect(wide) << OptionalRect(wide)
        << OptionalRect(QRect(900, 1256 - 320, 640, 320));
    // The height goes from 500 to 320 and then to the screen's 250. With the bottom edge at 206
    // the top would be at -44, so the panel is moved down to 0.
    QTest::newRow("a short screen caps the height and keeps the panel on it")
        << QRect(100, 50, 640, 156) << 500.0 << OptionalRect(flat) << OptionalRect(flat)
        << OptionalRect(QRect(100, 0, 640, 250));
    // The main screen lends only its height as a cap. The panel is not brought onto it: x stays at
    // -3000, and the top follows from the bottom edge, 256 - 250 = 6.
    QTest::newRow("the main screen caps a panel that is off every screen")
        << QRect(-3000, 100, 640, 156) << 500.0 << OptionalRect() << OptionalRect(flat)
        << OptionalRect(QRect(-3000, 256 - 250, 640, 250));
    QTest::newRow("without screens the cap is 320")
        << QRect(0, 400, 640, 156) << 500.0 << OptionalRect() << OptionalRect()
        << OptionalRect(QRect(0, 556 - 320, 640, 320));
    // An empty result means that the frame is to be left as it is.
    QTest::newRow("half a point of jitter is ignored")
        << QRect(900, 1100, 640, 150) << 150.5 << OptionalRect(wide) << OptionalRect(wide)
        << OptionalRect();
    QTest::newRow("one point is ignored")
        << QRect(900, 1100, 640, 150) << 149.0 << OptionalRect(wide) << OptionalRect(wide)
        << OptionalRect();
    // The content is 1.2 points taller, which is past the one point that is ignored. Rounding up
    // to 152 leaves room for all of it.
    QTest::newRow("two points resize, rounding up")
        << QRect(900, 1100, 640, 150) << 151.2 << OptionalRect(wide) << OptionalRect(wide)
        << OptionalRect(QRect(900, 1250 - 152, 640, 152));
    // Holding the bottom edge at 180 would put the top at -120, above the available 30. The top
    // stops at 30 and the bottom edge moves to 330 instead.
    QTest::newRow("near the top it grows downward, its top on the available top")
        << QRect(300, 40, 640, 140) << 300.0 << OptionalRect(wide) << OptionalRect(wide)
        << OptionalRect(QRect(300, 30, 640, 300));
}

void CaptionPanelGeometryTest::fittedFrame()
{
    QFETCH(QRect, frame);
    QFETCH(double, content);
    QFETCH(OptionalRect, panelScreen);
    QFETCH(OptionalRect, mainScreen);
    QFETCH(OptionalRect, expected);
    QCOMPARE(CaptionPanelGeometry::fittedFrame(frame, content, panelScreen, mainScreen), expected);
}

void CaptionPanelGeometryTest::resizedFrame_data()
{
    QTest::addColumn<QRect>("origin");
    QTest::addColumn<double>("widthDelta");
    QTest::addColumn<double>("heightDelta");
    QTest::addColumn<OptionalRect>("screen");
    QTest::addColumn<QRect>("expected");

    // The deltas are added to the original size and then limited: 640 + 2000 becomes 1000, and 156
    // + 2000 becomes 320.
    QTest::newRow("far out at the left of a wide screen: the greatest size")
        << QRect(40, 200, 640, 156) << 2000.0 << 2000.0 << OptionalRect(wide)
        << QRect(40, 200, 1000, 320);
    QTest::newRow("far in: the least size") << QRect(40, 200, 640, 156) << -2000.0 << -2000.0
                                            << OptionalRect(wide) << QRect(40, 200, 480, 128);
    // The room left is 2560 - 1900 = 660.
    QTest::newRow("near the right edge the width is the room left")
        << QRect(1900, 200, 500, 156) << 2000.0 << 0.0 << OptionalRect(wide)
        << QRect(1900, 200, 660, 156);
    // Only 260 points are left, less than the least width of 480. The least width wins, so the
    // panel reaches past the screen's edge.
    QTest::newRow("at the right edge the width never drops below the least")
        << QRect(2300, 200, 500, 156) << 100.0 << 0.0 << OptionalRect(wide)
        << QRect(2300, 200, 480, 156);
    // The room left is 1400 - 1200 = 200, less than the 250 asked for.
    QTest::newRow("near the bottom the height is the room left")
        << QRect(40, 1200, 640, 150) << 0.0 << 100.0 << OptionalRect(wide)
        << QRect(40, 1200, 640, 200);
    QTest::newRow("one arrow-key step") << QRect(40, 200, 640, 156) << 20.0 << -20.0
                                        << OptionalRect(wide) << QRect(40, 200, 660, 136);
    QTest::newRow("without a screen: the greatest size only")
        << QRect(5000, 5000, 640, 156) << 2000.0 << 2000.0 << OptionalRect()
        << QRect(5000, 5000, 1000, 320);
}

void CaptionPanelGeometryTest::resizedFrame()
{
    QFETCH(QRect, origin);
    QFETCH(double, widthDelta);
    QFETCH(double, heightDelta);
    QFETCH(OptionalRect, screen);
    QFETCH(QRect, expected);
    QCOMPARE(CaptionPanelGeometry::resizedFrame(origin, widthDelta, heightDelta, screen), expected);
}

void CaptionPanelGeometryTest::shownFrame_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<OptionalRect>("mainScreen");
    QTest::addColumn<QRect>("expected");

    // The frame lies on the side screen. Being on any of the screens is enough; it need not be the
    // main one.
    QTest::newRow("on a screen: not moved")
        << QRect(2600, 100, 700, 200) << OptionalRect(wide) << QRect(2600, 100, 700, 200);
    // The panel spans x from -600 to 100, so 100 points of its width on the screen are enough to
    // keep it there.
    QTest::newRow("partly on a screen: not moved")
        << QRect(-600, 100, 700, 200) << OptionalRect(wide) << QRect(-600, 100, 700, 200);
    // The screens end at x 3840. The panel keeps its size of 700 by 200 and moves to (930, 1152).
    QTest::newRow("left on a display no longer there: bottom centre of the main screen")
        << QRect(4000, 100, 700, 200) << OptionalRect(wide)
        << QRect(1280 - 350, 1400 - 48 - 200, 700, 200);
    QTest::newRow("no main screen: stays")
        << QRect(4000, 100, 700, 200) << OptionalRect() << QRect(4000, 100, 700, 200);
}

void CaptionPanelGeometryTest::shownFrame()
{
    QFETCH(QRect, frame);
    QFETCH(OptionalRect, mainScreen);
    QFETCH(QRect, expected);
    QCOMPARE(CaptionPanelGeometry::shownFrame(frame, {wide, side}, mainScreen), expected);
}

void CaptionPanelGeometryTest::screenOf()
{
    // The screen holding most of the panel, none when it is on no screen.
    QCOMPARE(CaptionPanelGeometry::screenOf(QRect(2400, 100, 640, 156), {wide, side}),
             OptionalRect(side));
    // At x 2200 the wide screen holds 360 points of the width and the side screen 280. At 2400
    // above it is 160 against 480, so the side screen wins.
    QCOMPARE(CaptionPanelGeometry::screenOf(QRect(2200, 100, 640, 156), {wide, side}),
             OptionalRect(wide));
    QCOMPARE(CaptionPanelGeometry::screenOf(QRect(9000, 100, 640, 156), {wide, side}),
             OptionalRect());
}

// No application object is needed, since the screens are plain rectangles. A test that asked for
// real screens would need another macro.
QTEST_APPLESS_MAIN(CaptionPanelGeometryTest)
#include "tst_caption_panel_geometry.moc"
