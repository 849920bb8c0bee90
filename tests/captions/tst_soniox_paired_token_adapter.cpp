/*
 * Tests how the paired adapter turns a stream of service replies into caption events, two sides to
 * a pair, and what it keeps when a reply is refused. Replies are built from Tok values and fed to
 * a Harness, which owns the adapter and supplies its clock; the events are then compared field by
 * field or as one-line texts. Cursors, revisions and pair numbers run on from reply to reply, so
 * the replies of one sequence must go to the same harness in order. Limits are probed at the last
 * accepted value and the first refused one.
 */
#include "CaptionEventText.h"
#include "CaptionReplies.h"

#include "captions/SonioxFailure.h"
#include "captions/SonioxPairedTokenAdapter.h"

#include <QTest>

#include <deque>
#include <limits>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// An adapter whose wall clock reads 1, 2, 3, … seconds, or the readings queued in `readings`.
struct Harness
{
    // Queued readings are taken from the front before the counter is used. A test can thus give
    // one clock call a chosen value, such as NaN, and leave later calls on the counter.
    std::deque<double> readings;
    double next = 1;
    SonioxPairedTokenAdapter adapter;

    // The clock lambda holds a pointer to this harness, so a harness must stay where it was built:
    // the adapter in a copy would still read the clock of the first one. The members the lambda
    // uses are declared before the adapter and therefore exist before it is constructed.
    explicit Harness(CaptionStreamRequest request = captionRequest())
        : adapter(std::move(request), testConnectionID(), [this] {
              if (readings.empty())
                  return Date{next++};
              const double reading = readings.front();
              readings.pop_front();
              return Date{reading};
          })
    { }

    // Gives one line per event, in the order emitted: cursor, pair and side, text, confirmed
    // prefix after the bar, revision, then flags such as "closed". So "c2 p1/source 'Hello wor'
    // |'' r1" has cursor 2, belongs to the source side of pair 1, has nothing confirmed yet and is
    // that side's second version.
    QStringList consume(const QByteArray &data)
    {
        QStringList lines;
        for (const CaptionEvent &event : adapter.consume(data))
            lines.append(describe(event));
        return lines;
    }
};

// Drops the events and reports whether the reply was taken. Exceptions of other types are not
// caught, so they fail the test instead of passing for a refusal.
QString failureOf(Harness &harness, const QByteArray &data)
{
    try {
        harness.adapter.consume(data);
        return QStringLiteral("accepted");
    } catch (const SonioxFailure &failure) {
        return failure.rawValue();
    }
}

using Replies = QList<QByteArray>;

} // namespace

class SonioxPairedTokenAdapterTest : public QObject
{
    Q_OBJECT

private slots:
    void firstPairOfAConnection()
    {
        // The request sets the next cursor to 5, the next order to 7 and the audio offset to 10
        // seconds; the expected values below start from these.
        Harness harness(captionRequest(5, 7, 10));
        const QList<CaptionEvent> events =
            harness.adapter.consume(reply({Tok("Hello").at(1200, 1500)}));
        QCOMPARE(events.size(), 2);
        const CaptionEvent &source = events[0];
        const auto &text = std::get<CaptionEvent::Text>(source.payload);
        QCOMPARE(source.sessionID, testSessionID());
        QCOMPARE(source.generation, testGenerationID());
        QCOMPARE(source.cursor, qint64(5));
        QCOMPARE(source.connectionID, std::optional<QUuid>(testConnectionID()));
        QVERIFY(!source.paragraph);
        QCOMPARE(source.pair, (std::optional<CaptionPairMetadata>({1200, 1500, false})));
        QCOMPARE(source.receivedAt, std::optional<Date>(Date{1}));
        QCOMPARE(text.id, pairPrefix + '1');
        QCOMPARE(text.order, qint64(7));
        // The offset of 10 s plus the token's start at 1200 ms gives 11.2 s, while the pair
        // metadata above keeps the bare milliseconds.
        QCOMPARE(text.timestamp, 11.2);
        QCOMPARE(text.language, CaptionEvent::Side::source);
        QCOMPARE(text.text, QStringLiteral("Hello"));
        QCOMPARE(text.revision, qint64(0));
        QVERIFY(!text.confirmed);
        QCOMPARE(text.confirmedPrefix, std::optional<QString>(QStringLiteral("Hello")));
        // A new pair is announced with both sides even if one has no text. The empty translation
        // takes the next cursor, 6, but shares order 7 with its source.
        QCOMPARE(describe(events[1]), QStringLiteral("c6 p1/translation '' |'' r0"));
        QCOMPARE(std::get<CaptionEvent::Text>(events[1].payload).order, qint64(7));
    }

