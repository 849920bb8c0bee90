#pragma once

#include "lesson/CaptionDisplay.h"
#include "lesson/CaptionSegment.h"
#include "lesson/CaptionSegmentList.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QQmlEngine>
#include <QTimeZone>

#include <optional>

namespace tarvex {

class AppPreferences;
class SessionCoordinator;
class WordLookupController;

// The rows of the classroom's reading list: one per caption segment the main window's look-up
// controller offers, in paragraph order, each with what its row shows under the caption display
// preference. A row whose segment has nothing to show under that preference stays in the model
// with `shown` false, so that row numbers are segment numbers.
//
// A lesson of three hours holds about two thousand segments and changes one of them per caption
// event. The look-up controller says which rows changed since the model last looked, so an
// update touches those rows alone; when it cannot tell (a cleared or hidden lesson, discarded
// provisional text, a look-up's frozen list let go after many changes), a full comparison
// reports removals, insertions and changed rows one by one, so that the list view keeps its
// place. Main thread only.
class ReadingListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the classroom view model")

    // The key of the text shown in place of captions, or empty while some segment has text.
    Q_PROPERTY(QString placeholderKey READ placeholderKey NOTIFY placeholderKeyChanged)
    // Whether some row's source holds a word to look up: the keyboard look-up has something to
    // open. Kept row by row, so that a long lesson is not tokenized again for every caption.
    Q_PROPERTY(bool hasWords READ hasWords NOTIFY hasWordsChanged)
    Q_PROPERTY(double sourceFontSize READ sourceFontSize NOTIFY fontSizesChanged)
    Q_PROPERTY(double translationFontSize READ translationFontSize NOTIFY fontSizesChanged)

public:
    enum Role {
        SegmentIDRole = Qt::UserRole + 1,
        ShownRole,
        ClockRole,
        SourceRole,
        SourceConfirmedRole,
        ConfirmedPrefixLengthRole,
        ShowSourceRole,
        TranslationRole,
        ShowTranslationRole,
        TranslationPrimaryRole,
        TranslationPlaceholderRole,
        StatusRole,
    };

    // All three must outlive the model; `lookup` is the main window's (all segments).
    ReadingListModel(WordLookupController &lookup, SessionCoordinator &session,
                     AppPreferences &preferences, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of the segment `id`, or -1.
    Q_INVOKABLE int rowOf(const QString &id) const;
    // The segment of row `row`, or empty.
    Q_INVOKABLE QString idAt(int row) const;
    const QList<CaptionSegment> &segments() const { return m_rows; }

    QString placeholderKey() const;
    bool hasWords() const { return m_wordRows > 0; }
    double sourceFontSize() const;
    double translationFontSize() const;

    // Whether `segment` has a row to show under `display`.
    static bool isShown(const CaptionSegment &segment, CaptionDisplay display);

    // Brings the rows in line with the look-up controller's segments.
    void update();

signals:
    void placeholderKeyChanged();
    void hasWordsChanged();
    void fontSizesChanged();

private:
    // Applies `changes` (the look-up's since the rows were in step), taking the changed
    // segments from `next`; false, with nothing done, when they do not lead to `next`.
    bool applyChanges(const QList<CaptionSegmentList::Change> &changes,
                      const QList<CaptionSegment> &next);
    // The general comparison: removals, insertions and changes, row by row.
    void synchronize(const QList<CaptionSegment> &next);
    void replaceRow(qsizetype row, const CaptionSegment &segment);
    void insertRow(qsizetype row, const CaptionSegment &segment);
    void removeRow(qsizetype row);
    void reindexFrom(qsizetype row);
    void captionDisplayChanged();
    void setTextRows(qsizetype count);
    static bool holdsWords(const CaptionSegment &segment);
    void setWordRows(qsizetype count);
    void recountWords();

    WordLookupController &m_lookup;
    SessionCoordinator &m_session;
    AppPreferences &m_preferences;
    QList<CaptionSegment> m_rows;
    QHash<QString, qsizetype> m_index;
    // The look-up's revision of the segments the rows show, once they are in step.
    std::optional<qint64> m_revision;
    // Rows whose segment has source or translation text.
    qsizetype m_textRows = 0;
    // Rows whose source holds a word.
    qsizetype m_wordRows = 0;
    QTimeZone m_timeZone = QTimeZone::systemTimeZone();
};

} // namespace tarvex
