/*
 * Turns a record's segments into list rows for one caption display. show() stores the record,
 * display and zone and copies the segments that visible() accepts; data() then answers from that
 * copy, using the stored display to decide which texts a row shows. Both apply the same
 * conditions, so a row has at least its source or its translation part showing.
 */
#include "views/library/RecordCaptionRows.h"

namespace tarvex {

bool RecordCaptionRows::visible(const CaptionSegment &segment, CaptionDisplay display)
{
    if (segment.source.isEmpty() && segment.translation.isEmpty())
        return false;
    if (display != CaptionDisplay::translation && !segment.source.isEmpty())
        return true;
    // The source display gets this far just when the source is empty, so a segment that has only a
    // translation has no row there.
    if (display == CaptionDisplay::source)
        return false;
    if (!segment.translation.isEmpty())
        return true;
    // A source-only caption of a paragraph is half of a pair whose translation is still to
    // come; an older caption without paragraph details simply had none saved.
    return !segment.paragraph.has_value();
}

void RecordCaptionRows::show(const std::optional<LessonRecord> &record, CaptionDisplay display,
                             const QTimeZone &zone)
{
    if (record == m_record && display == m_display && zone == m_zone)
        return;
    // Read before the segments are cleared, because count() looks at the live list.
    const int before = count();
    beginResetModel();
    m_record = record;
    m_display = display;
    m_zone = zone;
    m_segments.clear();
    if (m_record) {
        for (const CaptionSegment &segment : m_record->segments) {
            if (visible(segment, display))
                m_segments.append(segment);
        }
    }
    endResetModel();
    // Emitted after the reset has ended, so a listener that reads count() or the rows finds the
    // new ones.
    if (before != count())
        emit countChanged();
}

int RecordCaptionRows::rowOf(const QString &id) const
{
    for (qsizetype row = 0; row < m_segments.size(); ++row) {
        if (m_segments[row].id == id)
            return int(row);
    }
    return -1;
}

int RecordCaptionRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RecordCaptionRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_segments.size())
        return QVariant();
    const CaptionSegment &segment = m_segments[index.row()];
    switch (role) {
    case SegmentIdRole:
        return segment.id;
    case ClockRole:
        // The record needs no check here: show() fills the rows from an engaged record and leaves
        // them empty without one.
        return segment.readingClock(m_record->startedAt, m_zone);
    case SourceRole:
        return segment.source;
    case ShowsSourceRole:
        return m_display != CaptionDisplay::translation && !segment.source.isEmpty();
    case SourceConfirmedRole:
        return segment.sourceConfirmed;
    case ConfirmedPrefixLengthRole:
        // Counts UTF-16 units, and is 0 when the segment has no confirmed prefix.
        return int(segment.sourceConfirmedPrefix.value_or(QString()).size());
    case TranslationRole:
        return segment.translation;
    case ShowsTranslationRole:
        // In the bilingual display, a paragraph caption with no translation yet shows its source
        // alone; one without paragraph details also shows the translation part, with
        // translationMissing set.
        return m_display != CaptionDisplay::source &&
               (!segment.translation.isEmpty() || !segment.paragraph.has_value());
    case TranslationMissingRole:
        return segment.translation.isEmpty();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> RecordCaptionRows::roleNames() const
{
    return {{SegmentIdRole, "segmentId"},
            {ClockRole, "clock"},
            {SourceRole, "source"},
            {ShowsSourceRole, "showsSource"},
            {SourceConfirmedRole, "sourceConfirmed"},
            {ConfirmedPrefixLengthRole, "confirmedPrefixLength"},
            {TranslationRole, "translation"},
            {ShowsTranslationRole, "showsTranslation"},
            {TranslationMissingRole, "translationMissing"}};
}

} // namespace tarvex
