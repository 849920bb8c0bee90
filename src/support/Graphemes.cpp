/*
 * Cuts UTF-16 text where ICU's character break iterator allows it. The counting, splitting and
 * prefix functions work on the full list from boundaries(), in which two neighbouring entries
 * enclose one cluster; boundaryAtOrAfter() asks the iterator directly and so needs no list.
 */
#include "support/Graphemes.h"

#include "support/IcuText.h"

namespace tarvex {

QList<qsizetype> Graphemes::boundaries(QStringView text)
{
    // The leading 0 stands even for empty text, so callers can subtract 1 from the size and read
    // the first entry unchecked. "e", U+0301, "x" gives {0, 2, 3}.
    QList<qsizetype> result{0};
    if (text.isEmpty())
        return result;
    IcuText::View view(text);
    icu::BreakIterator &iterator = IcuText::characterIterator(view);
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next())
        result.append(end);
    return result;
}

qsizetype Graphemes::count(QStringView text)
{
    return boundaries(text).size() - 1;
}

QStringList Graphemes::clusters(QStringView text)
{
    const QList<qsizetype> cuts = boundaries(text);
    QStringList result;
    result.reserve(cuts.size() - 1);
    for (qsizetype i = 1; i < cuts.size(); ++i)
        result.append(text.sliced(cuts[i - 1], cuts[i] - cuts[i - 1]).toString());
    return result;
}

QString Graphemes::prefix(QStringView text, qsizetype maxClusters)
{
    const QList<qsizetype> cuts = boundaries(text);
    // A negative maximum becomes index 0 and gives an empty string.
    const qsizetype index = std::clamp<qsizetype>(maxClusters, 0, cuts.size() - 1);
    return text.first(cuts[index]).toString();
}

QString Graphemes::prefixWithinUtf8(QStringView text, qsizetype maxBytes)
{
    const QList<qsizetype> cuts = boundaries(text);
    qsizetype bytes = 0;
    qsizetype kept = 0;
    for (qsizetype i = 1; i < cuts.size(); ++i) {
        // With maxBytes 2, "aéb" adds 1, then 2 bytes; 3 is too many, so kept stays at 1.
        bytes += text.sliced(cuts[i - 1], cuts[i] - cuts[i - 1]).toUtf8().size();
        if (bytes > maxBytes)
            break;
        kept = cuts[i];
    }
    return text.first(kept).toString();
}

qsizetype Graphemes::boundaryAtOrAfter(QStringView text, qsizetype offset)
{
    if (offset <= 0)
        return 0;
    if (offset >= text.size())
        return text.size();
    IcuText::View view(text);
    icu::BreakIterator &iterator = IcuText::characterIterator(view);
    // following() looks strictly past the offset, so an offset already on a boundary has to be
    // tested first.
    const int32_t boundary = iterator.isBoundary(int32_t(offset))
                                 ? int32_t(offset)
                                 : iterator.following(int32_t(offset));
    return boundary == icu::BreakIterator::DONE ? text.size() : boundary;
}

} // namespace tarvex
