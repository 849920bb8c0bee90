/*
 * Feeds single caption events into a live lesson and checks which of them change its segments, its
 * caption revision, its numbering and its saves. Most tests follow one path: start the lesson,
 * send events through the feed, call run() so that they are merged, then read the coordinator. A
 * refused event is recognised by a caption revision that has not moved. The cursor and order the
 * lesson expects next cannot be read directly, so that test reopens the stream and looks at the
 * request.
 */
#include "support/CoordinatorHarness.h"

#include <QTest>

#include <limits>

using namespace tarvex;

namespace {

// One text event for the caption "c1", as a table row states it.
struct SideText
{
    CaptionEvent::Side side = CaptionEvent::Side::source;
    QString text;
    qint64 revision = 0;
    bool confirmed = false;
    // Absent means that the event says nothing about a confirmed part, which is not the same as an
    // empty one.
    std::optional<QString> prefix;
};

// Together with trText() this keeps the table rows short: the side is in the name, and the
// arguments follow as text, revision, confirmed and confirmed prefix.
SideText srcText(const QString &text, qint64 revision, bool confirmed = false,
                 std::optional<QString> prefix = std::nullopt)
{
    return {CaptionEvent::Side::source, text, revision, confirmed, std::move(prefix)};
}

SideText trText(const QString &text, qint64 revision, bool confirmed = false,
                std::optional<QString> prefix = std::nullopt)
{
    return {CaptionEvent::Side::translation, text, revision, confirmed, std::move(prefix)};
}

// The number expected next is one more than the last one seen, and this value has no successor,
// which makes it the upper edge case.
constexpr qint64 maxValue = std::numeric_limits<qint64>::max();

} // namespace

// Lets the type be used as a table column, and QList of it too. The macro has to stand outside any
// namespace, so it comes after the closing brace.
Q_DECLARE_METATYPE(SideText)

// The caption merge: what a lesson's segments become from the events of its stream, and which
// events it refuses so that final text is never rewritten and revisions only rise.
class SessionCoordinatorMergeTest : public QObject
{
    Q_OBJECT
private slots:
    void sideUpdates_data();
    void sideUpdates();
    void otherSideStaysOpen();
    void droppedEventsStillAdvanceNumbering_data();
    void droppedEventsStillAdvanceNumbering();
    void foreignEventsAreDropped_data();
    void foreignEventsAreDropped();
    void segmentsStayInParagraphOrder();
    void timestampMovesOnlyForFirstAudioStart();
    void onlyFinalTextRequestsASave();
    void streamTroubleInterrupts_data();
    void streamTroubleInterrupts();

private:
    static const CaptionSegment *segment(const SessionCoordinator &coordinator, const QString &id);
};

// Finds a caption by its ID, or returns null. The result points to a static copy, so it outlives
// the list searched here, but the next successful call overwrites it: use or copy it before asking
// again.
const CaptionSegment *SessionCoordinatorMergeTest::segment(const SessionCoordinator &coordinator,
                                                           const QString &id)
{
    static CaptionSegment found;
    for (const CaptionSegment &candidate : coordinator.visibleSegments()) {
        if (candidate.id == id) {
            found = candidate;
            return &found;
        }
    }
    return nullptr;
}

