#include "lesson/CaptionMerger.h"

#include "support/CanonicalText.h"

#include <algorithm>
#include <limits>

namespace tarvex {

namespace {

bool isValidPosition(qint64 value)
{
    return value >= 0 && value != std::numeric_limits<qint64>::max();
}

bool isNonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

bool holdsFinalText(const CaptionSegment &segment)
{
    return segment.sourceConfirmed || isNonEmpty(segment.sourceConfirmedPrefix) ||
           segment.translationConfirmed || isNonEmpty(segment.translationConfirmedPrefix);
}

bool startsWithUtf8(const QString &text, const QString &prefix)
{
    return text.toUtf8().startsWith(prefix.toUtf8());
}

// Texts that differ only in how their characters are composed are the same text.
bool sameText(const QString &a, const QString &b)
{
    return a == b || CanonicalText::equivalent(a, b);
}

// One side of a segment, seen through references so that both sides share one set of rules.
struct SegmentSide
{
    QString &text;
    bool &confirmed;
    qint64 &revision;
    std::optional<QString> &confirmedPrefix;
};

SegmentSide sideOf(CaptionSegment &segment, CaptionEvent::Side side)
{
    if (side == CaptionEvent::Side::source)
        return {segment.source, segment.sourceConfirmed, segment.sourceRevision,
                segment.sourceConfirmedPrefix};
    return {segment.translation, segment.translationConfirmed, segment.translationRevision,
            segment.translationConfirmedPrefix};
}

// Applies a side's new text unless it would move the side backwards: final text is never
// rewritten, revisions only rise, and the final prefix only grows. Returns whether it applied.
bool applySide(SegmentSide side, const CaptionEvent::Text &text)
{
    if (side.confirmed)
        return false;
    const bool newer = text.revision > side.revision;
    const bool confirmsSame =
        text.revision == side.revision && text.confirmed && sameText(text.text, side.text);
    if (!newer && !confirmsSame)
        return false;
    if (text.confirmedPrefix) {
        const QString &prefix = *text.confirmedPrefix;
        if (!startsWithUtf8(text.text, prefix))
            return false;
        if (!startsWithUtf8(prefix, side.confirmedPrefix.value_or(QString())))
            return false;
        if (text.confirmed && !sameText(prefix, text.text))
            return false;
    } else if (side.confirmedPrefix) {
        return false;
    }
    side.text = text.text;
    side.revision = text.revision;
    side.confirmed = text.confirmed;
    side.confirmedPrefix = text.confirmedPrefix;
    return true;
}

// A segment holding final text as a record keeps it: each side cut to its final part.
CaptionSegment confirmedPart(CaptionSegment segment)
{
    if (segment.sourceConfirmedPrefix) {
        segment.source = *segment.sourceConfirmedPrefix;
        segment.sourceConfirmed = true;
    } else if (!segment.sourceConfirmed) {
        segment.source.clear();
        segment.sourceRevision = -1;
    }
    if (segment.translationConfirmedPrefix) {
        segment.translation = *segment.translationConfirmedPrefix;
        segment.translationConfirmed =
            segment.translationConfirmed || !segment.translationConfirmedPrefix->isEmpty();
    } else if (!segment.translationConfirmed) {
        segment.translation.clear();
        segment.translationRevision = -1;
    }
    return segment;
}

bool hasParagraphAudioStart(const std::optional<CaptionParagraphMetadata> &paragraph)
{
    return paragraph && paragraph->sourceAudioStartMs.has_value();
}

bool hasPairAudioStart(const std::optional<CaptionPairMetadata> &pair)
{
    return pair && pair->sourceAudioStartMs.has_value();
}

} // namespace

CaptionMerger::Result CaptionMerger::merge(const CaptionEvent &event)
{
    if (!isValidPosition(event.cursor))
        return Result::unchanged;
    if (!m_activeConnectionID)
        m_activeConnectionID = event.connectionID;
    else if (event.connectionID != m_activeConnectionID)
        return Result::unchanged;
    // A refused text still moves the numbering on: a reopened stream must not repeat it.
    m_nextCursor = std::max(m_nextCursor, event.cursor + 1);

    const auto *text = std::get_if<CaptionEvent::Text>(&event.payload);
    if (!text)
        return Result::streamEnded;
    if (!isValidPosition(text->order))
        return Result::unchanged;
    m_nextParagraphOrder = std::max(m_nextParagraphOrder, text->order + 1);

    const auto index = m_segments.indexOf(text->id);
    CaptionSegment segment;
    if (index) {
        segment = m_segments.segments().at(*index);
    } else {
        segment.id = text->id;
        segment.order = text->order;
        segment.timestamp = text->timestamp;
    }
    if ((!hasParagraphAudioStart(segment.paragraph) && hasParagraphAudioStart(event.paragraph)) ||
        (!hasPairAudioStart(segment.pair) && hasPairAudioStart(event.pair)))
        segment.timestamp = text->timestamp;
    if (event.paragraph)
        segment.paragraph = event.paragraph;
    if (!applySide(sideOf(segment, text->language), *text))
        return Result::unchanged;
    if (!segment.receivedAt && event.receivedAt)
        segment.receivedAt = event.receivedAt;
    if (event.pair)
        segment.pair = event.pair;

    const bool final = holdsFinalText(segment);
    if (final)
        m_unsavedConfirmed.insert(segment.id, ++m_confirmedRevision);
    if (index)
        m_segments.replace(*index, std::move(segment));
    else
        m_segments.insert(std::move(segment));
    return final ? Result::mergedFinal : Result::merged;
}

void CaptionMerger::forgetConnection()
{
    m_activeConnectionID.reset();
}

void CaptionMerger::resetPositions()
{
    m_nextCursor = 0;
    m_nextParagraphOrder = 0;
}

bool CaptionMerger::clear()
{
    resetPositions();
    m_unsavedConfirmed.clear();
    if (m_segments.isEmpty())
        return false;
    m_segments.clear();
    return true;
}

bool CaptionMerger::discardProvisionalText()
{
    QList<CaptionSegment> kept;
    for (const CaptionSegment &original : m_segments.segments()) {
        if (!holdsFinalText(original))
            continue;
        CaptionSegment segment = original;
        if (segment.sourceConfirmed)
            segment.source = segment.sourceConfirmedPrefix.value_or(segment.source);
        else
            segment.source = segment.sourceConfirmedPrefix.value_or(QString());
        if (segment.translationConfirmedPrefix)
            segment.translation = *segment.translationConfirmedPrefix;
        else if (!segment.translationConfirmed)
            segment.translation.clear();
        kept.append(std::move(segment));
    }
    // The cut keeps each caption's final text as it is, so the record needs no new save for it.
    if (kept == m_segments.segments())
        return false;
    m_segments.replaceAll(std::move(kept));
    return true;
}

QList<CaptionSegment> CaptionMerger::confirmedSegments() const
{
    QList<CaptionSegment> segments;
    for (const CaptionSegment &segment : m_segments.segments()) {
        if (holdsFinalText(segment))
            segments.append(confirmedPart(segment));
    }
    return segments;
}

QList<CaptionSegment> CaptionMerger::unsavedConfirmedSegments() const
{
    QList<qsizetype> indexes;
    indexes.reserve(m_unsavedConfirmed.size());
    for (auto unsaved = m_unsavedConfirmed.cbegin(); unsaved != m_unsavedConfirmed.cend();
         ++unsaved)
        indexes.append(*m_segments.indexOf(unsaved.key()));
    // In list order, as the whole list would bring them: a store adds new captions in the order
    // it meets them.
    std::sort(indexes.begin(), indexes.end());
    QList<CaptionSegment> segments;
    segments.reserve(indexes.size());
    for (const qsizetype index : std::as_const(indexes))
        segments.append(confirmedPart(m_segments.segments().at(index)));
    return segments;
}

void CaptionMerger::markConfirmedSaved(qint64 revision)
{
    m_unsavedConfirmed.removeIf([revision](const QHash<QString, qint64>::iterator &unsaved) {
        return *unsaved <= revision;
    });
    // Walking a hash costs its capacity, which stays as large as the biggest burst of unsaved
    // captions (a first save of a long lesson, saves failing for a while) unless it is let go.
    if (m_unsavedConfirmed.size() * 4 < m_unsavedConfirmed.capacity())
        m_unsavedConfirmed.squeeze();
}

} // namespace tarvex
