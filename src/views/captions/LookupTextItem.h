#pragma once

#include "lesson/WordLookupController.h"
#include "lesson/WordSelection.h"
#include "lesson/WordToken.h"
#include "views/captions/LookupTextLayout.h"
#include "views/captions/WordRect.h"

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>

#include <memory>
#include <optional>

namespace tarvex {

// One caption's source text whose words can be pointed at and clicked to look them up. The item
// lays the text out itself, measures the rectangle of every word piece from that layout, and
// hit-tests the pointer against the rectangles it stored; text can still be selected by dragging
// and copied. Which word opens when is the look-up controller's business: the row only reports
// hovers and clicks to it and draws its selection. The QML type `LookupText` wraps it with the
// anchor of the selected word.
class LookupTextItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The surface's WordLookupController.
    Q_PROPERTY(QObject *lookup READ lookupObject WRITE setLookupObject NOTIFY lookupChanged)
    Q_PROPERTY(QString segmentID READ segmentID WRITE setSegmentID NOTIFY segmentChanged)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY segmentChanged)
    Q_PROPERTY(
        bool sourceConfirmed READ sourceConfirmed WRITE setSourceConfirmed NOTIFY segmentChanged)
    // The UTF-16 length of the segment's confirmed prefix; 0 when it has none.
    Q_PROPERTY(int confirmedPrefixLength READ confirmedPrefixLength WRITE setConfirmedPrefixLength
                   NOTIFY segmentChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QColor primaryColor READ primaryColor WRITE setPrimaryColor NOTIFY coloursChanged)
    Q_PROPERTY(
        QColor secondaryColor READ secondaryColor WRITE setSecondaryColor NOTIFY coloursChanged)
    Q_PROPERTY(
        QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY coloursChanged)
    Q_PROPERTY(
        QColor selectionColor READ selectionColor WRITE setSelectionColor NOTIFY coloursChanged)

    // Where the selected word of this row lies, when the selection is in this row and measured.
    Q_PROPERTY(bool hasAnchor READ hasAnchor NOTIFY anchorChanged)
    Q_PROPERTY(QRectF anchorRect READ anchorRect NOTIFY anchorChanged)
    Q_PROPERTY(QString anchorWord READ anchorWord NOTIFY anchorChanged)
    Q_PROPERTY(int anchorOffset READ anchorOffset NOTIFY anchorChanged)
    // The text the user selected by dragging.
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY textSelectionChanged)

public:
    // A word found at a point: the selection it means and the piece the point is in.
    struct Hit
    {
        WordSelection word;
        WordRect piece;
        bool operator==(const Hit &) const = default;
    };

    explicit LookupTextItem(QQuickItem *parent = nullptr);
    ~LookupTextItem() override;

    WordLookupController *lookup() const { return m_lookup; }
    QObject *lookupObject() const;
    void setLookup(WordLookupController *lookup);
    void setLookupObject(QObject *lookup);

    const QString &segmentID() const { return m_segmentID; }
    const QString &source() const { return m_source; }
    bool sourceConfirmed() const { return m_sourceConfirmed; }
    int confirmedPrefixLength() const { return m_confirmedPrefixLength; }
    double fontSize() const { return m_fontSize; }
    void setSegmentID(const QString &segmentID);
    void setSource(const QString &source);
    void setSourceConfirmed(bool confirmed);
    void setConfirmedPrefixLength(int length);
    void setFontSize(double fontSize);
    QColor primaryColor() const { return m_primaryColor; }
    void setPrimaryColor(const QColor &colour);
    QColor secondaryColor() const { return m_secondaryColor; }
    void setSecondaryColor(const QColor &colour);
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor &colour);
    QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor &colour);

    // Lays the current text out at the current width and stores the word rectangles when they
    // changed. Runs before each frame after a change; until it has run for the current text, hit
    // tests find no word.
    void measure();
    const QList<WordRect> &rectangles() const { return m_rectangles; }
    // The words of the current text, as this row's selections, in order.
    QList<WordSelection> words() const;
    const QString &measuredSource() const { return m_measuredSource; }

    // The word under `point` (row coordinates): none while the stored rectangles belong to
    // another text, between words, or when the rectangle names no word of the current text.
    std::optional<Hit> wordAt(QPointF point) const;

    bool hasAnchor() const { return m_anchor.has_value(); }
    QRectF anchorRect() const { return m_anchor ? m_anchor->rect : QRectF(); }
    QString anchorWord() const;
    int anchorOffset() const { return m_anchor ? int(m_anchor->offset) : -1; }
    const std::optional<WordRect> &activeRect() const { return m_activeRect; }

    QString selectedText() const;
    // Puts the selected text on the clipboard.
    Q_INVOKABLE void copy() const;

    void paint(QPainter *painter) override;

signals:
    void lookupChanged();
    void segmentChanged();
    void fontSizeChanged();
    void coloursChanged();
    void anchorChanged();
    void textSelectionChanged();

protected:
    void updatePolish() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    const QList<WordToken> &currentTokens() const;
    QList<QTextLayout::FormatRange> colours() const;
    void textChanged();
    void pointerAt(std::optional<QPointF> point);
    void updateAnchor();
    void setTextSelection(int start, int end);
    std::optional<qint64> selectedOffset() const;

    QPointer<WordLookupController> m_lookup;
    QMetaObject::Connection m_selectionConnection;
    QMetaObject::Connection m_segmentsConnection;
    QString m_segmentID;
    QString m_source;
    bool m_sourceConfirmed = false;
    int m_confirmedPrefixLength = 0;
    double m_fontSize = 22;
    QColor m_primaryColor = Qt::black;
    QColor m_secondaryColor = Qt::gray;
    QColor m_highlightColor = QColor(0, 122, 255, 46);
    QColor m_selectionColor = QColor(0, 122, 255, 100);

    std::unique_ptr<LookupTextLayout> m_layout;
    QString m_measuredSource;
    QList<WordRect> m_rectangles;
    std::optional<WordSelection> m_hovered;
    std::optional<WordRect> m_activeRect;
    std::optional<WordRect> m_anchor;

    mutable std::optional<std::pair<QString, int>> m_tokensKey;
    mutable QList<WordToken> m_tokens;

    std::optional<QPointF> m_pressPoint;
    int m_pressCursor = 0;
    bool m_dragging = false;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
};

} // namespace tarvex
