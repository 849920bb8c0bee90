/*
 * Checks where a caption's words lie and what the pointer does with them. The layout is tested
 * directly, against rectangles worked out from the metrics of the same font; the row item is
 * tested by sending it Qt events and reading the look-up controller's selection. A row finds words
 * only through its last measurement, so row() measures before handing the item over. Time is the
 * fixture's clock, moved by hand, and drainMainExecutor() must follow each step for a due opening
 * to take effect.
 */
#include "ViewsFixture.h"

#include "controls/Design.h"
#include "support/DrainMainExecutor.h"
#include "views/captions/LookupTextItem.h"
#include "views/captions/LookupTextLayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QTest>

using namespace tarvex;

namespace {

// Used both for the expected metrics and for the item in row(); if the two differed, the computed
// points would miss their words.
constexpr double fontSize = 22;

// Takes the font from Design, so that a change to the caption style moves the expected values with
// it.
QFont captionFont()
{
    return Design::captionText(fontSize);
}

// The rectangle a word piece must have: from the advance of the text before it on its line, as
// wide as the piece, at least as tall as the font's ascent and descent (a fallback font for
// Chinese may make the line taller).
QRectF expectedPiece(const QString &lineBefore, const QString &piece, double lineTop)
{
    // The width is a difference of two advances, not the advance of the piece alone, so spacing
    // between the piece and the text before it is counted as on a real line. For "brave" after
    // "Hello, ", x is the advance of "Hello, " and the width is that of "Hello, brave" less x.
    const QFontMetricsF metrics(captionFont());
    const double x = metrics.horizontalAdvance(lineBefore);
    return QRectF(x, lineTop, metrics.horizontalAdvance(lineBefore + piece) - x,
                  metrics.ascent() + metrics.descent());
}

// Allows just under one unit of difference in x and width. The height has only a lower bound,
// because a fallback font may raise the line, and y is not compared: callers check line tops
// themselves.
bool near(const QRectF &a, const QRectF &b)
{
    const auto close = [](double x, double y) { return std::abs(x - y) < 1.0; };
    return close(a.x(), b.x()) && close(a.width(), b.width()) && a.height() >= b.height() - 0.5;
}

// sendEvent delivers at once, so the item has handled the move when this returns. The point is in
// the item's own coordinates.
void hover(LookupTextItem &item, QPointF point)
{
    QHoverEvent event(QEvent::HoverMove, point, point, point);
    QCoreApplication::sendEvent(&item, &event);
}

// The position lies outside the item, as it would once the pointer has left.
void leave(LookupTextItem &item)
{
    QHoverEvent event(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(-1, -1));
    QCoreApplication::sendEvent(&item, &event);
}

// Press and release at one point, so no drag can be read into them. The release reports no buttons
// held, since Qt gives the state after the event.
void click(LookupTextItem &item, QPointF point)
{
    QMouseEvent press(QEvent::MouseButtonPress, point, point, point, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&item, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, point, point, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&item, &release);
}

// A row over the first segment of `fixture`, measured at `width`.
std::unique_ptr<LookupTextItem> row(LookupFixture &fixture, double width)
{
    // The fixture needs at least one segment, because first() on an empty list is invalid. The
    // item gets a bare pointer to the fixture's controller, so callers declare the fixture first
    // and it is destroyed last.
    auto item = std::make_unique<LookupTextItem>();
    const CaptionSegment segment = fixture.lookup->segments().first();
    item->setLookup(fixture.lookup.get());
    item->setSegmentID(segment.id);
    item->setSource(segment.source);
    item->setFontSize(fontSize);
    item->setWidth(width);
    // Comes after every setter, since the rectangles depend on the source, font size and width.
    item->measure();
    return item;
}

// Gives the centre of the first piece with this offset; a word split over lines has several.
QPointF centre(const LookupTextItem &item, qint64 offset)
{
    for (const WordRect &piece : item.rectangles()) {
        if (piece.offset == offset)
            return piece.rect.center();
    }
    // Far outside the row, so a wrong offset makes the hover or click hit nothing and the test's
    // expected selection fail.
    return QPointF(-100, -100);
}

} // namespace

// The caption row's word rectangles, its hit test and what it tells the look-up controller.
class LookupTextTest : public QObject
{
    Q_OBJECT
private slots:
    void wordRectangles_data();
    void wordRectangles();
    void wordWiderThanTheLineHasOnePiecePerLine();
    void hitTest_data();
    void hitTest();
    void staleMeasurementFindsNoWord();
    void hoverOpensAfterTheDelayAndLeavingCancels();
    void movingWithinAWordMakesNoNewHover();
    void clickOpensTheWordAndNotTheGap();
    void anchorFollowsTheSelectionInThisRowOnly();
    void selectionCopiesText();
};