    // Each row is a sequence of replies and the lines expected from all of them, with "--" between
    // one reply and the next. Cursors must have no gaps, so a superfluous event shows up in the
    // numbers of all later lines.
    void pairsReplySequences_data()
    {
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QStringList>("expected");

        // Provisional text is replaced as a whole, final text is appended: "Hello world" is sent
        // once as final, and the later " and more" extends it to "Hello world and more". The
        // translation side does not change after c1, so it gets no further events.
        QTest::newRow("provisional text replaced, finals never resent")
            << Replies{reply({Tok("Hel", false)}), reply({Tok("Hello wor", false)}),
                       reply({Tok("Hello world"), Tok(" and", false)}), reply({Tok(" and more")})}
            << QStringList{"c0 p1/source 'Hel' |'' r0",
                           "c1 p1/translation '' |'' r0",
                           "--",
                           "c2 p1/source 'Hello wor' |'' r1",
                           "--",
                           "c3 p1/source 'Hello world and' |'Hello world' r2",
                           "--",
                           "c4 p1/source 'Hello world and more' |'Hello world and more' r3"};

        // The empty reply withdraws "So", which is a change and costs an event; its return is
        // another one, r2. The last reply repeats the same text beside an empty token and two
        // control markers, so nothing follows its separator.
        QTest::newRow("no events for nothing new")
            << Replies{reply({Tok("So", false)}), reply({}), reply({Tok("So", false)}),
                       reply({Tok("So", false), Tok(""), Tok("<end>"), Tok("<fin>")})}
            << QStringList{"c0 p1/source 'So' |'' r0",
                           "c1 p1/translation '' |'' r0",
                           "--",
                           "c2 p1/source '' |'' r1",
                           "--",
                           "c3 p1/source 'So' |'' r2",
                           "--"};

        // Source text after a translation starts a new pair. The old pair is first sent again on
        // both sides as closed, with raised revisions but unchanged text, and only then do the
        // events of pair 2 follow.
        QTest::newRow("translation follows its source chunk")
            << Replies{reply({Tok("Good morning.").original()}),
                       reply({Tok("早上好。").translated()}),
                       reply({Tok(" Let's start.").original()}),
                       reply({Tok("开始吧。").translated()})}
            << QStringList{"c0 p1/source 'Good morning.' |'Good morning.' r0",
                           "c1 p1/translation '' |'' r0",
                           "--",
                           "c2 p1/translation '早上好。' |'早上好。' r1",
                           "--",
                           "c3 p1/source 'Good morning.' |'Good morning.' r1 closed",
                           "c4 p1/translation '早上好。' |'早上好。' r2 closed",
                           "c5 p2/source ' Let's start.' |' Let's start.' r0",
                           "c6 p2/translation '' |'' r0",
                           "--",
                           "c7 p2/translation '开始吧。' |'开始吧。' r1"};

        // The translation of a sentence arrives while the next sentence is still provisional:
        // that sentence shows as a pair of its own, and the kept pair is not shown closed.
        QTest::newRow("translation after the sentence ended")
            << Replies{reply({Tok("Hello.").original(), Tok(" How", false).original()}),
                       reply({Tok("你好。").translated(), Tok(" How are", false).original()}),
                       reply({Tok(" How are you?").original()})}
            << QStringList{"c0 p1/source 'Hello. How' |'Hello.' r0",
                           "c1 p1/translation '' |'' r0",
                           "--",
                           "c2 p1/source 'Hello.' |'Hello.' r1",
                           "c3 p1/translation '你好。' |'你好。' r1",
                           "c4 p2/source ' How are' |'' r0",
                           "c5 p2/translation '' |'' r0",
                           "--",
                           "c6 p1/source 'Hello.' |'Hello.' r2 closed",
                           "c7 p1/translation '你好。' |'你好。' r2 closed",
                           "c8 p2/source ' How are you?' |' How are you?' r1"};

        // A late translation joins the source run it follows, not the pair it translates.
        QTest::newRow("translation after the pair closed")
            << Replies{reply({Tok("Hi.").original(), Tok("嗨").translated()}),
                       reply({Tok(" Next.").original()}), reply({Tok("。").translated()})}
            << QStringList{"c0 p1/source 'Hi.' |'Hi.' r0",
                           "c1 p1/translation '嗨' |'嗨' r0",
                           "--",
                           "c2 p1/source 'Hi.' |'Hi.' r1 closed",
                           "c3 p1/translation '嗨' |'嗨' r1 closed",
                           "c4 p2/source ' Next.' |' Next.' r0",
                           "c5 p2/translation '' |'' r0",
                           "--",
                           "c6 p2/translation '。' |'。' r1"};

        // A change of speaker starts a new pair, so the translation by speaker 2 gets pair 2 with
        // an empty source. Text with status "none" takes no translation: the one after "Three"
        // opens pair 4 instead of joining pair 3. All pairs but the last are closed within the
        // same reply.
        QTest::newRow("speakers and statuses decide the pairs")
            << Replies{reply({Tok("One").original().speaker("1").language("en"),
                              Tok("一").translated().speaker("1").language("zh"),
                              Tok("二").translated().speaker("2"), Tok("Three").status("none"),
                              Tok("三").translated()})}
            << QStringList{"c0 p1/source 'One' |'One' r0 closed",
                           "c1 p1/translation '一' |'一' r0 closed",
                           "c2 p2/source '' |'' r0 closed",
                           "c3 p2/translation '二' |'二' r0 closed",
                           "c4 p3/source 'Three' |'Three' r0 closed",
                           "c5 p3/translation '' |'' r0 closed",
                           "c6 p4/source '' |'' r0",
                           "c7 p4/translation '三' |'三' r0"};

        // The final reply confirms and closes pair 1, which has final text. Pair 2 was provisional
        // throughout, so it is emptied on both sides, and the provisional " you" in the final
        // reply is not shown.
        QTest::newRow("the final reply")
            << Replies{reply({Tok("Bye.").original(), Tok("再见。").translated(),
                              Tok(" See", false).original(), Tok("回", false).translated()}),
                       reply({Tok(" you", false)}, true)}
            << QStringList{"c0 p1/source 'Bye.' |'Bye.' r0",
                           "c1 p1/translation '再见。' |'再见。' r0",
                           "c2 p2/source ' See' |'' r0",
                           "c3 p2/translation '回' |'' r0",
                           "--",
                           "c4 p1/source 'Bye.' |'Bye.' r1 confirmed closed",
                           "c5 p1/translation '再见。' |'再见。' r1 confirmed closed",
                           "c6 p2/source '' |'' r1",
                           "c7 p2/translation '' |'' r1"};

        // Withdrawals come in the order of their keys as text: pair 10 before pair 2.
        QList<Tok> speakers;
        QStringList shown;
        QStringList withdrawn;
        // Eleven speakers make eleven pairs of two events each, pair n having cursors 2n-2 and
        // 2n-1. Only pair 11 stays open, being the last.
        for (int n = 1; n <= 11; ++n) {
            speakers.append(Tok(QStringLiteral("w%1").arg(n), false).speaker(QString::number(n)));
            shown.append(QStringLiteral("c%1 p%2/source 'w%2' |'' r0%3")
                             .arg(2 * n - 2)
                             .arg(n)
                             .arg(n < 11 ? " closed" : ""));
            shown.append(QStringLiteral("c%1 p%2/translation '' |'' r0%3")
                             .arg(2 * n - 1)
                             .arg(n)
                             .arg(n < 11 ? " closed" : ""));
        }
        // The 22 events shown used cursors 0 to 21, so withdrawals start at 22. There is one per
        // pair, since the translation sides were empty already and do not change.
        for (int n : {1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9})
            withdrawn.append(QStringLiteral("c%1 p%2/source '' |'' r1%3")
                                 .arg(22 + withdrawn.size())
                                 .arg(n)
                                 .arg(n < 11 ? " closed" : ""));
        QTest::newRow("withdrawals in key order")
            << Replies{reply(speakers), reply({})} << (shown + QStringList{"--"} + withdrawn);
    }

