/*
 * Builds the rows of a list sectioned by day. group() sorts the positions of the records into days
 * without copying the records; setRows() takes finished rows and either updates the changed ones
 * in place or resets the model, and data() serves what it stored.
 */
#include "views/library/RecordGroupsModel.h"

#include "views/library/RecordDates.h"

#include <QHash>

#include <algorithm>

namespace tarvex {

QList<RecordGroupsModel::Group> RecordGroupsModel::group(const QList<LessonRecordSummary> &records,
                                                         const QTimeZone &zone)
{
    QList<Group> groups;
    QHash<QDate, qsizetype> positions;
    for (qsizetype index = 0; index < records.size(); ++index) {
        const QDate day = RecordDates::day(records[index].record.startedAt, zone);
        const auto found = positions.constFind(day);
        if (found == positions.cend()) {
            // groups.size() is the index the new group is about to take, so this must come before
            // the append. Records on May 2, May 1 and May 2 give two groups, with members {0, 2}
            // and {1}.
            positions.insert(day, groups.size());
            groups.append(Group{day, {index}});
        } else {
            groups[*found].members.append(index);
        }
    }
    // Sorted after the loop, because the indexes in positions would no longer fit once groups
    // move.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group &a, const Group &b) { return a.day > b.day; });
    return groups;
}

void RecordGroupsModel::setRows(QList<Row> rows)
{
    // The sizes are compared first, since this form of std::equal would read past a shorter
    // m_rows. The day counts as well as the id because the view's sections depend on it.
    const bool sameRecords =
        rows.size() == m_rows.size() &&
        std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
                   [](const Row &a, const Row &b) { return a.id == b.id && a.day == b.day; });
    if (!sameRecords) {
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows[row] == m_rows[row])
            continue;
        m_rows[row] = std::move(rows[row]);
        // Sent without a role list, which tells views that any role of the row may have changed.
        emit dataChanged(index(int(row)), index(int(row)));
    }
}

int RecordGroupsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordGroupsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row &row = m_rows[index.row()];
    switch (role) {
    case IdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case DayRole:
        return row.day;
    case MetaRole:
        return row.meta;
    case LanguagesRole:
        return row.languages;
    case StorageLabelRole:
        return row.storageLabel;
    case CloudRole:
        return row.cloud;
    case StatusRole:
        return row.status;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> RecordGroupsModel::roleNames() const
{
    return {{IdRole, "recordId"}, {TitleRole, "title"},         {DayRole, "day"},
            {MetaRole, "meta"},   {LanguagesRole, "languages"}, {StorageLabelRole, "storageLabel"},
            {CloudRole, "cloud"}, {StatusRole, "status"}};
}

} // namespace tarvex
