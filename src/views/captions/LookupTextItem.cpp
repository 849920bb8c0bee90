/*
 * Draws one caption row and turns pointer, mouse and key input into word look-ups and text
 * selection. Changes that affect the layout go through textChanged, which requests a polish;
 * updatePolish then builds m_layout and keeps its word rectangles together with the text they were
 * measured from. Hit testing and painting compare the measured text with m_source and do nothing
 * while the two differ. The selected word lives in the look-up controller: the row reports hovers
 * and clicks to it and works out its anchor from the controller's selection. The selection of text
 * for copying is separate and lives in the row.
 */
#include "views/captions/LookupTextItem.h"

#include "controls/Design.h"
#include "lesson/WordLookupController.h"
#include "views/captions/LookupTextAccessible.h"

#include <QAccessible>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleHints>

#include <algorithm>

namespace tarvex {

namespace {

// Laid out unbounded until the row has a width, so that its implicit width is the text's own.
constexpr double unboundedWidth = 1.0e6;

} // namespace

LookupTextItem::LookupTextItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setFlag(ItemIsFocusScope, false);
    setCursor(QCursor(Qt::IBeamCursor));
    LookupTextAccessible::installFactory();
}

LookupTextItem::~LookupTextItem() = default;

QObject *LookupTextItem::lookupObject() const
{
    return m_lookup.data();
}

void LookupTextItem::setLookupObject(QObject *lookup)
{
    setLookup(qobject_cast<WordLookupController *>(lookup));
}

void LookupTextItem::setLookup(WordLookupController *lookup)
{
    if (m_lookup == lookup)
        return;
    // The old controller may live on and emit, so its connections must end before the new one's
    // are stored over them.
    disconnect(m_selectionConnection);
    disconnect(m_segmentsConnection);
    m_lookup = lookup;
    m_hovered.reset();
    if (m_lookup) {
        m_selectionConnection =
            connect(m_lookup, &WordLookupController::selectionChanged, this, [this] {
                // A new selection moves only the anchor and the highlight, so the text is not laid
                // out again.
                updateAnchor();
                update();
            });
        // The source language may have changed with the lesson's configuration.
        m_segmentsConnection = connect(m_lookup, &WordLookupController::segmentsChanged, this,
                                       &LookupTextItem::textChanged);
    }
    emit lookupChanged();
    textChanged();
}

void LookupTextItem::setSegmentID(const QString &segmentID)
{
    if (m_segmentID == segmentID)
        return;
    m_segmentID = segmentID;
    m_hovered.reset();
    emit segmentChanged();
    textChanged();
}