    void pairsReplySequences()
    {
        QFETCH(Replies, replies);
        QFETCH(QStringList, expected);
        Harness harness;
        QStringList lines;
        for (const QByteArray &data : replies) {
            // The separator depends on lines collected so far, so the first reply of a row has to
            // produce events for the separators to match.
            if (!lines.isEmpty())
                lines.append(QStringLiteral("--"));
            lines += harness.consume(data);
        }
        QCOMPARE(lines, expected);
    }

    void timestampIsFixedByTheFirstAudioStart()
    {
        // With an offset of 10 s the provisional start at 900 ms would give 10.9 and the late
        // start at 1000 ms would give 11.0. The expected 11.2 comes from the first final token, at
        // 1200 ms.
        Harness harness(captionRequest(0, 0, 10));
        harness.consume(reply({Tok("a", false).at(900, 950)}));
        harness.consume(reply({Tok("a").at(1200, 1300)}));
        harness.consume(reply({Tok("b").at(1500, 1600)}));
        const QList<CaptionEvent> events =
            harness.adapter.consume(reply({Tok("c").at(1000, 1100)}));
        QCOMPARE(events.size(), 2);
        for (const CaptionEvent &event : events) {
            QCOMPARE(std::get<CaptionEvent::Text>(event.payload).timestamp, 11.2);
            // The range, unlike the timestamp, keeps growing with the final tokens: the smallest
            // start is 1000 and the largest end 1600. The provisional 900 leaves no mark on it.
            QCOMPARE(event.pair, (std::optional<CaptionPairMetadata>({1000, 1600, false})));
        }
        // Only the source side had text; the translation side is emitted again for the times.
        QCOMPARE(std::get<CaptionEvent::Text>(events[1].payload).revision, qint64(3));
    }

