/*
 * Mirrors the look-up controller's segments as list rows and turns each one into the texts and
 * flags a reading row shows. An update first tries to replay the controller's changes since the
 * last revision seen here, and falls back to matching the two lists by id. Both ways work through
 * single-row inserts, replacements and removals, which keep the id index and the counts of rows
 * with text and with words in step; a full reset rebuilds these itself. The text count decides the
 * placeholder, the word count when hasWordsChanged is emitted.
 */
#include "views/lesson/ReadingListModel.h"

#include "lesson/AppPreferences.h"
#include "lesson/SessionCoordinator.h"
#include "lesson/WordLookupController.h"
#include "lesson/WordToken.h"

#include <QSet>

#include <algorithm>

namespace tarvex {

namespace {

bool hasText(const CaptionSegment &segment)
{
    return !segment.source.isEmpty() || !segment.translation.isEmpty();
}

bool isNonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

ReadingListModel::ReadingListModel(WordLookupController &lookup, SessionCoordinator &session,
                                   AppPreferences &preferences, QObject *parent)
    : QAbstractListModel(parent), m_lookup(lookup), m_session(session), m_preferences(preferences)
{
    // Both signals lead to the same update, which works out from the revision what is new.
    connect(&lookup, &WordLookupController::segmentsChanged, this, &ReadingListModel::update);
    connect(&lookup, &WordLookupController::snapshotChanged, this, &ReadingListModel::update);
    connect(&session, &SessionCoordinator::noticeChanged, this,
            &ReadingListModel::placeholderKeyChanged);
    connect(&preferences, &AppPreferences::captionDisplayChanged, this,
            &ReadingListModel::captionDisplayChanged);
    connect(&preferences, &AppPreferences::sourceFontSizeChanged, this,
            &ReadingListModel::fontSizesChanged);
    connect(&preferences, &AppPreferences::translationFontSizeChanged, this,
            &ReadingListModel::fontSizesChanged);
    // No revision is recorded yet, so this first fill goes through synchronize and its reset.
    update();
}

int ReadingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReadingListModel::data(const QModelIndex &index, int role) const
{
    // Refuses invalid indexes and child indexes, so the row lookup below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CaptionSegment &segment = m_rows.at(index.row());
    const CaptionDisplay display = m_preferences.captionDisplay();
    switch (role) {
    case SegmentIDRole:
        return segment.id;
    case ShownRole:
        return isShown(segment, display);
    case ClockRole:
        return segment.readingClock(m_session.recordStartedAt(), m_timeZone);
    case SourceRole:
        return segment.source;
    case SourceConfirmedRole:
        return segment.sourceConfirmed;
    // The length of the confirmed start of the source, 0 when there is no such prefix.
    case ConfirmedPrefixLengthRole:
        return int(segment.sourceConfirmedPrefix.value_or(QString()).size());
    case ShowSourceRole:
        return display != CaptionDisplay::translation && !segment.source.isEmpty();
    case TranslationRole:
        return segment.translation;
    case ShowTranslationRole:
        return display != CaptionDisplay::source && !segment.translation.isEmpty();
    // A confirmed prefix is enough; an absent prefix and an empty one both count as unconfirmed.
    case TranslationPrimaryRole:
        return segment.translationConfirmed || isNonEmpty(segment.translationConfirmedPrefix);
    case TranslationPlaceholderRole:
        // A paragraph's translation may come in another segment; nothing is missing here.
        if (display == CaptionDisplay::source || !segment.translation.isEmpty() ||
            segment.paragraph)
            return QString();
        // A closed pair gets no more translation, so the text says none was provided; otherwise it
        // says translation is under way.
        return segment.pair && segment.pair->closed ? QStringLiteral("未提供译文")
                                                    : QStringLiteral("翻译中…");
    // Only segments with neither paragraph nor pair carry a status: first that the source is being
    // revised, then that the translation awaits confirmation, and nothing once both are confirmed.
    case StatusRole:
        if (segment.paragraph || segment.pair)
            return QString();
        if (!segment.sourceConfirmed)
            return QStringLiteral("原文修订中");
        return segment.translationConfirmed ? QString() : QStringLiteral("原文已确认 · 译文待确认");
    default:
        return {};
    }
}

QHash<int, QByteArray> ReadingListModel::roleNames() const
{
    return {
        {SegmentIDRole, "segmentID"},
        {ShownRole, "shown"},
        {ClockRole, "clock"},
        {SourceRole, "source"},
        {SourceConfirmedRole, "sourceConfirmed"},
        {ConfirmedPrefixLengthRole, "confirmedPrefixLength"},
        {ShowSourceRole, "showSource"},
        {TranslationRole, "translation"},
        {ShowTranslationRole, "showTranslation"},
        {TranslationPrimaryRole, "translationPrimary"},
        {TranslationPlaceholderRole, "translationPlaceholder"},
        {StatusRole, "status"},
    };
}

// The row now holding the id, or -1 when no row does.
int ReadingListModel::rowOf(const QString &id) const
{
    return int(m_index.value(id, -1));
}

QString ReadingListModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).id : QString();
}

