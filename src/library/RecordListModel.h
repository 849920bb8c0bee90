#pragma once

#include "lesson/LessonRecordSummary.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <functional>

namespace tarvex {

// The records list as the records screen binds to it: one row per list entry, in the order the
// records controller publishes. A new list that holds the same records in the same order
// updates the rows that changed; any other list replaces the rows. Main thread only.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        StartedAtRole,
        DurationRole,
        StatusRole,
        CourseIdRole,
        CourseNameSnapshotRole,
        HasCaptionsRole,
        StorageLabelRole,
    };
    Q_ENUM(Role)

    explicit RecordListModel(QObject *parent = nullptr);

    // `storageLabel` gives the text key of a row's storage label, as the screen that shows the
    // list words it; it is asked again for every row after labelsChanged(). Without one the
    // label is empty.
    void setStorageLabel(std::function<QString(const LessonRecordSummary &)> storageLabel);

    const QList<LessonRecordSummary> &rows() const { return m_rows; }
    void setRows(QList<LessonRecordSummary> rows);
    // The storage labels depend on more than the rows; their owner says when they may differ.
    void labelsChanged();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::function<QString(const LessonRecordSummary &)> m_storageLabel;
    QList<LessonRecordSummary> m_rows;
};

} // namespace tarvex