// The events in "before" set the scene and "event" is the one under test. The last four columns
// give the state of that side afterwards; for a refused event this is the earlier state, or empty
// text at revision -1 when no caption came into being.
void SessionCoordinatorMergeTest::sideUpdates_data()
{
    QTest::addColumn<QList<SideText>>("before");
    QTest::addColumn<SideText>("event");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("revision");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<std::optional<QString>>("prefix");

    using L = QList<SideText>;
    const std::optional<QString> none;
    // The same word in two spellings, with é as one code point or as e and a combining accent.
    // They are canonically equal, yet QString's == tells them apart.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");

    QTest::newRow("new caption, revision 0")
        << L{} << srcText("He", 0) << true << "He" << qint64(0) << false << none;
    // A new caption behaves as if it held empty text at revision -1. An unconfirmed event at -1
    // brings nothing new to that, while the confirmed one in the next row does.
    QTest::newRow("new caption, revision -1 unconfirmed")
        << L{} << srcText("", -1) << false << "" << qint64(-1) << false << none;
    QTest::newRow("new caption, revision -1 confirmed empty")
        << L{} << srcText("", -1, true) << true << "" << qint64(-1) << true << none;
    QTest::newRow("higher revision") << L{srcText("He", 0)} << srcText("Hello", 3) << true
                                     << "Hello" << qint64(3) << false << none;
    QTest::newRow("lower revision") << L{srcText("Hello", 3)} << srcText("Help", 2) << false
                                    << "Hello" << qint64(3) << false << none;
    // An exact repeat is refused, so a stream may send an event twice without a new caption
    // revision.
    QTest::newRow("same revision, unconfirmed")
        << L{srcText("He", 1)} << srcText("He", 1) << false << "He" << qint64(1) << false << none;
    // At an equal revision an event can do one thing: confirm the text already there. With other
    // text, as in the next row, it is refused.
    QTest::newRow("same revision confirms same text")
        << L{srcText("Hello", 1)} << srcText("Hello", 1, true) << true << "Hello" << qint64(1)
        << true << none;
    QTest::newRow("same revision confirms other text")
        << L{srcText("Hello", 1)} << srcText("Help", 1, true) << false << "Hello" << qint64(1)
        << false << none;
    // Here "same text" means canonically equal, and the spelling of the confirming event is the
    // one that is kept.
    QTest::newRow("same revision confirms canonically equal text")
        << L{srcText(composed, 1)} << srcText(decomposed, 1, true) << true << decomposed
        << qint64(1) << true << none;
    // Once confirmed, a side is closed, and neither a higher revision nor a second confirmation
    // opens it again.
    QTest::newRow("confirmed side is final")
        << L{srcText("Hello.", 0, true)} << srcText("Hello there", 5) << false << "Hello."
        << qint64(0) << true << none;
    QTest::newRow("confirmed side, even confirmed again")
        << L{srcText("Hello.", 0, true)} << srcText("Hello.", 1, true) << false << "Hello."
        << qint64(0) << true << none;
    QTest::newRow("prefix grows") << L{srcText("Hello wor", 0, false, "Hello ")}
                                  << srcText("Hello world", 1, false, "Hello world") << true
                                  << "Hello world" << qint64(1) << false
                                  << std::optional<QString>("Hello world");
    // The confirmed part may grow but not shrink: "Hello " was promised, so "Hell" is refused, and
    // with it the longer text at the higher revision.
    QTest::newRow("prefix shrinks")
        << L{srcText("Hello wor", 0, false, "Hello ")} << srcText("Hello world", 1, false, "Hell")
        << false << "Hello wor" << qint64(0) << false << std::optional<QString>("Hello ");
    // "Help" is not how "Hello" begins, so the event contradicts itself, and no caption is created
    // from it.
    QTest::newRow("prefix not leading its text")
        << L{} << srcText("Hello", 0, false, "Help") << false << "" << qint64(-1) << false << none;
    // Leaving the prefix out after one was given counts as taking it back.
    QTest::newRow("prefix dropped")
        << L{srcText("Hello wor", 0, false, "Hello ")} << srcText("Hello world", 1) << false
        << "Hello wor" << qint64(0) << false << std::optional<QString>("Hello ");
    // When the whole text is confirmed, a prefix sent along has to cover all of it; "Hello" leaves
    // out the full stop.
    QTest::newRow("confirmed with shorter prefix")
        << L{} << srcText("Hello.", 0, true, "Hello") << false << "" << qint64(-1) << false << none;
    QTest::newRow("confirmed with whole prefix")
        << L{} << srcText("Hello.", 0, true, "Hello.") << true << "Hello." << qint64(0) << true
        << std::optional<QString>("Hello.");
    // The prefix is compared unit by unit, not by canonical equality: "cafe" does not lead the
    // composed spelling but does lead the decomposed one, where the accent is a unit of its own.
    QTest::newRow("prefix bytes, composed text")
        << L{} << srcText(composed, 0, false, "cafe") << false << "" << qint64(-1) << false << none;
    QTest::newRow("prefix bytes, decomposed text")
        << L{} << srcText(decomposed, 0, false, "cafe") << true << decomposed << qint64(0) << false
        << std::optional<QString>("cafe");
    QTest::newRow("translation side alike")
        << L{trText("你好", 0)} << trText("你好。", 1, true, "你好。") << true << "你好。"
        << qint64(1) << true << std::optional<QString>("你好。");
}

