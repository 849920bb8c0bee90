/*
 * Feeds caption events to a CaptionMerger and checks the result of each merge, the segments it
 * builds and the positions from which a stream would go on. Small helpers make the events, by
 * default for one segment on one connection, so that a test spells out just what differs. Merging
 * depends on what came before: confirmed text, the latest revision and the connection of the first
 * event all decide whether a later event is taken. The last test works on CaptionSegmentList alone
 * and checks its record of changes by revision.
 */
#include "lesson/CaptionMerger.h"

#include <QTest>

#include <functional>
#include <limits>

using namespace tarvex;

// Lets Result be used as a QTest column; it has to stand at global scope, outside the tarvex
// namespace.
Q_DECLARE_METATYPE(tarvex::CaptionMerger::Result)

namespace {

using Result = CaptionMerger::Result;

const QUuid connectionA =
    QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const QUuid connectionB =
    QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));

// Stamps connectionA on the event. A test that needs another connection changes connectionID
// afterwards, as oneConnectionAtATime does.
CaptionEvent textEvent(qint64 cursor, const QString &id, qint64 order, CaptionEvent::Side side,
                       const QString &text, qint64 revision, bool confirmed = false,
                       std::optional<QString> prefix = std::nullopt)
{
    return CaptionEvent{QUuid(), QUuid(), cursor,
                        CaptionEvent::Text{id, order, 0, side, text, revision, confirmed, prefix},
                        connectionA};
}

// Keeps the identifier "c1" and order 0, so repeated calls are revisions of one segment and not
// new segments.
CaptionEvent source(qint64 cursor, const QString &text, qint64 revision, bool confirmed = false,
                    std::optional<QString> prefix = std::nullopt)
{
    return textEvent(cursor, QStringLiteral("c1"), 0, CaptionEvent::Side::source, text, revision,
                     confirmed, std::move(prefix));
}

// An earlier event, if any, and the event whose result a row states.
std::pair<std::optional<CaptionEvent>, CaptionEvent> caseEvents(const QString &name)
{
    const qint64 maxValue = std::numeric_limits<qint64>::max();
    if (name == QLatin1String("provisional text"))
        return {std::nullopt, source(0, "He", 0)};
    if (name == QLatin1String("final text"))
        return {std::nullopt, source(0, "Hello.", 0, true)};
    if (name == QLatin1String("final prefix"))
        return {std::nullopt, source(0, "Hello wor", 0, false, "Hello ")};
    // Revision 2 arrives after revision 3 and is refused, although its cursor is newer.
    if (name == QLatin1String("older revision"))
        return {source(0, "Hello", 3), source(1, "Help", 2)};
    // The higher revision 5 does not help: text that was confirmed stays as it is.
    if (name == QLatin1String("final text is not rewritten"))
        return {source(0, "Hello.", 0, true), source(1, "Hello there", 5)};
    if (name == QLatin1String("invalid cursor"))
        return {std::nullopt, source(-1, "He", 0)};
    // The next cursor is one past the highest seen, and one past this value does not fit into a
    // qint64, so the event has to be refused.
    if (name == QLatin1String("largest cursor"))
        return {std::nullopt, source(maxValue, "He", 0)};
    if (name == QLatin1String("invalid order"))
        return {std::nullopt,
                textEvent(0, QStringLiteral("c1"), -1, CaptionEvent::Side::source, "He", 0)};
    // Starts as a valid text event whose payload is then replaced. A name without a branch above
    // ends up as Failed, so a new row needs its own branch.
    CaptionEvent ended = source(1, {}, 0);
    if (name == QLatin1String("disconnected"))
        ended.payload = CaptionEvent::Disconnected{};
    else
        ended.payload = CaptionEvent::Failed{};
    return {std::nullopt, ended};
}

} // namespace

// The merge as a value: what each event does to the segments and to the stream positions a
// reopened stream continues from, and the final text that survives a broken stream.
class CaptionMergerTest : public QObject
{
    Q_OBJECT
private slots:
    void results_data();
    void results();
    void positionsAdvanceEvenForRefusedText();
    void oneConnectionAtATime();
    void finalTextSurvives();
    void clearStartsOver();
    void listTellsItsRecentChanges();
};