// The four lists run in parallel, with one entry per piece, and must be of equal length.
void LookupTextTest::wordRectangles_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<LessonLanguage>("language");
    // Per piece: the offset, the text before it on its line, the piece, its line.
    QTest::addColumn<QList<qint64>>("offsets");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QList<int>>("lines");

    // Offsets count from the start of the source: the comma is at 5 and the space at 6, so "brave"
    // starts at 7 and "world" at 13. Neither the comma nor the spaces get a piece.
    QTest::newRow("English") << QStringLiteral("Hello, brave world") << LessonLanguage::english
                             << QList<qint64>{0, 7, 13}
                             << QStringList{"", "Hello, ", "Hello, brave "}
                             << QStringList{"Hello", "brave", "world"} << QList<int>{0, 0, 0};
    // Three words of two characters each start at 0, 2 and 4; the full stop at 6 gets no piece.
    QTest::newRow("Chinese") << QStringLiteral("我们学习数学。")
                             << LessonLanguage::simplifiedChinese << QList<qint64>{0, 2, 4}
                             << QStringList{"", "我们", "我们学习"}
                             << QStringList{"我们", "学习", "数学"} << QList<int>{0, 0, 0};
    // The line break takes index 3, so "two" starts at 4, and the text before it on its own line
    // is empty.
    QTest::newRow("line break") << QStringLiteral("one\ntwo") << LessonLanguage::english
                                << QList<qint64>{0, 4} << QStringList{"", ""}
                                << QStringList{"one", "two"} << QList<int>{0, 1};
    QTest::newRow("empty") << QString() << LessonLanguage::english << QList<qint64>{}
                           << QStringList{} << QStringList{} << QList<int>{};
}

void LookupTextTest::wordRectangles()
{
    QFETCH(QString, source);
    QFETCH(LessonLanguage, language);
    QFETCH(QList<qint64>, offsets);
    QFETCH(QStringList, before);
    QFETCH(QStringList, pieces);
    QFETCH(QList<int>, lines);

    // A width of 2000 holds each sample on one line, so lines break only where the source says.
    LookupTextLayout layout(source, WordToken::tokenize(source, language), captionFont(), 2000);
    const QList<WordRect> &rects = layout.wordRects();
    // Compared first, so that indexing the expected lists below stays within range.
    QCOMPARE(rects.size(), offsets.size());
    for (qsizetype i = 0; i < rects.size(); ++i) {
        QCOMPARE(rects[i].offset, offsets[i]);
        // The line top is passed as 0 for later lines too, as near() ignores it; the comparisons
        // below check y.
        const QRectF expected = expectedPiece(before[i], pieces[i], 0);
        QVERIFY2(near(rects[i].rect, expected),
                 qPrintable(QStringLiteral("piece %1").arg(pieces[i])));
        // Pieces of one line share its top and height; a later line lies below.
        if (i > 0 && lines[i] == lines[i - 1]) {
            QCOMPARE(rects[i].rect.y(), rects[i - 1].rect.y());
            QCOMPARE(rects[i].rect.height(), rects[i - 1].rect.height());
        } else if (i > 0) {
            QVERIFY(rects[i].rect.y() >= rects[i - 1].rect.bottom());
        } else {
            QCOMPARE(rects[i].rect.y(), 0.0);
        }
    }
    // An empty source must have no height, and any other must have some.
    QCOMPARE(layout.height() > 0, !source.isEmpty());
}

void LookupTextTest::wordWiderThanTheLineHasOnePiecePerLine()
{
    // At 0.55 of the word's width the first line takes at most 55% of it, and the rest, a little
    // over 45%, still fits on the second. The margin above one half is what makes exactly two
    // pieces certain, rather than three.
    const QString source = QStringLiteral("supercalifragilistic");
    const QFontMetricsF metrics(captionFont());
    // Room for about half of the word.
    const double width = metrics.horizontalAdvance(source) * 0.55;
    LookupTextLayout layout(source, WordToken::tokenize(source, LessonLanguage::english),
                            captionFont(), width);
    const QList<WordRect> &rects = layout.wordRects();
    QCOMPARE(rects.size(), 2);
    // Both pieces carry the offset of the whole word, not of their own first letter, so either one
    // leads to the same word.
    QCOMPARE(rects[0].offset, 0);
    QCOMPARE(rects[1].offset, 0);
    QCOMPARE(rects[0].rect.x(), 0.0);
    QCOMPARE(rects[1].rect.x(), 0.0);
    QVERIFY(rects[1].rect.y() >= rects[0].rect.bottom());
    // Half a unit is allowed for rounding.
    QVERIFY(rects[0].rect.width() <= width + 0.5);
    // Together the pieces are as wide as the word.
    QVERIFY(std::abs(rects[0].rect.width() + rects[1].rect.width() -
                     metrics.horizontalAdvance(source)) < 1.0);
}

