/*
 * Random audio bursts and service replies, all drawn from one seeded generator, are handed to two
 * `Side` objects that differ only in their emission pass. Each of the 150 steps in a run sends a
 * burst of frames to both validators, then one reply to both adapters. Results and failures are
 * reduced to strings and string lists, so a mismatch stops the run at the step where it first
 * appears. Draws never depend on what an adapter answers, so a seed fixes the whole input.
 */
#include "CaptionEventText.h"
#include "CaptionFrames.h"
#include "CaptionReplies.h"
#include "ValidatorSnapshot.h"

#include "captions/SonioxFailure.h"
#include "captions/SonioxPairedTokenAdapter.h"

#include <QTest>

#include <functional>

using namespace tarvex;
using namespace tarvex::test;

// The incremental emission pass only skips work whose result it can show to be unchanged. These
// tests feed the same frames and replies to an adapter with the incremental pass and to one with
// the straightforward pass, and require the same segments, texts, confirmed prefixes, events and
// failures after every step.

namespace {

using Pass = SonioxTokenAdapter::EmissionPass;

// Pieces that touch every rule of the segmenting: sentence ends with closers, abbreviations,
// decimal points, line feeds, clusters that a later token completes (combining marks, emoji
// joined by U+200D, flag pairs), joined words and Han text.
const char *const sourcePieces[] = {
    "Hello", " world", ".",          " ",      "Dr.",        " Mr.",       " e.g.",      " 3",
    ".5",    "!",      "?",          "\u201D", "\"",         ")",          "\n",         "\r",
    "e",     "\u0301", "\U0001F44D", "\u200D", "\U0001F525", "\U0001F1FA", "\U0001F1F8", "'s",
    "-",     " well",  " A.",        " B",     "word",       " x",         "  ",         "3",
    "...",   "\u5B83", "\u3002",     "\uFF01", " it\u2019s", " don't"};
const char *const translationPieces[] = {
    "\u4F60\u597D", "\u3002", "\u6211\u4EEC", "\uFF01", "\u5B57", "\uFF1F", "\u201D", " ", "e",
    "\u0301",       "\n"};

// A linear congruential generator whose unsigned arithmetic wraps at 2^32, giving the same
// sequence on every platform.
class Random
{
public:
    // The multiplication sets neighbouring seeds far apart: seed 1 starts at 2654435762, seed 2
    // wraps round to 1013904227.
    explicit Random(quint32 seed) : state(seed * 2654435761u + 1) { }
    // Gives 0 to `bound` - 1; `bound` must not be zero.
    quint32 below(quint32 bound)
    {
        state = state * 1664525u + 1013904223u;
        // The lowest bits of such a state repeat quickly (the last one simply alternates), so
        // eight are dropped before the remainder is taken.
        return (state >> 8) % bound;
    }
    bool chance(quint32 percent) { return below(100) < percent; }

private:
    quint32 state;
};

// On failure the assignment to `events` never happens, so the list is cleared to keep a caller's
// older entries out of the comparison. Exceptions other than SonioxFailure pass through and fail
// the test.
QString outcomeOf(const std::function<QStringList()> &operation, QStringList &events)
{
    try {
        events = operation();
        return QStringLiteral("accepted");
    } catch (const SonioxFailure &failure) {
        events.clear();
        return failure.rawValue();
    }
}

// Needs an event that carries text, a pair and a receipt time. Seventeen significant digits
// identify a double exactly, so even a last-bit difference shows; a missing audio bound prints as
// -1.
QString fullDescription(const CaptionEvent &event)
{
    const auto &text = std::get<CaptionEvent::Text>(event.payload);
    return describe(event) + QStringLiteral(" o%1 t%2 start %3 end %4 at %5")
                                 .arg(text.order)
                                 .arg(text.timestamp, 0, 'g', 17)
                                 .arg(event.pair->sourceAudioStartMs.value_or(-1), 0, 'g', 17)
                                 .arg(event.pair->sourceAudioEndMs.value_or(-1), 0, 'g', 17)
                                 .arg(event.receivedAt->secondsSince2001, 0, 'g', 17);
}

// The adapter's clock callback captures `this`, so a Side must stay where it was built.
struct Side
{
    // Goes up by one per reading, so the sides stay level only if both adapters ask for the time
    // equally often. Declared before `adapter` so that it is initialised first.
    double clock = 0;
    SonioxPairedTokenAdapter adapter;

    Side(const CaptionSegmentationConfiguration &configuration, Pass pass)
        : adapter(
              captionRequest(3, 2, 12.5), testConnectionID(), [this] { return Date{++clock}; },
              configuration, pass)
    { }