void CaptionMergerTest::results_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Result>("result");

    // The name is both the row's label and the key for caseEvents, so the two spellings must
    // agree.
    const std::pair<const char *, Result> rows[] = {
        {"provisional text", Result::merged},
        {"final text", Result::mergedFinal},
        {"final prefix", Result::mergedFinal},
        {"older revision", Result::unchanged},
        {"final text is not rewritten", Result::unchanged},
        {"invalid cursor", Result::unchanged},
        {"largest cursor", Result::unchanged},
        {"invalid order", Result::unchanged},
        {"disconnected", Result::streamEnded},
        {"failed", Result::streamEnded},
    };
    for (const auto &[name, result] : rows)
        QTest::newRow(name) << QString::fromLatin1(name) << result;
}

void CaptionMergerTest::results()
{
    QFETCH(QString, name);
    QFETCH(Result, result);

    const auto [before, event] = caseEvents(name);
    CaptionMerger merger;
    // The earlier event must itself be taken; otherwise the row would test the second event
    // against an empty merger.
    if (before)
        QVERIFY(merger.merge(*before) != Result::unchanged);
    // Copied before the merge, to compare with the segments after it.
    const CaptionSegmentList segments = merger.segments();
    QCOMPARE(merger.merge(event), result);
    // Works in both directions: a merged result must have changed the segments, and a refused
    // event or an ended stream must have left them alone.
    QCOMPARE(merger.segments() == segments,
             result == Result::unchanged || result == Result::streamEnded);
}

void CaptionMergerTest::positionsAdvanceEvenForRefusedText()
{
    CaptionMerger merger;
    QCOMPARE(merger.merge(source(4, "Hello.", 0, true)), Result::mergedFinal);
    // A text that would rewrite final text is refused, yet its cursor is used up.
    QCOMPARE(merger.merge(source(9, "Hello there", 1)), Result::unchanged);
    // Cursor 2 is lower than the 9 already used, yet the text is merged. The next cursor stays at
    // 9 + 1 = 10, while order 7 raises the next order to 8.
    QCOMPARE(merger.merge(textEvent(2, QStringLiteral("c2"), 7, CaptionEvent::Side::translation,
                                    QStringLiteral("你好"), 0)),
             Result::merged);
    QCOMPARE(merger.nextCursor(), qint64(10));
    QCOMPARE(merger.nextParagraphOrder(), qint64(8));

    // Starts the positions again at 0 but keeps both segments.
    merger.resetPositions();
    QCOMPARE(merger.nextCursor(), qint64(0));
    QCOMPARE(merger.nextParagraphOrder(), qint64(0));
    QCOMPARE(merger.segments().size(), qsizetype(2));
}

void CaptionMergerTest::oneConnectionAtATime()
{
    CaptionMerger merger;
    QCOMPARE(merger.merge(source(0, "He", 0)), Result::merged);
    CaptionEvent other = source(1, "Hello", 1);
    other.connectionID = connectionB;
    // The first event tied the merger to connectionA. An event from another connection is refused
    // and, unlike refused text from the same one, does not use up its cursor: the next cursor
    // stays 1.
    QCOMPARE(merger.merge(other), Result::unchanged);
    QCOMPARE(merger.nextCursor(), qint64(1));

    // The same event is now taken and revises the existing segment, so forgetting the connection
    // does not drop the text.
    merger.forgetConnection();
    QCOMPARE(merger.merge(other), Result::merged);
    QCOMPARE(merger.segments().segments().first().source, QStringLiteral("Hello"));
}

