/*
 * Turns a stored lesson into text for copying and tests it against a search query.
 */
#include "lesson/LessonRecord.h"

#include "support/TextSearch.h"

#include <QTimeZone>

#include <algorithm>

namespace tarvex {

QString LessonRecord::plainText() const
{
    // Sorting pointers leaves the record's own segments untouched and copies no captions.
    QList<const CaptionSegment *> ordered;
    ordered.reserve(segments.size());
    for (const CaptionSegment &segment : segments)
        ordered.append(&segment);
    // Stable, so captions of equal order keep their stored sequence.
    std::stable_sort(
        ordered.begin(), ordered.end(),
        [](const CaptionSegment *a, const CaptionSegment *b) { return a->order < b->order; });

    const QTimeZone timeZone = QTimeZone::systemTimeZone();
    QStringList blocks;
    blocks.reserve(ordered.size());
    for (const CaptionSegment *segment : ordered) {
        QString block = QLatin1Char('[') + segment->readingClock(startedAt, timeZone) +
                        QStringLiteral("]\n") + segment->source;
        if (!segment->translation.isEmpty()) {
            // The line break only separates two texts: with an empty source, the translation
            // directly follows the clock line.
            if (!segment->source.isEmpty())
                block += QLatin1Char('\n');
            block += segment->translation;
        }
        blocks.append(block);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

bool LessonRecord::matches(const QString &query) const
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return true;
    if (TextSearch::contains(title, trimmed))
        return true;
    // Each field is searched on its own, so a phrase running across two captions does not match.
    return std::any_of(segments.begin(), segments.end(), [&](const CaptionSegment &segment) {
        return TextSearch::contains(segment.source, trimmed) ||
               TextSearch::contains(segment.translation, trimmed);
    });
}

} // namespace tarvex