// Plays the earlier events, notes the caption revision, sends the event under test and compares
// the side it speaks of.
void SessionCoordinatorMergeTest::sideUpdates()
{
    QFETCH(QList<SideText>, before);
    QFETCH(SideText, event);
    QFETCH(bool, accepted);
    QFETCH(QString, text);
    QFETCH(qint64, revision);
    QFETCH(bool, confirmed);
    QFETCH(std::optional<QString>, prefix);

    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    for (const SideText &earlier : before)
        feed->text(QStringLiteral("c1"), earlier.side, earlier.text, earlier.revision,
                   earlier.confirmed, earlier.prefix);
    // The earlier events must be merged before the revision is read, or their own increments would
    // be counted for the tested event.
    harness.run();
    const qint64 revisionBefore = harness.coordinator->captionRevision();

    feed->text(QStringLiteral("c1"), event.side, event.text, event.revision, event.confirmed,
               event.prefix);
    harness.run();

    // An accepted event raises the revision by exactly one, a refused one not at all.
    QCOMPARE(harness.coordinator->captionRevision(), revisionBefore + (accepted ? 1 : 0));
    const CaptionSegment *merged = segment(*harness.coordinator, QStringLiteral("c1"));
    // No caption at all is right only in rows where the first event was refused; the expected -1
    // stands for that.
    if (!merged) {
        QVERIFY(!accepted);
        QCOMPARE(revision, qint64(-1));
        return;
    }
    const bool source = event.side == CaptionEvent::Side::source;
    QCOMPARE(source ? merged->source : merged->translation, text);
    QCOMPARE(source ? merged->sourceRevision : merged->translationRevision, revision);
    QCOMPARE(source ? merged->sourceConfirmed : merged->translationConfirmed, confirmed);
    QCOMPARE(source ? merged->sourceConfirmedPrefix : merged->translationConfirmedPrefix, prefix);
}

// Being final belongs to a side, not to the caption: the confirmed source refuses "Hello there",
// while the translation still enters the same segment.
void SessionCoordinatorMergeTest::otherSideStaysOpen()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::source, QStringLiteral("Hello."), 0, true,
               QStringLiteral("Hello."));
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::source, QStringLiteral("Hello there"), 1,
               false);
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::translation, QStringLiteral("你好"), 0,
               false);
    harness.run();

    const CaptionSegment *merged = segment(*harness.coordinator, QStringLiteral("c1"));
    QVERIFY(merged);
    QCOMPARE(merged->source, QStringLiteral("Hello."));
    QCOMPARE(merged->translation, QStringLiteral("你好"));
    QCOMPARE(harness.coordinator->visibleSegments().size(), 1);
}

// "nextCursor" and "nextOrder" are what the lesson should ask for when it reopens; "segments"
// tells whether the row's event was kept (2) or dropped (1).
void SessionCoordinatorMergeTest::droppedEventsStillAdvanceNumbering_data()
{
    QTest::addColumn<qint64>("cursor");
    QTest::addColumn<qint64>("order");
    QTest::addColumn<qint64>("nextCursor");
    QTest::addColumn<qint64>("nextOrder");
    QTest::addColumn<int>("segments");

    // One accepted event (cursor 0, order 0) precedes each row's event.
    QTest::newRow("cursor -1: dropped, numbering unchanged")
        << qint64(-1) << qint64(5) << qint64(1) << qint64(1) << 1;
    // An event with an unusable cursor is not counted at all: its order 5 is valid, yet the next
    // order stays at 1.
    QTest::newRow("largest cursor: dropped")
        << maxValue << qint64(5) << qint64(1) << qint64(1) << 1;
    // The cursor 7 is sound and is counted although the text is dropped, so the reopened stream
    // goes on at 8 and does not deliver the bad event again.
    QTest::newRow("order -1: dropped, cursor counted")
        << qint64(7) << qint64(-1) << qint64(8) << qint64(1) << 1;
    QTest::newRow("largest order: dropped, cursor counted")
        << qint64(7) << maxValue << qint64(8) << qint64(1) << 1;
    // An old cursor is no reason to drop text, but the numbering never goes back: after cursor 0
    // the next is still 1.
    QTest::newRow("older cursor: kept, numbering unchanged")
        << qint64(0) << qint64(0) << qint64(1) << qint64(1) << 2;
    // Gaps are allowed: from 0 the cursor jumps to 41 and the order to 9, and the lesson goes on
    // with 42 and 10.
    QTest::newRow("later cursor and order")
        << qint64(41) << qint64(9) << qint64(42) << qint64(10) << 2;
}

void SessionCoordinatorMergeTest::droppedEventsStillAdvanceNumbering()
{
    QFETCH(qint64, cursor);
    QFETCH(qint64, order);
    QFETCH(qint64, nextCursor);
    QFETCH(qint64, nextOrder);
    QFETCH(int, segments);

    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    feed->text(QStringLiteral("first"), CaptionEvent::Side::source, QStringLiteral("One"), 0,
               false);
    // Built without being sent, so that its numbers can be replaced first.
    CaptionEvent event = feed->textEvent(QStringLiteral("second"), CaptionEvent::Side::source,
                                         QStringLiteral("Two"), 0, false);
    event.cursor = cursor;
    std::get<CaptionEvent::Text>(event.payload).order = order;
    feed->send(event);
    harness.run();
    QCOMPARE(harness.coordinator->visibleSegments().size(), segments);

    // The numbering shows in the request of the reopened stream.
    harness.coordinator->interrupt(CaptionNotice::networkUnavailable);
    harness.run();
    QVERIFY(harness.coordinator->resume());
    harness.run();
    QCOMPARE(harness.classroom->requests.last().nextCursor, nextCursor);
    QCOMPARE(harness.classroom->requests.last().nextOrder, nextOrder);
}