// Empty as soon as one row has text; rows without any do not count. With a notice up the key says
// there are no captions, otherwise that speech is awaited.
QString ReadingListModel::placeholderKey() const
{
    if (m_textRows > 0)
        return {};
    return m_session.notice() ? QStringLiteral("暂无字幕。") : QStringLiteral("等待语音字幕…");
}

double ReadingListModel::sourceFontSize() const
{
    return m_preferences.sourceFontSize();
}

double ReadingListModel::translationFontSize() const
{
    return m_preferences.translationFontSize();
}

// A row with only a source is still shown in translation display if it has no paragraph, while a
// row with only a translation is hidden in source display.
bool ReadingListModel::isShown(const CaptionSegment &segment, CaptionDisplay display)
{
    if (!hasText(segment))
        return false;
    if (display != CaptionDisplay::translation && !segment.source.isEmpty())
        return true;
    if (display == CaptionDisplay::source)
        return false;
    if (!segment.translation.isEmpty())
        return true;
    // Shown with its "translating" placeholder, unless its paragraph is translated elsewhere.
    return !segment.paragraph;
}

void ReadingListModel::update()
{
    // A shallow copy: the coordinator's list is shared only until this returns.
    const QList<CaptionSegment> next = m_lookup.segments();
    // Without a recorded revision or a list of changes from the controller, the rows are matched
    // by id instead.
    const std::optional<QList<CaptionSegmentList::Change>> changes =
        m_revision ? m_lookup.segmentChangesSince(*m_revision) : std::nullopt;
    if (!changes || !applyChanges(*changes, next))
        synchronize(next);
    m_revision = m_lookup.segmentsRevision();
}

// Everything is checked before the first row is touched, so a false return leaves the model as it
// was for synchronize. Example: with rows A, B, a change to row 1 followed by an insertion at 0
// gives final rows 2 and 0; B is replaced at 1 from next[2], then next[0] is inserted at 0.
bool ReadingListModel::applyChanges(const QList<CaptionSegmentList::Change> &changes,
                                    const QList<CaptionSegment> &next)
{
    // Each change names a row as the list stood at the time; an insertion made later at or
    // before it moves it on. The rows at their final places are those of `next`.
    QList<qsizetype> finalRows;
    finalRows.reserve(changes.size());
    qsizetype rows = m_rows.size();
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const CaptionSegmentList::Change &change = changes.at(i);
        // An insertion may name the position just past the end, which appends; a change must name
        // an existing row.
        if (change.index < 0 || change.index > rows || (!change.inserted && change.index == rows))
            return false;
        rows += change.inserted ? 1 : 0;
        qsizetype row = change.index;
        for (qsizetype later = i + 1; later < changes.size(); ++later) {
            if (changes.at(later).inserted && changes.at(later).index <= row)
                ++row;
        }
        finalRows.append(row);
    }
    if (rows != next.size())
        return false;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const CaptionSegmentList::Change &change = changes.at(i);
        const CaptionSegment &segment = next.at(finalRows.at(i));
        // Rows are addressed by their position at this step, but their content is already the
        // final one. A second change to the same row therefore compares equal and emits nothing.
        if (change.inserted)
            insertRow(change.index, segment);
        else if (!(m_rows.at(change.index) == segment))
            replaceRow(change.index, segment);
    }
    return true;
}

