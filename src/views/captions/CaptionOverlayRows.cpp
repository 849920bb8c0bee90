/*
 * Holds the caption rows for a view and turns the old list into a new one with narrow model
 * notifications. `keys()` is the single source for role numbers, role names and the values
 * compared. `setRows` first removes rows that are gone, then walks the new list from the top, so
 * that everything above the current index already matches it.
 */
#include "views/captions/CaptionOverlayRows.h"

#include <QSet>

namespace tarvex {

namespace {

QString idOf(const QVariantMap &row)
{
    return row.value(QStringLiteral("id")).toString();
}

} // namespace

const QList<QByteArray> &CaptionOverlayRows::keys()
{
    // The position sets the role: "id" is `Qt::UserRole + 1`, "clock" is `Qt::UserRole + 2`, and
    // so on. "id" must stay first, because `roleNames` renames that role by number.
    static const QList<QByteArray> names{
        "id",
        "clock",
        "source",
        "sourceConfirmed",
        "confirmedPrefixLength",
        "showSource",
        "translation",
        "showTranslation",
        "translationPrimary",
        "translationPlaceholder",
    };
    return names;
}

int CaptionOverlayRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CaptionOverlayRows::data(const QModelIndex &index, int role) const
{
    // `Qt::UserRole + 3` gives key 2, "source". Built-in roles such as `Qt::DisplayRole` give a
    // negative key and so an invalid value.
    const int key = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= m_rows.size() || key < 0 || key >= keys().size())
        return {};
    return m_rows.at(index.row()).value(QString::fromLatin1(keys().at(key)));
}

QHash<int, QByteArray> CaptionOverlayRows::roleNames() const
{
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < keys().size(); ++i)
        names.insert(Qt::UserRole + 1 + int(i), keys().at(i));
    // "id" names an object in QML; the delegates read it as the segment's.
    names.insert(Qt::UserRole + 1, "segmentID");
    return names;
}

void CaptionOverlayRows::setRows(QList<QVariantMap> rows)
{
    QSet<QString> wanted;
    for (const QVariantMap &row : std::as_const(rows))
        wanted.insert(idOf(row));
    // Segments no longer shown (older ones scrolling out at the top, a cleared lesson).
    for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
        // Walking from the last row up keeps the indexes still to be visited valid after a
        // removal.
        if (!wanted.contains(idOf(m_rows.at(i)))) {
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    // The rest keep their order; new segments come in at their place.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantMap &row = rows.at(i);
        if (i < m_rows.size() && idOf(m_rows.at(i)) == idOf(row)) {
            if (m_rows.at(i) == row)
                continue;
            QList<int> changed;
            for (qsizetype key = 0; key < keys().size(); ++key) {
                const QString name = QString::fromLatin1(keys().at(key));
                if (m_rows.at(i).value(name) != row.value(name))
                    changed.append(Qt::UserRole + 1 + int(key));
            }
            // Stored before the signal, because views call `data()` while handling it.
            m_rows[i] = row;
            emit dataChanged(index(int(i)), index(int(i)), changed);
            continue;
        }
        // The id is either new or sits further down. Going from rows a, b to b, c: a was removed
        // above, b matches at 0, and c is not found, so it is inserted at 1.
        const auto later =
            std::find_if(m_rows.cbegin() + i, m_rows.cend(),
                         [&](const QVariantMap &kept) { return idOf(kept) == idOf(row); });
        if (later != m_rows.cend()) {
            // Segments never change places; should they, the list is laid out anew.
            beginResetModel();
            // This gives `rows` away, so the loop cannot continue and the method returns.
            m_rows = std::move(rows);
            endResetModel();
            return;
        }
        beginInsertRows({}, int(i), int(i));
        m_rows.insert(i, row);
        endInsertRows();
    }
}

} // namespace tarvex
