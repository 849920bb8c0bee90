#pragma once

#include "lesson/LessonRecordSummary.h"

#include <QAbstractListModel>
#include <QDate>
#include <QList>
#include <QTimeZone>

namespace tarvex {

// The records list as the screen draws it: the rows of the records controller regrouped by the
// day on which each lesson started, newest day first, each row with its texts ready to show.
// The list view makes a section of each run of rows with the same `day`. A new list that holds
// the same records in the same order updates the rows that changed, so the list keeps its place;
// any other list replaces the rows. Main thread only.
class RecordGroupsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // One row as shown. Fixed texts (the storage label) are keys, looked up by the view; the
    // other texts are already in the interface language.
    struct Row
    {
        QString id;
        QString title;
        // The heading of the row's day group.
        QString day;
        // Start time, duration and course.
        QString meta;
        QString languages;
        QString storageLabel;
        bool cloud = false;
        // "completed", "interrupted" or "recording".
        QString status;
        bool operator==(const Row &) const = default;
    };

    // A day and the positions of its records in the list it was made from, in list order.
    struct Group
    {
        QDate day;
        QList<qsizetype> members;
        bool operator==(const Group &) const = default;
    };

    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        DayRole,
        MetaRole,
        LanguagesRole,
        StorageLabelRole,
        CloudRole,
        StatusRole,
    };

    using QAbstractListModel::QAbstractListModel;

    // Groups `records` by the local day of their start in `zone`, newest day first; inside a
    // day the records keep the list's order.
    static QList<Group> group(const QList<LessonRecordSummary> &records,
                              const QTimeZone &zone = QTimeZone::systemTimeZone());

    const QList<Row> &rows() const { return m_rows; }
    void setRows(QList<Row> rows);
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Row> m_rows;
};

} // namespace tarvex