void LookupTextTest::hitTest_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<LessonLanguage>("language");
    QTest::addColumn<QPointF>("point");
    // An empty optional means that the point must find no word.
    QTest::addColumn<std::optional<WordSelection>>("word");

    const QFontMetricsF metrics(captionFont());
    // Half the font's height, which lies inside the first line.
    const double middle = (metrics.ascent() + metrics.descent()) / 2;
    // The middle of `piece`, given the text before it: at("Hello", ",") is half a comma's width
    // past "Hello". It assumes that everything stands on one line.
    const auto at = [&](const QString &before, const QString &piece) {
        return QPointF(metrics.horizontalAdvance(before) + metrics.horizontalAdvance(piece) / 2,
                       middle);
    };
    const QString english = QStringLiteral("Hello, brave world");
    QTest::newRow("first word") << english << LessonLanguage::english << at("", "Hello")
                                << std::optional(WordSelection{"s1", 0, "Hello"});
    QTest::newRow("last word") << english << LessonLanguage::english << at("Hello, brave ", "world")
                               << std::optional(WordSelection{"s1", 13, "world"});
    QTest::newRow("comma") << english << LessonLanguage::english << at("Hello", ",")
                           << std::optional<WordSelection>();
    QTest::newRow("space") << english << LessonLanguage::english << at("Hello,", " ")
                           << std::optional<WordSelection>();
    // The x of 5 lies within "Hello", so only the height rules the word out.
    QTest::newRow("below the text")
        << english << LessonLanguage::english << QPointF(5, 500) << std::optional<WordSelection>();
    const QString chinese = QStringLiteral("我们学习数学。");
    QTest::newRow("Chinese word") << chinese << LessonLanguage::simplifiedChinese
                                  << at("我们", "学习")
                                  << std::optional(WordSelection{"s1", 2, "学习"});
    QTest::newRow("Chinese full stop")
        << chinese << LessonLanguage::simplifiedChinese << at("我们学习数学", "。")
        << std::optional<WordSelection>();
}

void LookupTextTest::hitTest()
{
    QFETCH(QString, source);
    QFETCH(LessonLanguage, language);
    QFETCH(QPointF, point);
    QFETCH(std::optional<WordSelection>, word);

    // The segment must be called "s1", as the expected selections name it.
    LookupFixture fixture({captionSegment("s1", source)}, language);
    const auto item = row(fixture, 2000);
    const std::optional<LookupTextItem::Hit> hit = item->wordAt(point);
    // Reduces the hit to its word, so that one comparison covers a wrong word, a missed word and a
    // word found where there is none.
    QCOMPARE(hit ? std::optional(hit->word) : std::nullopt, word);
    if (hit)
        QVERIFY(hit->piece.rect.contains(point));
}

void LookupTextTest::staleMeasurementFindsNoWord()
{
    LookupFixture fixture({captionSegment("s1", "Hello world")});
    const auto item = row(fixture, 2000);
    // "Hello" stays at the start when the text grows, so this one point serves before and after
    // the new measurement.
    const QPointF hello = centre(*item, 0);
    QVERIFY(item->wordAt(hello));

    // A live caption grows: until the new text is measured, the old rectangles are refused,
    // even where they would still name a word.
    item->setSource(QStringLiteral("Hello world again"));
    QVERIFY(!item->wordAt(hello));
    hover(*item, hello);
    click(*item, hello);
    // A full second is well past the hover delay, so a hover wrongly accepted would have opened by
    // now.
    fixture.clock.advance(1);
    drainMainExecutor();
    QVERIFY(!fixture.lookup->selection());

    // Only measuring makes the row answer again; the same point then finds the same word.
    item->measure();
    QCOMPARE(item->measuredSource(), QStringLiteral("Hello world again"));
    QCOMPARE(item->wordAt(hello)->word, (WordSelection{"s1", 0, "Hello"}));
}

void LookupTextTest::hoverOpensAfterTheDelayAndLeavingCancels()
{
    LookupFixture fixture({captionSegment("s1", "Hello brave world")});
    const auto item = row(fixture, 2000);

    // Straight from one word to the next: the first one's pending open is cancelled.
    hover(*item, centre(*item, 0));
    // Too short for the delay: the first word is still pending when the pointer moves on.
    fixture.clock.advance(0.3);
    drainMainExecutor();
    hover(*item, centre(*item, 6));
    fixture.clock.advance(0.3);
    drainMainExecutor();
    // 0.6 s have passed in all, but only 0.3 s over "brave". A selection now would mean that the
    // first hover had survived or the delay had not restarted.
    QVERIFY(!fixture.lookup->selection());
    // Brings "brave" to 0.5 s, past the delay.
    fixture.clock.advance(0.2);
    drainMainExecutor();
    QCOMPARE(fixture.lookup->selection(), (WordSelection{"s1", 6, "brave"}));
    QVERIFY(!fixture.lookup->keyboardRequest());

    // Leaving the row before the delay ends opens nothing.
    fixture.lookup->close();
    // The selection was closed first, so one found at the end could come only from this hover.
    hover(*item, centre(*item, 12));
    fixture.clock.advance(0.2);
    drainMainExecutor();
    leave(*item);
    fixture.clock.advance(1);
    drainMainExecutor();
    QVERIFY(!fixture.lookup->selection());
}

