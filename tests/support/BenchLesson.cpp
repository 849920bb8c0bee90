/*
 * Produces the input for caption benchmarks: lesson sizes from the command line, and the event
 * list for a given number of captions. fromArguments() turns minutes into a label and a caption
 * count, and events() expands such a count into events stamped by the caller's feed. The events
 * are built up front and returned unsent.
 */
#include "support/BenchLesson.h"

#include <QtMath>

#include <optional>

namespace tarvex {

QList<BenchLesson> BenchLesson::fromArguments(int argc, char *argv[])
{
    QList<int> minutes;
    // toInt() gives 0 for text that is not a number, so such an argument, like a zero or negative
    // one, counts as one minute.
    for (int i = 1; i < argc; ++i)
        minutes.append(std::max(1, QByteArray(argv[i]).toInt()));
    if (minutes.isEmpty())
        minutes = {10, 60, 180};
    QList<BenchLesson> lessons;
    for (const int length : std::as_const(minutes)) {
        // Whole hours get the short form: 120 becomes "2 h", while 90 stays "90 min".
        const QString label = length % 60 == 0 ? QStringLiteral("%1 h").arg(length / 60)
                                               : QStringLiteral("%1 min").arg(length);
        // Scales from 2000 captions in 180 minutes: 60 minutes give 667 and 10 minutes give 111.
        lessons.append({label, qRound(length * 2000.0 / 180)});
    }
    return lessons;
}

std::vector<CaptionEvent> BenchLesson::events(CaptionEventFeed &feed, int captions)
{
    static const QString words[] = {QStringLiteral("Today "), QStringLiteral("we look "),
                                    QStringLiteral("at how "), QStringLiteral("waves carry "),
                                    QStringLiteral("energy.")};
    static const QString translation[] = {QStringLiteral("今天"), QStringLiteral("今天我们看"),
                                          QStringLiteral("今天我们看看波如何传递能量。")};
    std::vector<CaptionEvent> events;
    events.reserve(std::size_t(captions) * 8);
    for (int caption = 0; caption < captions; ++caption) {
        const QString id = QStringLiteral("caption-%1").arg(caption);
        QString source;
        for (int revision = 0; revision < 5; ++revision) {
            // The source grows word by word, whereas each entry of `translation` is already the
            // full text of its revision.
            source += words[revision];
            const bool final = revision == 4;
            events.push_back(feed.textEvent(id, CaptionEvent::Side::source, source, revision, false,
                                            final ? std::optional(source) : std::nullopt));
        }
        for (int revision = 0; revision < 3; ++revision) {
            const bool final = revision == 2;
            events.push_back(
                feed.textEvent(id, CaptionEvent::Side::translation, translation[revision], revision,
                               false, final ? std::optional(translation[revision]) : std::nullopt));
        }
    }
    return events;
}

} // namespace tarvex