    void receiptTimeIsThatOfTheFirstSighting()
    {
        Harness harness;
        // The pair is first seen as provisional text when the clock reads 1, then withdrawn, then
        // seen as final. A fresh clock reading at that point would give a later time than the one
        // expected.
        harness.consume(reply({Tok("Hi", false)}));
        harness.consume(reply({}));
        const QList<CaptionEvent> events = harness.adapter.consume(reply({Tok("Hi")}));
        QCOMPARE(events[0].receivedAt, std::optional<Date>(Date{1}));
    }

    void limitsSpeakerLabels()
    {
        Harness harness;
        const QString longest(128, 'x');
        QCOMPARE(failureOf(harness, reply({Tok("a").speaker(longest)})),
                 QStringLiteral("accepted"));
        // The label of 129 characters stands on the second token, so the valid "b" before it has
        // been looked at when the reply is refused.
        QCOMPARE(failureOf(harness, reply({Tok("b").speaker(longest),
                                           Tok("c", false).speaker(longest + 'x')})),
                 QStringLiteral("malformedResponse"));
        // Nothing of the refused reply was kept, the validator's text included.
        QCOMPARE(harness.adapter.validator().source()[0].stable, QByteArray("a"));
        // The text is 'ad' without the refused "b". Cursor 2 and revision 1 follow directly on the
        // first reply's events, so the refusal used up neither.
        QCOMPARE(harness.consume(reply({Tok("d").speaker(longest)})),
                 QStringList{"c2 p1/source 'ad' |'ad' r1"});
    }