void LookupTextTest::movingWithinAWordMakesNoNewHover()
{
    LookupFixture fixture({captionSegment("s1", "Hello brave world")});
    const auto item = row(fixture, 2000);
    // The second of three words, at offset 6.
    const WordRect brave = item->rectangles().at(1);

    // Two units inside the corner, so that rounding at the edge cannot put the point outside the
    // word.
    hover(*item, brave.rect.topLeft() + QPointF(2, 2));
    fixture.clock.advance(0.3);
    drainMainExecutor();
    // A second hover of the same word would restart the delay and keep it closed at 0.45 s.
    hover(*item, brave.rect.bottomRight() - QPointF(2, 2));
    // 0.3 s and 0.15 s make 0.45 s over the same word, enough to open it; a restarted delay would
    // have run for only 0.15 s.
    fixture.clock.advance(0.15);
    drainMainExecutor();
    QCOMPARE(fixture.lookup->selection(), (WordSelection{"s1", 6, "brave"}));
}

void LookupTextTest::clickOpensTheWordAndNotTheGap()
{
    LookupFixture fixture({captionSegment("s1", "Hello, brave world")});
    const auto item = row(fixture, 2000);
    const QFontMetricsF metrics(captionFont());

    // One unit past the comma, in the space before "brave".
    click(*item, QPointF(metrics.horizontalAdvance("Hello,") + 1, 5));
    QVERIFY(!fixture.lookup->selection());

    // The clock is not advanced: a click opens the word without the hover delay.
    click(*item, centre(*item, 13));
    QCOMPARE(fixture.lookup->selection(), (WordSelection{"s1", 13, "world"}));
    QVERIFY(fixture.lookup->presentationRequest());
    // The third rectangle is "world"; the row marks the piece that was clicked.
    QCOMPARE(item->activeRect(), item->rectangles().at(2));
}

void LookupTextTest::anchorFollowsTheSelectionInThisRowOnly()
{
    LookupFixture fixture(
        {captionSegment("s1", "Hello brave world"), captionSegment("s2", "Another caption")});
    // row() takes the first segment, so this item shows "s1" and never "s2".
    const auto item = row(fixture, 2000);
    QVERIFY(!item->hasAnchor());

    // A selection in the other caption must leave this row without an anchor, though offset 0 is a
    // word here too.
    fixture.lookup->open(WordSelection{"s2", 0, "Another"}, false);
    QVERIFY(!item->hasAnchor());

    fixture.lookup->open(WordSelection{"s1", 6, "brave"}, false);
    QVERIFY(item->hasAnchor());
    QCOMPARE(item->anchorRect(), item->rectangles().at(1).rect);
    QCOMPARE(item->anchorWord(), QStringLiteral("brave"));
    QCOMPARE(item->anchorOffset(), 6);

    fixture.lookup->close();
    QVERIFY(!item->hasAnchor());
}

void LookupTextTest::selectionCopiesText()
{
    LookupFixture fixture({captionSegment("s1", "Hello brave world")});
    const auto item = row(fixture, 2000);
    // These points serve as the scene and global positions; the local ones, given separately in
    // each event, run from the row's left edge to the right edge of "brave".
    const QPointF from = centre(*item, 0) -
                         QPointF(QFontMetricsF(captionFont()).horizontalAdvance("Hel") / 2 + 4, 0);
    const QPointF to = centre(*item, 6);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, from.y()), from, from, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item.get(), &press);
    // A move changes no button, so the button is NoButton while the held buttons still include the
    // left one; that is what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(item->rectangles().at(1).rect.right(), to.y()), to,
                     to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item.get(), &move);
    // Released where the move ended, so the selection does not change again.
    QMouseEvent release(QEvent::MouseButtonRelease, move.position(), to, to, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item.get(), &release);

    // The selection runs over the gap between the words, so the space is copied too.
    QCOMPARE(item->selectedText(), QStringLiteral("Hello brave"));
    // A drag selects text; it is no click, so nothing opens.
    QVERIFY(!fixture.lookup->selection());
}

// The test class is defined in this source file, so its moc output has to be included here, after
// the class.
QTEST_MAIN(LookupTextTest)
#include "tst_lookup_text.moc"