void CaptionMergerTest::finalTextSurvives()
{
    CaptionMerger merger;
    // The prefix "Hello " is final and "wor" is still provisional. The next event confirms the
    // translation of this segment, and the third adds a segment with no final text.
    merger.merge(source(0, "Hello wor", 0, false, "Hello "));
    merger.merge(textEvent(1, QStringLiteral("c1"), 0, CaptionEvent::Side::translation,
                           QStringLiteral("你好"), 0, true));
    merger.merge(textEvent(2, QStringLiteral("c2"), 1, CaptionEvent::Side::source,
                           QStringLiteral("Still talking"), 0));

    const QList<CaptionSegment> confirmed = merger.confirmedSegments();
    QCOMPARE(confirmed.size(), qsizetype(1));
    QCOMPARE(confirmed.first().source, QStringLiteral("Hello "));
    QVERIFY(confirmed.first().sourceConfirmed);
    QCOMPARE(confirmed.first().translation, QStringLiteral("你好"));
    // Reading the final text leaves the provisional text shown.
    QCOMPARE(merger.segments().size(), qsizetype(2));

    // Cuts "Hello wor" back to "Hello " and removes c2, which has nothing final. The second call
    // returns false because nothing provisional is left.
    QVERIFY(merger.discardProvisionalText());
    QCOMPARE(merger.segments().size(), qsizetype(1));
    QCOMPARE(merger.segments().segments().first().source, QStringLiteral("Hello "));
    QVERIFY(!merger.discardProvisionalText());
}

void CaptionMergerTest::clearStartsOver()
{
    CaptionMerger merger;
    // The return value tells whether there was anything to clear.
    QVERIFY(!merger.clear());
    // Cursor 3 moves the next cursor to 4, so the 0 expected below proves that clear also resets
    // the positions.
    merger.merge(source(3, "He", 0));
    QVERIFY(merger.clear());
    QVERIFY(merger.segments().isEmpty());
    QCOMPARE(merger.nextCursor(), qint64(0));
    QCOMPARE(merger.nextParagraphOrder(), qint64(0));
}

// A view over the list asks what changed since the revision it saw: the recent changes come one
// by one, and whatever it cannot be told (changes too far back, a list replaced as a whole, a
// revision the list never had) comes as none, so that the view compares the whole list instead.
void CaptionMergerTest::listTellsItsRecentChanges()
{
    using Change = CaptionSegmentList::Change;
    const auto segment = [](int number, qint64 order) {
        CaptionSegment segment;
        segment.id = QStringLiteral("c%1").arg(number);
        segment.order = order;
        return segment;
    };
    CaptionSegmentList list;
    const qint64 empty = list.revision();
    list.insert(segment(0, 0));
    list.insert(segment(1, 10));
    const qint64 twoSegments = list.revision();
    // Order 5 falls between 0 and 10, so the segment lands at index 1 even though it was added
    // last.
    list.insert(segment(2, 5));
    CaptionSegment revised = segment(0, 0);
    revised.source = QStringLiteral("Hello");
    list.replace(0, revised);
    // A change holds the index and whether it was an insertion: {1, true} is the insertion in the
    // middle, {0, false} the replacement at the front.
    QVERIFY(list.changesSince(twoSegments) == QList<Change>({{1, true}, {0, false}}));
    QCOMPARE(list.changesSince(empty)->size(), qsizetype(4));
    // An up-to-date view gets an empty list, which is different from none: it has nothing to do,
    // while none makes it compare everything.
    QVERIFY(list.changesSince(list.revision()) == QList<Change>());
    QVERIFY(!list.changesSince(list.revision() + 1));

    // A lesson's worth of changes later, the oldest are no longer told.
    for (int i = 0; i < 200; ++i)
        list.replace(1, segment(2, 5));
    QVERIFY(!list.changesSince(empty));
    QCOMPARE(list.changesSince(list.revision() - 60)->size(), qsizetype(60));

    // Each lambda has its own type, and std::function gives them a common one to loop over. The
    // list is already empty when clear runs, and the earlier revision must still be out of date
    // afterwards.
    for (const auto &replace : {std::function([](CaptionSegmentList &l) { l.forgetChanges(); }),
                                std::function([](CaptionSegmentList &l) { l.replaceAll({}); }),
                                std::function([](CaptionSegmentList &l) { l.clear(); })}) {
        const qint64 before = list.revision();
        replace(list);
        QVERIFY(!list.changesSince(before));
        QVERIFY(list.changesSince(list.revision()) == QList<Change>());
    }
}

QTEST_GUILESS_MAIN(CaptionMergerTest)
#include "tst_caption_merger.moc"