    void failedReplyInTheMiddleLeavesNoTrace()
    {
        const Replies before{reply({Tok("One.").original(), Tok(" tw", false)}),
                             reply({Tok("一。").translated(), Tok(" Two", false)})};
        // Changes the last pair and the validator, then fails when a new pair needs a receipt
        // time and the clock gives none.
        const QByteArray failing =
            reply({Tok(" more").original(), Tok("更").translated(), Tok(" Two.").original()});
        const QByteArray after = reply({Tok(" Two.").original(), Tok(" Thr", false)});

        // The witness gets the same replies without the failing one. Whatever it emits for the
        // last reply is what the tested harness must emit too.
        Harness witness;
        for (const QByteArray &data : before)
            witness.consume(data);
        const QStringList expected = witness.consume(after);

        Harness harness;
        for (const QByteArray &data : before)
            harness.consume(data);
        // One reading is queued, and the failing reply uses it up; after that the clock is back on
        // the counter.
        harness.readings = {std::numeric_limits<double>::quiet_NaN()};
        QCOMPARE(failureOf(harness, failing), QStringLiteral("malformedResponse"));
        QCOMPARE(harness.consume(after), expected);
        // The events show just the pairs, so the validators' stored text is compared separately
        // for both sides.
        QCOMPARE(harness.adapter.validator().source()[0].stable,
                 witness.adapter.validator().source()[0].stable);
        QCOMPARE(harness.adapter.validator().translation().stable,
                 witness.adapter.validator().translation().stable);
    }

    void holdsTheCursorAndOrderLimits()
    {
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        // The first event may carry the last valid cursor; the next one would pass it.
        Harness nearLastCursor(captionRequest(largest - 1, 0, 0));
        // A new pair needs two events, hence two cursors, and one is left. The reply is refused as
        // a whole instead of sending the source side alone.
        QCOMPARE(failureOf(nearLastCursor, reply({Tok("a")})), QStringLiteral("contentLimit"));
        // An empty reply emits nothing and needs no cursor, so the adapter goes on accepting it at
        // the limit.
        QCOMPARE(failureOf(nearLastCursor, reply({})), QStringLiteral("accepted"));

        // A first pair at the largest order is made; a second would pass it.
        Harness lastOrder(captionRequest(0, largest, 0));
        // The translation joins the pair of "a", so both tokens need a single order value. The
        // source text "b" after it would start a second pair.
        QCOMPARE(failureOf(lastOrder, reply({Tok("a"), Tok("A").translated()})),
                 QStringLiteral("accepted"));
        QCOMPARE(failureOf(lastOrder, reply({Tok("b")})), QStringLiteral("contentLimit"));
        QCOMPARE(lastOrder.adapter.pairs().size(), size_t(1));
    }

    void holdsThePairLimit()
    {
        Harness harness;
        // A source token after a translation begins a pair: 512 pairs a reply.
        QList<Tok> tokens;
        for (int n = 0; n < 512; ++n) {
            tokens.append(Tok(QStringLiteral("a")));
            tokens.append(Tok(QStringLiteral("b")).translated());
        }
        const QByteArray pairs = reply(tokens);
        // 64 replies of 512 pairs make exactly 32768. The first "a" of a reply follows the
        // translation that ended the previous one, so no pair is merged across replies.
        for (int n = 0; n < 64; ++n)
            QCOMPARE(failureOf(harness, pairs), QStringLiteral("accepted"));
        QCOMPARE(harness.adapter.pairs().size(), size_t(32768));
        QCOMPARE(failureOf(harness, reply({Tok("c")})), QStringLiteral("contentLimit"));
        QCOMPARE(harness.adapter.pairs().size(), size_t(32768));
        // The limit counts pairs, not text: a translation joins the last pair and is still
        // accepted.
        QCOMPARE(failureOf(harness, reply({Tok("c").translated()})), QStringLiteral("accepted"));
    }

    void validatorFailuresPassThrough()
    {
        Harness harness;
        // Neither the service's error nor the refused marker ends the adapter; the next valid
        // reply makes the first pair as usual.
        QCOMPARE(failureOf(harness, R"({"error_code":401})"), QStringLiteral("authentication"));
        QCOMPARE(failureOf(harness, reply({Tok("<unk>")})), QStringLiteral("malformedResponse"));
        QCOMPARE(harness.consume(reply({Tok("a")})).size(), 2);
        QCOMPARE(harness.adapter.pairs().size(), size_t(1));
    }
};

// The main function sets up a core application without a GUI. The .moc include after it is needed
// because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SonioxPairedTokenAdapterTest)
#include "tst_soniox_paired_token_adapter.moc"