    QStringList consume(const QByteArray &data)
    {
        QStringList lines;
        for (const CaptionEvent &event : adapter.consume(data))
            lines.append(fullDescription(event));
        return lines;
    }
};

// Advances `random`, so it is called once per step and its bytes shared; a second call would build
// a different reply.
QByteArray randomReply(Random &random, double audioMs, bool finished)
{
    QList<Tok> tokens;
    const int count = int(random.below(7));
    for (int n = 0; n < count; ++n) {
        if (random.chance(8)) {
            tokens.append(Tok(QStringLiteral("<end>")));
            continue;
        }
        const bool translation = random.chance(30);
        QString text;
        // One to three pieces are glued together, so a cluster such as "e" and U+0301 may fall
        // inside one token or be split across two.
        for (int piece = 0, pieces = 1 + int(random.below(3)); piece < pieces; ++piece) {
            text += translation
                        ? QString::fromUtf8(
                              translationPieces[random.below(std::size(translationPieces))])
                        : QString::fromUtf8(sourcePieces[random.below(std::size(sourcePieces))]);
        }
        Tok token(text, random.chance(65));
        if (translation) {
            token = token.translated();
        } else if (random.chance(60)) {
            // Starts reach back up to 2999 ms and stop at zero: with 800 ms of audio, a draw of
            // 2000 gives 0.
            const double start = std::max(0.0, audioMs - double(random.below(3000)));
            token = token.original().at(start, start + double(random.below(400)));
        }
        tokens.append(token);
    }
    // Now and then a reply that fails after changing things, to compare what is undone.
    if (!finished && random.chance(5))
        tokens.append(Tok(QStringLiteral("<bad>")));
    return reply(tokens, finished);
}

} // namespace

// Lets QTest store this type in a data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(CaptionSegmentationConfiguration)

class IncrementalEmissionPassTest : public QObject
{
    Q_OBJECT

private slots:
    void findsWhatTheStraightforwardPassFinds_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<CaptionSegmentationConfiguration>("configuration");
        // Short runs and quick seams make many buckets and continuation breaks.
        CaptionSegmentationConfiguration quick;
        quick.maxEnglishWords = 3;
        quick.maxHanCharacters = 4;
        // A silent burst can last 39 frames, 780 ms at 20 ms each, which is well past this pause.
        quick.speechPauseMs = 200;
        quick.maxSpeechMs = 1000;
        for (quint32 seed = 1; seed <= 12; ++seed) {
            QTest::addRow("connection values, seed %u", seed)
                << seed << CaptionSegmentationConfiguration{};
            QTest::addRow("quick seams, seed %u", seed) << seed << quick;
        }
    }

    void findsWhatTheStraightforwardPassFinds()
    {
        QFETCH(quint32, seed);
        QFETCH(CaptionSegmentationConfiguration, configuration);
        Random random(seed);
        Side incremental(configuration, Pass::incremental);
        Side straightforward(configuration, Pass::straightforward);
        // Runs on across steps, numbering the frames and, at 20 ms each, giving the audio time for
        // replies.
        quint64 sequence = 0;
        const int steps = 150;
        for (int step = 0; step < steps; ++step) {
            const int frames = int(random.below(40));
            const bool speaking = random.chance(50);
            for (int n = 0; n < frames; ++n) {
                const AudioPCMFrame frame =
                    speaking ? levelFrame(sequence, 0.01, 0.025) : silentFrame(sequence);
                ++sequence;
                QStringList ignored;
                const QString first = outcomeOf(
                    [&] {
                        incremental.adapter.validator().observeAudio(frame);
                        return QStringList();
                    },
                    ignored);
                const QString second = outcomeOf(
                    [&] {
                        straightforward.adapter.validator().observeAudio(frame);
                        return QStringList();
                    },
                    ignored);
                QCOMPARE(first, second);
            }
            // The last reply is marked finished, which also keeps "<bad>" out of it.
            const QByteArray data = randomReply(random, double(sequence) * 20, step == steps - 1);
            QStringList firstEvents;
            QStringList secondEvents;
            const QString first = outcomeOf([&] { return incremental.consume(data); }, firstEvents);
            const QString second =
                outcomeOf([&] { return straightforward.consume(data); }, secondEvents);
            QCOMPARE(first, second);
            QCOMPARE(firstEvents, secondEvents);
            // Compared after refused replies too, so state left behind by a failure counts as a
            // difference.
            QCOMPARE(validatorSnapshot(incremental.adapter.validator()),
                     validatorSnapshot(straightforward.adapter.validator()));
        }
        // Rules out a run that agreed only because both sides refused the closing reply.
        QVERIFY(incremental.adapter.validator().finished());
    }
};

QTEST_GUILESS_MAIN(IncrementalEmissionPassTest)
#include "tst_incremental_emission_pass.moc"