void SessionCoordinatorMergeTest::foreignEventsAreDropped_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another session") << "session";
    QTest::newRow("an earlier opening") << "generation";
    QTest::newRow("another connection") << "connection";
    QTest::newRow("no connection on a managed stream") << "no connection";
}

// Takes a valid event and changes one mark of origin. That alone must be enough to have it
// ignored.
void SessionCoordinatorMergeTest::foreignEventsAreDropped()
{
    QFETCH(QString, change);

    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    // The first event fixes the connection, whatever it says.
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::source, QStringLiteral("One"), 0, false);
    harness.run();
    const qint64 revision = harness.coordinator->captionRevision();

    CaptionEvent event = feed->textEvent(QStringLiteral("c2"), CaptionEvent::Side::source,
                                         QStringLiteral("Two"), 0, true);
    // The last branch, for "no connection", removes the ID instead of changing it; on a managed
    // stream a missing connection is as foreign as a wrong one.
    if (change == QLatin1String("session"))
        event.sessionID = QUuid::createUuid();
    else if (change == QLatin1String("generation"))
        event.generation = QUuid::createUuid();
    else if (change == QLatin1String("connection"))
        event.connectionID = QUuid::createUuid();
    else
        event.connectionID.reset();
    feed->send(event);
    harness.run();

    QCOMPARE(harness.coordinator->captionRevision(), revision);
    QVERIFY(!segment(*harness.coordinator, QStringLiteral("c2")));
}

// Segments are sorted by order, not by arrival. After b5 and d7 the list is b d, a2 makes it a b
// d, and c5 goes behind b, giving a b c d.
void SessionCoordinatorMergeTest::segmentsStayInParagraphOrder()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    auto send = [&](const char *id, qint64 order) {
        CaptionEvent event = feed->textEvent(QString::fromLatin1(id), CaptionEvent::Side::source,
                                             QStringLiteral("x"), 0, false);
        // Overrides the order the feed would have given the event.
        std::get<CaptionEvent::Text>(event.payload).order = order;
        feed->send(event);
    };
    send("b", 5);
    send("d", 7);
    send("a", 2); // lower order: goes before the others
    send("c", 5); // equal order: goes after the one already there
    send("b", 9); // a known caption keeps its order and place
    harness.run();

    QStringList ids;
    for (const CaptionSegment &s : harness.coordinator->visibleSegments())
        ids << s.id;
    QCOMPARE(ids, (QStringList{"a", "b", "c", "d"}));
    QCOMPARE(segment(*harness.coordinator, QStringLiteral("b"))->order, qint64(5));
}

// A caption keeps the time of its first event until an audio start is known, and is moved by that
// once. Here 4.0 stays in spite of 5.0, becomes 3.5 and stays in spite of 9.0.
void SessionCoordinatorMergeTest::timestampMovesOnlyForFirstAudioStart()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    auto send = [&](qint64 revision, double timestamp, std::optional<double> pairStart,
                    std::optional<Date> receivedAt) {
        CaptionEvent event = feed->textEvent(QStringLiteral("c1"), CaptionEvent::Side::source,
                                             QStringLiteral("x"), revision, false);
        std::get<CaptionEvent::Text>(event.payload).timestamp = timestamp;
        // The start is given in milliseconds, while the timestamp is in seconds: 3500.0 goes with
        // 3.5.
        if (pairStart)
            event.pair = CaptionPairMetadata{pairStart, std::nullopt, false};
        event.receivedAt = receivedAt;
        feed->send(event);
        harness.run();
        // Returned as a copy, since segment() reuses its storage on the next call.
        return *segment(*harness.coordinator, QStringLiteral("c1"));
    };
    CaptionSegment merged = send(0, 4.0, std::nullopt, Date{100});
    QCOMPARE(merged.timestamp, 4.0);
    merged = send(1, 5.0, std::nullopt, Date{200}); // no audio start: timestamp stays
    QCOMPARE(merged.timestamp, 4.0);
    // The time of receipt also stays that of the first event, although the second one brought a
    // later value.
    QCOMPARE(merged.receivedAt, std::optional<Date>(Date{100}));
    merged = send(2, 3.5, 3500.0, std::nullopt); // the first pair audio start moves it
    QCOMPARE(merged.timestamp, 3.5);
    merged = send(3, 9.0, 9000.0, std::nullopt); // a later one does not
    QCOMPARE(merged.timestamp, 3.5);
    // The pair data itself does follow the latest event; it is the timestamp alone that no longer
    // moves.
    QCOMPARE(merged.pair->sourceAudioStartMs, std::optional<double>(9000.0));
}