// Walks `next` while turning the rows into it; ids must be unique. Rows A, B, C against B, D: A is
// removed, B kept, C removed and D inserted. Against C, A, B: A is still wanted, so C is taken
// from row 2 and inserted at 0, after which A and B match.
void ReadingListModel::synchronize(const QList<CaptionSegment> &next)
{
    if (next.isEmpty() || m_rows.isEmpty()) {
        beginResetModel();
        m_rows = next;
        // Takes an own copy at once, so that later row edits do not share storage with the
        // controller's list.
        m_rows.detach();
        m_index.clear();
        reindexFrom(0);
        qsizetype text = 0;
        for (const CaptionSegment &segment : m_rows)
            text += hasText(segment) ? 1 : 0;
        // Set directly and inside the reset, so views reading the model when it ends find the
        // right count; the signal then follows unconditionally.
        m_textRows = text;
        endResetModel();
        emit placeholderKeyChanged();
        recountWords();
        return;
    }
    QSet<QString> nextIDs;
    nextIDs.reserve(next.size());
    for (const CaptionSegment &segment : next)
        nextIDs.insert(segment.id);
    qsizetype row = 0;
    for (const CaptionSegment &segment : next) {
        while (row < m_rows.size() && m_rows.at(row).id != segment.id &&
               !nextIDs.contains(m_rows.at(row).id))
            removeRow(row);
        if (row < m_rows.size() && m_rows.at(row).id == segment.id) {
            if (!(m_rows.at(row) == segment))
                replaceRow(row, segment);
        } else {
            // New, or moved from further down: a moved row goes when the walk reaches it.
            if (m_index.contains(segment.id))
                removeRow(m_index.value(segment.id));
            insertRow(row, segment);
        }
        ++row;
    }
    // Every segment of `next` is placed by now, so what remains is surplus; removing from the end
    // shifts no other row.
    while (m_rows.size() > row)
        removeRow(m_rows.size() - 1);
}

// The id index is not touched, so the replacement must carry the same id as the row.
void ReadingListModel::replaceRow(qsizetype row, const CaptionSegment &segment)
{
    CaptionSegment &current = m_rows[row];
    const bool hadText = hasText(current);
    // With an unchanged source both flags are false: the words are not scanned again and the count
    // stays.
    const bool hadWords = current.source != segment.source && holdsWords(current);
    const bool holds = current.source != segment.source && holdsWords(segment);
    current = segment;
    const QModelIndex changed = index(int(row));
    emit dataChanged(changed, changed);
    if (hadText != hasText(segment))
        setTextRows(m_textRows + (hadText ? -1 : 1));
    if (hadWords != holds)
        setWordRows(m_wordRows + (holds ? 1 : -1));
}

void ReadingListModel::insertRow(qsizetype row, const CaptionSegment &segment)
{
    beginInsertRows(QModelIndex(), int(row), int(row));
    m_rows.insert(row, segment);
    // The index is right before views hear of the insertion, since they may look up rows in
    // response.
    reindexFrom(row);
    endInsertRows();
    if (hasText(segment))
        setTextRows(m_textRows + 1);
    if (holdsWords(segment))
        setWordRows(m_wordRows + 1);
}

void ReadingListModel::removeRow(qsizetype row)
{
    // Both answers and the id are read while the row still exists.
    const bool hadText = hasText(m_rows.at(row));
    const bool hadWords = holdsWords(m_rows.at(row));
    beginRemoveRows(QModelIndex(), int(row), int(row));
    m_index.remove(m_rows.at(row).id);
    m_rows.removeAt(row);
    reindexFrom(row);
    endRemoveRows();
    if (hadText)
        setTextRows(m_textRows - 1);
    if (hadWords)
        setWordRows(m_wordRows - 1);
}

// Rows before `row` have not moved and keep their entries. Entries are only added or overwritten
// here, so ids that left must be removed by the caller.
void ReadingListModel::reindexFrom(qsizetype row)
{
    for (qsizetype at = row; at < m_rows.size(); ++at)
        m_index.insert(m_rows.at(at).id, at);
}

void ReadingListModel::captionDisplayChanged()
{
    // The display setting decides which rows and texts show, so all rows are announced; an empty
    // list has no valid range to name.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

// Only crossing zero changes the placeholder: going from 1 to 0 emits, from 3 to 2 does not.
void ReadingListModel::setTextRows(qsizetype count)
{
    const bool hadNone = m_textRows == 0;
    m_textRows = count;
    if (hadNone != (count == 0))
        emit placeholderKeyChanged();
}

// Depends on the source text alone, which is what lets replaceRow skip it when only the
// translation changed.
bool ReadingListModel::holdsWords(const CaptionSegment &segment)
{
    return WordToken::holdsWord(segment.source);
}

void ReadingListModel::setWordRows(qsizetype count)
{
    const bool had = m_wordRows > 0;
    m_wordRows = count;
    if (had != (count > 0))
        emit hasWordsChanged();
}

// Used after a reset, where no single-row step has kept the count; it still signals only if the
// presence of words changed.
void ReadingListModel::recountWords()
{
    qsizetype count = 0;
    for (const CaptionSegment &segment : m_rows)
        count += holdsWords(segment) ? 1 : 0;
    setWordRows(count);
}

} // namespace tarvex
