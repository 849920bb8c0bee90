#include "views/captions/LookupPopupPlacement.h"

#include <QTest>

using namespace tarvex;

namespace {

// A screen with a top bar of 30 points, and a second one to its left, higher up.
const QRect first(0, 30, 1600, 970);
const QRect second(-1280, -200, 1280, 1024);
// The popup at its largest, with a long entry.
const QSize largest(440, 380);
const QSize wordSize(90, 28);

// The popup draws its copy of the word inside its padding: laid over the word, its corner lies
// that far up and to the left of the word's.
QPoint overWord(const QRect &word)
{
    return word.topLeft() - QPoint(12, 12);
}

} // namespace

// Where the look-up popup goes for a word anywhere on a screen: over the word where it fits,
// above it where the screen has no room below, moved sideways at the edges, and always within the
// screen's available area.
class LookupPopupPlacementTest : public QObject
{
    Q_OBJECT
private slots:
    void frame_data();
    void frame();
};

void LookupPopupPlacementTest::frame_data()
{
    QTest::addColumn<QRect>("word");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");

    const auto row = [](const char *name, QPoint word, QSize size, QRect available,
                        QRect expected) {
        QTest::newRow(name) << QRect(word, wordSize) << size << available << expected;
    };
    row("centre: over the word", {700, 500}, largest, first, {688, 488, 440, 380});
    row("top-left corner", {0, 30}, largest, first, {0, 30, 440, 380});
    row("top edge", {700, 32}, largest, first, {688, 30, 440, 380});
    row("top-right corner", {1510, 30}, largest, first, {1160, 30, 440, 380});
    row("left edge", {2, 500}, largest, first, {0, 488, 440, 380});
    row("right edge", {1550, 500}, largest, first, {1160, 488, 440, 380});
    row("bottom-left corner: above the word", {0, 972}, largest, first, {0, 592, 440, 380});
    row("bottom edge: above the word", {700, 940}, largest, first, {688, 560, 440, 380});
    row("bottom-right corner", {1510, 972}, largest, first, {1160, 592, 440, 380});
    row("just room below", {700, 632}, largest, first, {688, 620, 440, 380});
    row("a point short of room below", {700, 633}, largest, first, {688, 253, 440, 380});
    row("a short popup near the bottom", {700, 940}, {260, 90}, first, {688, 850, 260, 90});
    row("second screen: top-left corner", {-1280, -200}, largest, second, {-1280, -200, 440, 380});
    row("second screen: centre", {-700, 300}, largest, second, {-712, 288, 440, 380});
    row("second screen: right edge", {-50, 100}, largest, second, {-440, 88, 440, 380});
    row("second screen: bottom-right corner", {-90, 796}, largest, second, {-440, 416, 440, 380});
    // No room below and none above: as near its place as the screen allows.
    row("a short screen", {300, 200}, largest, {0, 0, 800, 500}, {288, 120, 440, 380});
    row("a screen smaller than the popup", {100, 100}, largest, {0, 0, 400, 300}, {0, 0, 400, 300});
}

void LookupPopupPlacementTest::frame()
{
    QFETCH(QRect, word);
    QFETCH(QSize, size);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);

    const QRect frame = LookupPopupPlacement::frame(word, overWord(word), size, available);
    QCOMPARE(frame, expected);
    QVERIFY(available.contains(frame));
}

QTEST_MAIN(LookupPopupPlacementTest)
#include "tst_lookup_popup_placement.moc"
