/*
 * The constructor does all the measuring once: it breaks the text into lines at one width, stacks
 * them downwards from y 0, then matches tokens to lines to store a rectangle for each word piece.
 * The queries and draw() only read that finished layout, so another text, font, width or set of
 * colours needs a new object. Token ids serve as UTF-16 offsets into the text, and both token
 * searches need the tokens sorted by id.
 */
#include "views/captions/LookupTextLayout.h"

#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace tarvex {

namespace {

// QTextLayout breaks lines only at U+2028; the replacements keep every UTF-16 offset.
QString layoutText(const QString &text)
{
    QString laidOut = text;
    // A CR before an LF becomes a zero-width space so that the pair breaks only once: "a\r\nb"
    // turns into a, U+200B, U+2028, b, still four units. Running forwards matters, since the
    // look-ahead must see the LF before it is replaced.
    for (qsizetype i = 0; i < laidOut.size(); ++i) {
        if (laidOut[i] == u'\n')
            laidOut[i] = QChar::LineSeparator;
        else if (laidOut[i] == u'\r')
            laidOut[i] = (i + 1 < laidOut.size() && laidOut[i + 1] == u'\n')
                             ? QChar(0x200B)
                             : QChar(QChar::LineSeparator);
    }
    return laidOut;
}

} // namespace

LookupTextLayout::LookupTextLayout(const QString &text, QList<WordToken> tokens, const QFont &font,
                                   double width, const QList<QTextLayout::FormatRange> &colours)
    : m_text(text), m_tokens(std::move(tokens)),
      m_layout(std::make_unique<QTextLayout>(layoutText(text), font))
{
    // Formats set after the layout would discard its lines.
    m_layout->setFormats(colours);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    m_layout->setTextOption(option);
    m_layout->setCacheEnabled(true);

    // A zero or negative width is raised to 1, so lines always have a positive width to break at.
    const double lineWidth = std::max(width, 1.0);
    double y = 0;
    m_layout->beginLayout();
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        m_naturalWidth = std::max(m_naturalWidth, line.naturalTextWidth());
    }
    m_layout->endLayout();
    // QTextLayout makes one line even for empty text; its height must not count.
    m_height = m_text.isEmpty() ? 0 : y;

    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const qint64 lineStart = line.textStart();
        const qint64 lineEnd = lineStart + line.textLength();
        // The first token that ends after the line's start.
        auto token = std::upper_bound(
            m_tokens.cbegin(), m_tokens.cend(), lineStart,
            [](qint64 position, const WordToken &t) { return position < t.id + t.text.size(); });
        for (; token != m_tokens.cend() && token->id < lineEnd; ++token) {
            if (!token->isWord)
                continue;
            const qint64 start = std::max(token->id, lineStart);
            const qint64 end = std::min(token->id + token->text.size(), lineEnd);
            if (end <= start)
                continue;
            // In right-to-left text the end can lie left of the start, hence the minimum and the
            // absolute difference below.
            const double x1 = line.cursorToX(int(start));
            const double x2 = line.cursorToX(int(end));
            m_wordRects.append(
                WordRect{token->id, QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1),
                                           line.ascent() + line.descent())});
        }
    }
}

LookupTextLayout::~LookupTextLayout() = default;

int LookupTextLayout::cursorAt(QPointF point) const
{
    const int count = m_layout->lineCount();
    if (count == 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        // Only bottom edges are compared, so a point above the text falls on the first line and
        // one below it on the last.
        if (point.y() < line.y() + line.height() || i == count - 1)
            return line.xToCursor(point.x());
    }
    return 0;
}

// Only a token's start matches: for a word at 4, offset 5 gives null. The pointer is into this
// layout's own list and must not outlive it.
const WordToken *LookupTextLayout::tokenAt(qint64 offset) const
{
    const auto token =
        std::lower_bound(m_tokens.cbegin(), m_tokens.cend(), offset,
                         [](const WordToken &t, qint64 position) { return t.id < position; });
    return token != m_tokens.cend() && token->id == offset ? &*token : nullptr;
}

void LookupTextLayout::draw(QPainter &painter, QPointF origin,
                            const QList<QTextLayout::FormatRange> &selections) const
{
    m_layout->draw(&painter, origin, selections);
}

} // namespace tarvex
