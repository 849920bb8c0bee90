/*
 * Presents record summaries to a view as flat rows with named roles, turning each field into a
 * value the view can bind. New rows are compared with the held ones by identifier and position,
 * which decides between updates of single rows and a full reset. Storage labels are not kept:
 * data() asks the callback at each request, so a change of wording has to be announced through
 * labelsChanged().
 */
#include "library/RecordListModel.h"

#include "support/UuidText.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace tarvex {

RecordListModel::RecordListModel(QObject *parent) : QAbstractListModel(parent) { }

void RecordListModel::setStorageLabel(
    std::function<QString(const LessonRecordSummary &)> storageLabel)
{
    m_storageLabel = std::move(storageLabel);
    labelsChanged();
}

void RecordListModel::setRows(QList<LessonRecordSummary> rows)
{
    // The four-iterator form also compares lengths, so the loop below may index both lists alike.
    // Going from A, B to A, B with a new title on B signals row 1 alone; going to B, A or to A, B,
    // C resets the model.
    const bool sameRecords =
        std::equal(rows.begin(), rows.end(), m_rows.begin(), m_rows.end(),
                   [](const LessonRecordSummary &a, const LessonRecordSummary &b) {
                       return a.record.id == b.record.id;
                   });
    if (!sameRecords) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows[row] == m_rows[row])
            continue;
        // Stored before the signal, because a connected view may call data() from within it.
        m_rows[row] = std::move(rows[row]);
        emit dataChanged(index(int(row)), index(int(row)));
    }
}

void RecordListModel::labelsChanged()
{
    // An empty list would give -1 as its last row, which forms no valid index.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {StorageLabelRole});
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const LessonRecordSummary &row = m_rows[index.row()];
    const LessonRecord &record = row.record;
    switch (role) {
    case IdRole:
        return UuidText::upper(record.id);
    case TitleRole:
        return record.title;
    // Fractional seconds are rounded to whole milliseconds: 1.2346 s gives 1235, where a plain
    // cast would give 1234.
    case StartedAtRole:
        return QDateTime::fromMSecsSinceEpoch(
            qint64(std::llround(record.startedAt.secondsSince1970() * 1000)), QTimeZone::utc());
    case DurationRole:
        return record.duration;
    case StatusRole:
        return storedString(record.status);
    case CourseIdRole:
        return record.courseId ? QVariant(*record.courseId) : QVariant();
    case CourseNameSnapshotRole:
        return record.courseNameSnapshot ? QVariant(*record.courseNameSnapshot) : QVariant();
    case HasCaptionsRole:
        return row.hasCaptions;
    case StorageLabelRole:
        return m_storageLabel ? m_storageLabel(row) : QString();
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> RecordListModel::roleNames() const
{
    return {{IdRole, "recordId"},
            {TitleRole, "title"},
            {StartedAtRole, "startedAt"},
            {DurationRole, "duration"},
            {StatusRole, "status"},
            {CourseIdRole, "courseId"},
            {CourseNameSnapshotRole, "courseNameSnapshot"},
            {HasCaptionsRole, "hasCaptions"},
            {StorageLabelRole, "storageLabel"}};
}

} // namespace tarvex