void LookupTextItem::setSource(const QString &source)
{
    if (m_source == source)
        return;
    // A caption still being spoken grows at its end: a selection in the part that stays stays.
    const bool selectionKept =
        QStringView(source).left(m_selectionEnd) == QStringView(m_source).left(m_selectionEnd);
    m_source = source;
    // When "the ca" grows to "the cat" with 0 to 3 selected, both begin with "the" and the
    // selection stays. With nothing selected the compared parts are empty and equal, so nothing is
    // reset.
    if (!selectionKept)
        setTextSelection(0, 0);
    emit segmentChanged();
    textChanged();
    // The row's words, which assistive technologies see as its children, are new.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void LookupTextItem::setSourceConfirmed(bool confirmed)
{
    if (m_sourceConfirmed == confirmed)
        return;
    m_sourceConfirmed = confirmed;
    emit segmentChanged();
    textChanged();
}

void LookupTextItem::setConfirmedPrefixLength(int length)
{
    if (m_confirmedPrefixLength == length)
        return;
    m_confirmedPrefixLength = length;
    emit segmentChanged();
    textChanged();
}

void LookupTextItem::setFontSize(double fontSize)
{
    if (m_fontSize == fontSize)
        return;
    m_fontSize = fontSize;
    emit fontSizeChanged();
    textChanged();
}

void LookupTextItem::setPrimaryColor(const QColor &colour)
{
    if (m_primaryColor == colour)
        return;
    m_primaryColor = colour;
    emit coloursChanged();
    // The primary colour is the pen set in paint, so a repaint is enough.
    update();
}

void LookupTextItem::setSecondaryColor(const QColor &colour)
{
    if (m_secondaryColor == colour)
        return;
    m_secondaryColor = colour;
    emit coloursChanged();
    // The secondary colour is part of the layout's format ranges, so the layout must be built
    // again.
    textChanged();
}

void LookupTextItem::setHighlightColor(const QColor &colour)
{
    if (m_highlightColor == colour)
        return;
    m_highlightColor = colour;
    emit coloursChanged();
    update();
}

void LookupTextItem::setSelectionColor(const QColor &colour)
{
    if (m_selectionColor == colour)
        return;
    m_selectionColor = colour;
    emit coloursChanged();
    update();
}

void LookupTextItem::textChanged()
{
    // Polishing waits until the next frame, so several setters called in a row cost one
    // measurement.
    polish();
    update();
}

const QList<WordToken> &LookupTextItem::currentTokens() const
{
    const LessonLanguage language = m_lookup ? m_lookup->sourceLanguage() : LessonLanguage::english;
    // The language is part of the key because the same text may split differently in another one.
    // The returned reference is to the cache itself, whose contents are replaced by the first call
    // after either part changes.
    const std::pair<QString, int> key{m_source, int(language)};
    if (m_tokensKey != key) {
        m_tokens = WordToken::tokenize(m_source, language);
        m_tokensKey = key;
    }
    return m_tokens;
}

void LookupTextItem::updatePolish()
{
    measure();
}

QList<QTextLayout::FormatRange> LookupTextItem::colours() const
{
    QList<QTextLayout::FormatRange> colours;
    // Without ranges the whole text is drawn in the painter's pen, the primary colour.
    if (m_sourceConfirmed)
        return colours;
    // A token is confirmed when it starts inside the confirmed prefix, so a word the prefix ends
    // in is confirmed as a whole.
    QTextCharFormat secondary;
    secondary.setForeground(m_secondaryColor);
    for (const WordToken &token : currentTokens()) {
        // With a prefix of 8, a word covering 6 to 10 is left alone and a token starting at 11 is
        // coloured.
        if (token.id >= m_confirmedPrefixLength)
            colours.append({int(token.id), int(token.text.size()), secondary});
    }
    return colours;
}

void LookupTextItem::measure()
{
    const double layoutWidth = width() > 0 ? width() : unboundedWidth;
    m_layout = std::make_unique<LookupTextLayout>(
        m_source, currentTokens(), Design::captionText(m_fontSize), layoutWidth, colours());
    // Rounded up so that the item is not a fraction narrower than its text: 120.3 gives 121. Where
    // no width was set explicitly this changes the item's width, and geometryChange then requests
    // another measurement.
    setImplicitWidth(std::ceil(m_layout->naturalWidth()));
    setImplicitHeight(std::ceil(m_layout->height()));
    // Written back only when something changed, so that an unchanged redraw moves no anchor.
    if (m_rectangles != m_layout->wordRects() || m_measuredSource != m_layout->text()) {
        // The rectangles and their text are replaced together, since wordAt relies on the text to
        // tell whether the rectangles still apply.
        m_rectangles = m_layout->wordRects();
        m_measuredSource = m_layout->text();
        updateAnchor();
    }
    update();
}

void LookupTextItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Only the width affects how lines break; the height follows from measure, so reacting to it
    // would repeat the layout for nothing.
    if (newGeometry.width() != oldGeometry.width())
        textChanged();
}

QList<WordSelection> LookupTextItem::words() const
{
    QList<WordSelection> words;
    for (const WordToken &token : currentTokens()) {
        if (token.isWord)
            words.append(WordSelection{m_segmentID, token.id, token.text});
    }
    return words;
}

