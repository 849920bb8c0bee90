#pragma once

#include "CaptionReplies.h"

#include "lesson/CaptionEvent.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTest>

#include <algorithm>
#include <limits>
#include <optional>
#include <variant>

namespace tarvex::test {

// The sides of the n-th pair (from 0) of a long lesson. The space makes each source a sentence
// of its own, as speech is, so that the service's text is segmented as it grows rather than
// over again at every reply.
inline QString pairSource(int index)
{
    return QStringLiteral(" Word%1.").arg(index);
}

inline QString pairTranslation(int index)
{
    return QStringLiteral("词%1。").arg(index);
}

// Replies that make `pairs` final pairs, the first of them pair `first`, at most `perReply` new
// pairs to a reply, each pair timed 100 ms after the one before. A reply also closes the last
// pair of the one before, so it gives 2 × its pairs + 2 events: up to 7 pairs a reply stays within
// the 16 events a stream keeps for a reader.
inline QList<QByteArray> pairReplies(int pairs, int perReply = 7, int first = 0)
{
    QList<QByteArray> replies;
    const int end = first + pairs;
    for (int group = first; group < end; group += perReply) {
        QList<Tok> tokens;
        for (int index = group; index < std::min(end, group + perReply); ++index)
            tokens << Tok(pairSource(index)).at(index * 100, index * 100 + 50)
                   << Tok(pairTranslation(index)).translated();
        replies << reply(tokens);
    }
    return replies;
}

// A reader that never stops reading.
inline constexpr qsizetype keepsReading = std::numeric_limits<qsizetype>::max();

// The rows of a lesson ended in order after `pairs` pairs, read by a reader that stops after
// `readerStopsAfter` events: 1, 8, 9, 40 and 3000 pairs read to the end, and a reader that stops
// after the first reply's 14 events and leaves the second's 16 waiting for the final reply.
inline void addOrderlyEndRows()
{
    QTest::addColumn<int>("pairs");
    QTest::addColumn<qsizetype>("readerStopsAfter");
    for (const int pairs : {1, 8, 9, 40, 3000})
        QTest::addRow("%d pair%s", pairs, pairs == 1 ? "" : "s") << pairs << keepsReading;
    QTest::newRow("reader stops after the first reply") << 14 << qsizetype(14);
}

// What is wrong with the events that the service's final reply gave after pairReplies(pairs):
// every side of every pair once more, in pair order, source before translation, at consecutive
// cursors from `cursor`, each confirmed with its whole text and closed. Empty when nothing is.
inline QString finalConfirmationProblem(const QList<CaptionEvent> &events, int pairs, qint64 cursor)
{
    if (events.size() != 2 * qsizetype(pairs))
        return QStringLiteral("%1 events for %2 pairs").arg(events.size()).arg(pairs);
    for (qsizetype i = 0; i < events.size(); ++i) {
        const CaptionEvent &event = events[i];
        const auto *text = std::get_if<CaptionEvent::Text>(&event.payload);
        const int index = int(i / 2);
        const bool source = i % 2 == 0;
        const QString expected = source ? pairSource(index) : pairTranslation(index);
        const bool matches =
            text && event.cursor == cursor + i &&
            text->id.endsWith(QStringLiteral(":%1").arg(index + 1)) &&
            text->language ==
                (source ? CaptionEvent::Side::source : CaptionEvent::Side::translation) &&
            text->text == expected && text->confirmed &&
            text->confirmedPrefix == std::optional(expected) && event.pair && event.pair->closed;
        if (!matches)
            return QStringLiteral("event %1 (cursor %2): %3 '%4'%5")
                .arg(i)
                .arg(event.cursor)
                .arg(text ? text->id : QStringLiteral("not a text"), text ? text->text : QString(),
                     text && text->confirmed ? QStringLiteral(" confirmed") : QString());
    }
    return {};
}

} // namespace tarvex::test
