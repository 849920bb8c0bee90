#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

namespace tarvex {

// The floating panel's caption rows as a list model, one row per segment, keyed by its "id". A
// new set of rows is applied in place: rows of segments that are gone are removed, new ones
// inserted where they belong, and a row whose segment changed reports only its changed values.
// So a caption that is still being spoken keeps its delegate, and with it the pointer's hover and
// a drag selection in it. Main thread only.
class CaptionOverlayRows : public QAbstractListModel
{
    Q_OBJECT
public:
    // The values of each row, in role order; a row's map holds these keys. The role of "id" is
    // named "segmentID".
    static const QList<QByteArray> &keys();

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(QList<QVariantMap> rows);

private:
    QList<QVariantMap> m_rows;
};

} // namespace tarvex