std::optional<LookupTextItem::Hit> LookupTextItem::wordAt(QPointF point) const
{
    // Rectangles measured from an earlier text would name the wrong words.
    if (m_measuredSource != m_source)
        return std::nullopt;
    const auto piece = std::find_if(m_rectangles.cbegin(), m_rectangles.cend(),
                                    [&](const WordRect &r) { return r.rect.contains(point); });
    if (piece == m_rectangles.cend())
        return std::nullopt;
    const QList<WordToken> &tokens = currentTokens();
    // A rectangle carries its token's id as its offset, which leads back to the token; one over a
    // token that is no word gives no hit.
    const auto token = std::find_if(tokens.cbegin(), tokens.cend(),
                                    [&](const WordToken &t) { return t.id == piece->offset; });
    if (token == tokens.cend() || !token->isWord)
        return std::nullopt;
    return Hit{WordSelection{m_segmentID, token->id, token->text}, *piece};
}

std::optional<qint64> LookupTextItem::selectedOffset() const
{
    // The controller's selection may belong to another caption, so the segment must match before
    // its offset means anything here.
    if (!m_lookup || !m_lookup->selection() || m_lookup->selection()->segmentID != m_segmentID)
        return std::nullopt;
    return m_lookup->selection()->offset;
}

void LookupTextItem::updateAnchor()
{
    std::optional<WordRect> anchor;
    if (const std::optional<qint64> offset = selectedOffset()) {
        const auto first = std::find_if(m_rectangles.cbegin(), m_rectangles.cend(),
                                        [&](const WordRect &r) { return r.offset == *offset; });
        // A word may have several pieces with the same offset. The one last pointed at or clicked
        // is preferred; once a new layout has moved it, the whole-value comparison fails and the
        // word's first piece is taken.
        const auto active =
            std::find_if(m_rectangles.cbegin(), m_rectangles.cend(), [&](const WordRect &r) {
                return r.offset == *offset && r == m_activeRect;
            });
        if (active != m_rectangles.cend())
            anchor = *active;
        else if (first != m_rectangles.cend())
            anchor = *first;
    }
    if (anchor != m_anchor) {
        m_anchor = anchor;
        emit anchorChanged();
    }
}

QString LookupTextItem::anchorWord() const
{
    // The anchor is there only for a selection in this row, so a word selected in another row is
    // not reported.
    return m_anchor && m_lookup && m_lookup->selection() ? m_lookup->selection()->word : QString();
}

void LookupTextItem::pointerAt(std::optional<QPointF> point)
{
    // Until a changed caption is laid out again its words cannot be told apart: a pointer resting
    // on a word of a caption still being spoken stays on it, rather than leaving and entering it
    // anew (which would start its delay over at every change).
    if (point && m_measuredSource != m_source)
        return;
    const std::optional<Hit> candidate = point ? wordAt(*point) : std::nullopt;
    const std::optional<WordSelection> word =
        candidate ? std::optional(candidate->word) : std::nullopt;
    // Moving within one word makes no calls.
    if (word == m_hovered)
        return;
    // The old word is left before the new one is entered, so the controller is not told of two
    // hovered words at once.
    if (m_hovered && m_lookup)
        m_lookup->hover(*m_hovered, false);
    m_hovered = word;
    if (candidate) {
        // Set before the controller is told, so that if the hover changes the selection,
        // updateAnchor already prefers the piece under the pointer.
        m_activeRect = candidate->piece;
        updateAnchor();
        if (m_lookup)
            m_lookup->hover(candidate->word, true);
    }
}

void LookupTextItem::hoverEnterEvent(QHoverEvent *event)
{
    pointerAt(event->position());
}

void LookupTextItem::hoverMoveEvent(QHoverEvent *event)
{
    pointerAt(event->position());
}

