/*
 * Checks how WordFlowLayout::plan breaks a row of sized tokens into lines. A case goes in as an
 * optional width and a list of items, and comes out as one position per item, the width planned
 * for and the total height. Small helpers turn short strings into items of predictable size, so
 * each expected position can be worked out by hand. The cases pin one main rule: a word that lacks
 * room moves down together with the punctuation after it, while a gap stays on its line even past
 * the width.
 */
#include "views/captions/WordFlowLayout.h"

#include <QTest>

using namespace tarvex;

// Lets a test row hold an absent width as well as a number.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

using Item = WordFlowLayout::Item;

// Every token 10 wide per character and 20 high, line breaks 0 wide.
QList<Item> items(const QList<WordToken> &tokens)
{
    QList<Item> list;
    for (const WordToken &token : tokens) {
        // "ab" becomes 20 wide. A token that contains a line break gets no width at all, whatever
        // else is in it.
        const double width = token.text.contains(u'\n') ? 0 : 10.0 * token.text.size();
        list.append(Item{token, QSizeF(width, 20)});
    }
    return list;
}

// The ids used below are character offsets in the row's text: in "ab cd" they are 0 for "ab", 2
// for the space and 3 for "cd".
WordToken word(qint64 id, const QString &text)
{
    return WordToken{id, text, true};
}

// Spaces, punctuation and line breaks are all gaps; the false marks a token that is not a word.
WordToken gap(qint64 id, const QString &text)
{
    return WordToken{id, text, false};
}

} // namespace

// The flow of a caption row's token views: where lines break and how tall the row is.
class WordFlowLayoutTest : public QObject
{
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
    void viewWithoutTokenIsAnEmptyGap();
};

void WordFlowLayoutTest::plan_data()
{
    QTest::addColumn<std::optional<double>>("width");
    QTest::addColumn<QList<Item>>("items");
    QTest::addColumn<QList<QPointF>>("positions");
    QTest::addColumn<double>("planWidth");
    QTest::addColumn<double>("height");

    QTest::newRow("no views") << std::optional<double>(300) << QList<Item>{} << QList<QPointF>{}
                              << 300.0 << 0.0;
    QTest::newRow("no proposed width plans for 640")
        << std::optional<double>() << items({word(0, "hello")}) << QList<QPointF>{{0, 0}} << 640.0
        << 20.0;
    // "ab cd": ab 20, space 10, cd 20 in a width of 45: cd moves down.
    QTest::newRow("word wraps, the space stays on its line")
        << std::optional<double>(45) << items({word(0, "ab"), gap(2, " "), word(3, "cd")})
        << QList<QPointF>{{0, 0}, {20, 0}, {0, 20}} << 45.0 << 40.0;
    // "ab cd," in 55: cd fits (30 + 20 = 50) but not with its comma (60), so both move.
    QTest::newRow("punctuation moves with its word")
        << std::optional<double>(55)
        << items({word(0, "ab"), gap(2, " "), word(3, "cd"), gap(5, ",")})
        << QList<QPointF>{{0, 0}, {20, 0}, {0, 20}, {20, 20}} << 55.0 << 40.0;
    // The width is raised from 0 to 1. "ab" may start the first line although it is 20 wide, and
    // ", " stays beside it.
    QTest::newRow("zero width: one word per line, its punctuation with it")
        << std::optional<double>(0)
        << items({word(0, "ab"), gap(2, ", "), word(4, "cd"), gap(6, ".")})
        << QList<QPointF>{{0, 0}, {20, 0}, {0, 20}, {20, 20}} << 1.0 << 40.0;
    QTest::newRow("a word wider than the line starts it and overflows")
        << std::optional<double>(30) << items({word(0, "abcdef"), gap(6, " "), word(7, "g")})
        << QList<QPointF>{{0, 0}, {60, 0}, {0, 20}} << 30.0 << 40.0;
    QTest::newRow("line break ends its line")
        << std::optional<double>(300) << items({word(0, "ab"), gap(2, "\n"), word(3, "cd")})
        << QList<QPointF>{{0, 0}, {20, 0}, {0, 20}} << 300.0 << 40.0;
    QTest::newRow("a final line break counts its own line only")
        << std::optional<double>(300) << items({word(0, "ab"), gap(2, "\n")})
        << QList<QPointF>{{0, 0}, {20, 0}} << 300.0 << 20.0;
    // "(" fits, ending at 40, but "cd" would end at 60, past 45. Only what follows a word moves
    // with it, so "(" keeps its place at 30.
    QTest::newRow("an opening bracket stays behind when its word moves")
        << std::optional<double>(45)
        << items({word(0, "ab"), gap(2, " "), gap(3, "("), word(4, "cd"), gap(6, ")")})
        << QList<QPointF>{{0, 0}, {20, 0}, {30, 0}, {0, 20}, {20, 20}} << 45.0 << 40.0;
}

void WordFlowLayoutTest::plan()
{
    QFETCH(std::optional<double>, width);
    QFETCH(QList<Item>, items);
    QFETCH(QList<QPointF>, positions);
    QFETCH(double, planWidth);
    QFETCH(double, height);

    const WordFlowLayout::Plan plan = WordFlowLayout::plan(width, items);
    QCOMPARE(plan.positions, positions);
    QCOMPARE(plan.width, planWidth);
    QCOMPARE(plan.height, height);
}

void WordFlowLayoutTest::viewWithoutTokenIsAnEmptyGap()
{
    // A view without a token never starts a line, even past the width.
    const QList<Item> list{Item{word(0, "abcd"), QSizeF(40, 20)},
                           Item{std::nullopt, QSizeF(30, 25)}};
    // The second item would end at 70, past 50, yet stays at x 40. The line is as high as its
    // tallest item, 25 and not 20.
    const WordFlowLayout::Plan plan = WordFlowLayout::plan(50, list);
    QCOMPARE(plan.positions, (QList<QPointF>{{0, 0}, {40, 0}}));
    QCOMPARE(plan.height, 25.0);
}

// No application object is created, as the plan is worked out from plain values alone.
QTEST_APPLESS_MAIN(WordFlowLayoutTest)
#include "tst_word_flow_layout.moc"
