/*
 * Holds scripted caption sequences that tests look up by name, along with the helpers that build
 * and send their steps. sequence() composes each script from whole captions of liveCaption(),
 * closing events of finish(), single events, and marker steps for things that happen between
 * events. addSequenceRows() offers the names as test data, and the test plays the steps in list
 * order. send() handles the event steps; the markers are for the test to act on.
 */
#include "support/CaptionStep.h"

#include <QTest>

namespace tarvex {

namespace {

using Side = CaptionEvent::Side;
using Kind = CaptionStep::Kind;

// The kind stays at its default, Kind::event. The defaults describe a provisional text without a
// final prefix, at time 0 and without a pair.
CaptionStep event(const QString &id, qint64 order, Side side, const QString &text, qint64 revision,
                  bool confirmed = false, std::optional<QString> prefix = std::nullopt,
                  double timestamp = 0, std::optional<CaptionPairMetadata> pair = std::nullopt)
{
    CaptionStep step;
    step.text = CaptionEvent::Text{id,   order,    timestamp, side,
                                   text, revision, confirmed, std::move(prefix)};
    step.pair = std::move(pair);
    return step;
}

CaptionStep happening(Kind kind)
{
    CaptionStep step;
    step.kind = kind;
    return step;
}

QString captionID(int caption)
{
    return QStringLiteral("pair-%1").arg(caption);
}

// One caption as a live stream brings it: the source grows with a final prefix behind its
// provisional tail, the translation follows, and both end final by prefix. The service confirms
// sides only when the stream finishes.
QList<CaptionStep> liveCaption(int caption, qint64 order)
{
    const QString id = captionID(caption);
    const QString start = QStringLiteral("Sentence %1 ").arg(caption);
    const QString whole = start + QStringLiteral("is about waves.");
    const QString translated = QStringLiteral("第%1句关于波。").arg(caption);
    // Pair times are in milliseconds and the timestamp below is in seconds. Captions start 4 s
    // apart and last 3.5 s: caption 2 runs from 8000 to 11500 with timestamp 8.
    const CaptionPairMetadata pair{double(caption) * 4000, double(caption) * 4000 + 3500, false};
    const double at = double(caption) * 4;
    // Revisions count per side: the source goes 0, 1, 2 and the translation 0, 1. In the second
    // step only the opening words are final, so the tail "is ab" may still be replaced.
    return {
        event(id, order, Side::source, start, 0, false, std::nullopt, at, pair),
        event(id, order, Side::source, start + QStringLiteral("is ab"), 1, false, start, at, pair),
        event(id, order, Side::translation, QStringLiteral("第%1句").arg(caption), 0, false,
              std::nullopt, at, pair),
        event(id, order, Side::source, whole, 2, false, whole, at, pair),
        event(id, order, Side::translation, translated, 1, false, translated, at, pair),
    };
}

QList<CaptionStep> liveLesson(int captions)
{
    QList<CaptionStep> steps;
    for (int caption = 0; caption < captions; ++caption)
        steps += liveCaption(caption, caption);
    return steps;
}

// The stream finishes: every side of every caption comes again, confirmed.
QList<CaptionStep> finish(int captions)
{
    QList<CaptionStep> steps;
    for (int caption = 0; caption < captions; ++caption) {
        // The texts match the last ones of liveCaption(), and the revisions 3 and 2 follow its
        // final 2 and 1. What is new is the confirmation and the closed pair, so a text changed in
        // one place has to change in the other.
        const QString whole = QStringLiteral("Sentence %1 is about waves.").arg(caption);
        const QString translated = QStringLiteral("第%1句关于波。").arg(caption);
        const CaptionPairMetadata pair{double(caption) * 4000, double(caption) * 4000 + 3500, true};
        steps << event(captionID(caption), caption, Side::source, whole, 3, true, whole,
                       double(caption) * 4, pair)
              << event(captionID(caption), caption, Side::translation, translated, 2, true,
                       translated, double(caption) * 4, pair);
    }
    return steps;
}

} // namespace

// Each name must match a comparison in sequence() exactly, because a name unknown there yields an
// empty list and a test would then play nothing.
QStringList CaptionStep::sequenceNames()
{
    return {
        QStringLiteral("live lesson"),          QStringLiteral("stream finishes"),
        QStringLiteral("caption out of order"), QStringLiteral("translation first"),
        QStringLiteral("text withdrawn"),       QStringLiteral("failed saves"),
        QStringLiteral("audio timing later"),   QStringLiteral("repeated events"),
        QStringLiteral("interrupted"),          QStringLiteral("short look-up"),
        QStringLiteral("long look-up"),
    };
}

// Meant for a test's _data function, since QTest columns and rows can be added only there.
void CaptionStep::addSequenceRows()
{
    QTest::addColumn<QString>("sequence");
    for (const QString &name : sequenceNames())
        QTest::newRow(qPrintable(name)) << name;
}

bool CaptionStep::send(CaptionEventFeed &feed) const
{
    // Uses event() and not textEvent(), so the order written in the step is kept instead of one
    // assigned by the feed. The pair is added afterwards because event() leaves it unset. The kind
    // is not looked at, so callers pass event steps only.
    CaptionEvent event = feed.event(text);
    event.pair = pair;
    return feed.send(std::move(event));
}

QList<CaptionStep> CaptionStep::sequence(const QString &name)
{
    if (name == QLatin1String("live lesson"))
        return liveLesson(12);
    if (name == QLatin1String("stream finishes"))
        return liveLesson(6) + finish(6);
    if (name == QLatin1String("caption out of order")) {
        QList<CaptionStep> steps;
        // Order 2 is left out here, so that its caption later has to go in between existing ones
        // instead of at the end.
        for (const int caption : {0, 1, 3, 4})
            steps += liveCaption(caption, caption);
        // An earlier paragraph lands between the others, then an older caption is revised.
        steps += liveCaption(2, 2);
        // Revision 2 follows the live translation's last revision, 1, and changes a text that was
        // already final by its prefix.
        steps << event(captionID(0), 0, Side::translation, QStringLiteral("第0句关于波和光。"), 2,
                       false, QStringLiteral("第0句关于波和光。"));
        return steps;
    }
    // Caption 0 has a translation before any source text, and caption 1 never gets a source at
    // all, so neither side may be taken for granted.
    if (name == QLatin1String("translation first")) {
        return {
            event(captionID(0), 0, Side::translation, QStringLiteral("你好世"), 0, false,
                  QStringLiteral("你好")),
            event(captionID(1), 1, Side::translation, QStringLiteral("再"), 0),
            event(captionID(0), 0, Side::source, QStringLiteral("Hello wor"), 0),
            event(captionID(0), 0, Side::source, QStringLiteral("Hello world."), 1, true),
            event(captionID(1), 1, Side::translation, QStringLiteral("再见。"), 1, true),
        };
    }
    // Caption 0 becomes empty at revision 1 and gets new text at revision 2. Caption 1 loses only
    // its provisional "morn" and keeps the final "Good ".
    if (name == QLatin1String("text withdrawn")) {
        return {
            event(captionID(0), 0, Side::source, QStringLiteral("Hello wor"), 0),
            event(captionID(0), 0, Side::source, QString(), 1),
            event(captionID(1), 1, Side::source, QStringLiteral("Good morn"), 0, false,
                  QStringLiteral("Good ")),
            event(captionID(1), 1, Side::source, QStringLiteral("Good "), 1, false,
                  QStringLiteral("Good ")),
            event(captionID(0), 0, Side::source, QStringLiteral("Hi."), 2, false,
                  QStringLiteral("Hi.")),
        };
    }
    if (name == QLatin1String("failed saves")) {
        // One save fails; later every save fails for two captions, whose changes all go with
        // the first save that succeeds again.
        QList<CaptionStep> steps = liveCaption(0, 0);
        // Index 2 puts the failure right before the caption's third event, its first translation.
        steps.insert(2, happening(Kind::failSave));
        // The marker comes before each single event, so ten events in a row meet a failing save.
        // Caption 3 then brings the first one that can succeed.
        for (int caption = 1; caption < 3; ++caption) {
            for (const CaptionStep &step : liveCaption(caption, caption))
                steps << happening(Kind::failSave) << step;
        }
        steps += liveCaption(3, 3);
        return steps;
    }
    if (name == QLatin1String("audio timing later")) {
        // The caption's first events bring no audio start; a later one anchors its timestamp, and
        // a pair that starts later still does not move it again.
        const CaptionPairMetadata untimed{std::nullopt, std::nullopt, false};
        // The start of 12500 ms matches the timestamp of 12.5 s in the event that carries this
        // pair.
        const CaptionPairMetadata timed{12500, 15000, false};
        const CaptionPairMetadata later{13000, 16000, true};
        return {
            event(captionID(0), 0, Side::source, QStringLiteral("Light "), 0, false,
                  QStringLiteral("Light "), 0, untimed),
            event(captionID(0), 0, Side::source, QStringLiteral("Light bends."), 1, false,
                  QStringLiteral("Light bends."), 12.5, timed),
            event(captionID(0), 0, Side::translation, QStringLiteral("光会弯曲。"), 0, false,
                  QStringLiteral("光会弯曲。"), 13, later),
        };
    }
    if (name == QLatin1String("repeated events")) {
        // Replays a caption with the same revisions, then the whole finish, so the steps cover
        // repeats of both provisional and confirmed texts.
        QList<CaptionStep> steps = liveLesson(3);
        // A second delivery changes nothing.
        steps += liveCaption(1, 1);
        steps += finish(3);
        steps += finish(3);
        return steps;
    }
    if (name == QLatin1String("interrupted")) {
        QList<CaptionStep> steps = liveLesson(3);
        // Takes the first three of five steps, so caption 3 is cut off with the tail "is ab" and a
        // translation that has no final prefix. The discard then has something to drop on both
        // sides.
        steps += liveCaption(3, 3).mid(0, 3);
        steps << happening(Kind::discard);
        return steps;
    }
    if (name == QLatin1String("short look-up")) {
        // While the word is open a caption is added and revised, and then one of an earlier
        // paragraph lands before it.
        QList<CaptionStep> steps = liveLesson(3);
        steps << happening(Kind::freeze);
        // Ids and orders differ on purpose in this script. Caption 3 has order 30 and goes last,
        // while caption 4 has order 1 and belongs among the lesson's existing orders 0 to 2. Each
        // sends its first two source events.
        steps += liveCaption(3, 30).mid(0, 2);
        steps += liveCaption(4, 1).mid(0, 2);
        steps << happening(Kind::unfreeze);
        steps += liveCaption(5, 50);
        return steps;
    }
    if (name == QLatin1String("long look-up")) {
        // More changes while the word is open than the lesson keeps for its views.
        QList<CaptionStep> steps = liveLesson(2);
        steps << happening(Kind::freeze);
        // Captions 2 to 19 make 18 captions of five events, so 90 events arrive while the word is
        // open.
        for (int caption = 2; caption < 20; ++caption)
            steps += liveCaption(caption, caption);
        steps << happening(Kind::unfreeze);
        steps += liveCaption(20, 20);
        return steps;
    }
    return {};
}

} // namespace tarvex