void LookupTextItem::hoverLeaveEvent(QHoverEvent *)
{
    // Passing no point skips the check for a stale layout, so leaving the row ends the hover even
    // while a new text waits to be measured.
    pointerAt(std::nullopt);
}

void LookupTextItem::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->position();
    // The text position is taken at the press, so a drag selects from there and not from where it
    // passed the threshold.
    m_pressCursor = m_layout ? m_layout->cursorAt(event->position()) : 0;
    m_dragging = false;
    setTextSelection(0, 0);
    // Key events go to the focused item, so Copy and Select All work after a click in the row.
    forceActiveFocus(Qt::MouseFocusReason);
    event->accept();
}

void LookupTextItem::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressPoint || !m_layout)
        return;
    // The horizontal and vertical distances are added: with a drag distance of 10, moving 4 across
    // and 3 down makes 7 and still counts as a click.
    if (!m_dragging && (event->position() - *m_pressPoint).manhattanLength() <
                           QGuiApplication::styleHints()->startDragDistance())
        return;
    m_dragging = true;
    // Keeps an enclosing item, such as a Flickable, from taking over the drag.
    setKeepMouseGrab(true);
    setTextSelection(m_pressCursor, m_layout->cursorAt(event->position()));
}

void LookupTextItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before the press state is cleared below.
    const bool click = m_pressPoint && !m_dragging;
    m_pressPoint.reset();
    m_dragging = false;
    setKeepMouseGrab(false);
    if (!click)
        return;
    // A click between words opens nothing.
    if (const std::optional<Hit> hit = wordAt(event->position())) {
        // As with a hover, the piece is set before the controller opens the word, so the anchor
        // lands on the piece that was clicked.
        m_activeRect = hit->piece;
        updateAnchor();
        if (m_lookup)
            m_lookup->open(hit->word, false);
    }
}

void LookupTextItem::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
    } else if (event == QKeySequence::SelectAll) {
        setTextSelection(0, int(m_source.size()));
        event->accept();
    } else {
        // An ignored key goes on to the parent item.
        event->ignore();
    }
}

void LookupTextItem::setTextSelection(int start, int end)
{
    // The ends may come in either order: dragging back from 9 to 4 stores 4 to 9. Both are held
    // within the text, and equal ends mean no selection.
    const int from = std::clamp(std::min(start, end), 0, int(m_source.size()));
    const int to = std::clamp(std::max(start, end), 0, int(m_source.size()));
    if (from == m_selectionStart && to == m_selectionEnd)
        return;
    m_selectionStart = from;
    m_selectionEnd = to;
    emit textSelectionChanged();
    update();
}

QString LookupTextItem::selectedText() const
{
    return m_source.mid(m_selectionStart, m_selectionEnd - m_selectionStart);
}

void LookupTextItem::copy() const
{
    // An empty selection leaves the clipboard as it is.
    if (m_selectionEnd > m_selectionStart)
        QGuiApplication::clipboard()->setText(selectedText());
}

void LookupTextItem::paint(QPainter *painter)
{
    // The selection's offsets refer to m_source and would mark the wrong characters in a layout of
    // another text.
    if (!m_layout || m_layout->text() != m_source)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The highlight comes from this layout's own pieces, so it never waits for a measurement.
    if (const std::optional<qint64> offset = selectedOffset()) {
        for (const WordRect &piece : m_layout->wordRects()) {
            if (piece.offset == *offset)
                painter->fillRect(piece.rect, m_highlightColor);
        }
    }
    QList<QTextLayout::FormatRange> selections;
    if (m_selectionEnd > m_selectionStart) {
        QTextCharFormat selected;
        // Only the background is set, so selected text keeps its primary or secondary colour.
        selected.setBackground(m_selectionColor);
        selections.append({m_selectionStart, m_selectionEnd - m_selectionStart, selected});
    }
    // The pen colours the text that has no range from colours().
    painter->setPen(m_primaryColor);
    m_layout->draw(*painter, QPointF(0, 0), selections);
}

} // namespace tarvex
