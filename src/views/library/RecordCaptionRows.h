#pragma once

#include "lesson/CaptionDisplay.h"
#include "lesson/LessonRecord.h"

#include <QAbstractListModel>
#include <QList>
#include <QTimeZone>

namespace tarvex {

// The captions of the record shown in detail, as rows for the caption display the user chose:
// which segments show, and of each its reading clock, its source for word look-up and its
// translation or the note that none was saved. Rebuilt only when the record or the display
// changes, so the busy flags of the screen leave the rows (and their word anchors) in place.
class RecordCaptionRows : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        SegmentIdRole = Qt::UserRole + 1,
        ClockRole,
        SourceRole,
        ShowsSourceRole,
        SourceConfirmedRole,
        ConfirmedPrefixLengthRole,
        TranslationRole,
        ShowsTranslationRole,
        TranslationMissingRole,
    };

    using QAbstractListModel::QAbstractListModel;

    // Whether `segment` has a row under `display`.
    static bool visible(const CaptionSegment &segment, CaptionDisplay display);

    // Shows `record`'s segments; none clears.
    void show(const std::optional<LessonRecord> &record, CaptionDisplay display,
              const QTimeZone &zone = QTimeZone::systemTimeZone());
    int count() const { return int(m_segments.size()); }
    // The row of the segment with `id`, or -1.
    Q_INVOKABLE int rowOf(const QString &id) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    std::optional<LessonRecord> m_record;
    CaptionDisplay m_display = CaptionDisplay::bilingual;
    QTimeZone m_zone;
    QList<CaptionSegment> m_segments;
};

} // namespace tarvex