// Text that may still change is not worth a save. One is requested when confirmed text is gained,
// even if that is just the beginning of a caption.
void SessionCoordinatorMergeTest::onlyFinalTextRequestsASave()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    // Lets the saves caused by the start itself finish, so that the count taken next is a steady
    // base.
    harness.run();
    const int saves = harness.store->saveOperation.calls();
    const auto feed = harness.feed();

    // Carries a prefix, but an empty one, so nothing of the text is final yet.
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::source, QStringLiteral("Hel"), 0, false,
               QString());
    harness.run();
    QCOMPARE(harness.store->saveOperation.calls(), saves);

    // The confirmed part grows from nothing to "Hello"; the rest of the caption is still open, and
    // that is enough for one save.
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::source, QStringLiteral("Hello wo"), 1,
               false, QStringLiteral("Hello"));
    harness.run();
    QCOMPARE(harness.store->saveOperation.calls(), saves + 1);

    // A repeated event is dropped: no revision, no save.
    const qint64 revision = harness.coordinator->captionRevision();
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::source, QStringLiteral("Hello wo"), 1,
               false, QStringLiteral("Hello"));
    harness.run();
    QCOMPARE(harness.coordinator->captionRevision(), revision);
    QCOMPARE(harness.store->saveOperation.calls(), saves + 1);
}

// How the stream broke decides the phase: "disconnected" leads to reconnecting, "failed" to an
// error. The kind of source decides the default notice, and a notice standing at the source
// replaces that default without changing the phase.
void SessionCoordinatorMergeTest::streamTroubleInterrupts_data()
{
    QTest::addColumn<bool>("plain");
    QTest::addColumn<bool>("disconnected");
    QTest::addColumn<std::optional<CaptionNotice>>("standing");
    QTest::addColumn<CaptionNotice>("notice");
    QTest::addColumn<SessionPhase>("phase");

    const std::optional<CaptionNotice> none;
    QTest::newRow("managed, disconnected")
        << false << true << none << CaptionNotice::networkUnavailable << SessionPhase::reconnecting;
    QTest::newRow("managed, failed")
        << false << false << none << CaptionNotice::realServiceUnavailable << SessionPhase::error;
    QTest::newRow("plain, disconnected")
        << true << true << none << CaptionNotice::disconnected << SessionPhase::reconnecting;
    QTest::newRow("plain, failed")
        << true << false << none << CaptionNotice::failed << SessionPhase::error;
    QTest::newRow("plain, failed, source says unconnected")
        << true << false << std::optional(CaptionNotice::unconnected) << CaptionNotice::unconnected
        << SessionPhase::error;
    QTest::newRow("managed, disconnected, source says stream limit")
        << false << true << std::optional(CaptionNotice::qaStreamLimitReached)
        << CaptionNotice::qaStreamLimitReached << SessionPhase::reconnecting;
}

// Breaks the stream of a live lesson in one of the two ways and compares what the lesson shows.
void SessionCoordinatorMergeTest::streamTroubleInterrupts()
{
    QFETCH(bool, plain);
    QFETCH(bool, disconnected);
    QFETCH(std::optional<CaptionNotice>, standing);
    QFETCH(CaptionNotice, notice);
    QFETCH(SessionPhase, phase);

    CoordinatorHarness harness(plain ? CoordinatorHarness::Source::plain
                                     : CoordinatorHarness::Source::managed);
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    // Has to be set before the stream breaks, because the notice is taken when the event is
    // handled.
    if (plain)
        harness.plain->standingNotice = standing;
    else
        harness.classroom->standingNotice = standing;
    disconnected ? feed->disconnected() : feed->failed();
    harness.run();

    QCOMPARE(harness.coordinator->notice(), std::optional(notice));
    QCOMPARE(harness.coordinator->phase(), phase);
}

// No window is needed, so the test runs on QCoreApplication. The include below supplies the
// meta-object code for the class declared in this source.
QTEST_GUILESS_MAIN(SessionCoordinatorMergeTest)
#include "tst_session_coordinator_merge.moc"
