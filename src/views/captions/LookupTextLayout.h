#pragma once

#include "lesson/WordToken.h"
#include "views/captions/WordRect.h"

#include <QFont>
#include <QList>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace tarvex {

// The line layout of one caption row's source text at one width: where each line and each word
// piece lies, and which character a point falls on. It keeps the tokens it was made from, so the
// rectangles it gives and the words they name come from the same text.
class LookupTextLayout
{
public:
    // `tokens` must be the tokenization of `text`. Lines wrap at word boundaries, and a word wider
    // than `width` is broken where it must; line breaks in the text always start a new line.
    // `colours` colour stretches of the text (the rest is drawn in the painter's pen).
    LookupTextLayout(const QString &text, QList<WordToken> tokens, const QFont &font, double width,
                     const QList<QTextLayout::FormatRange> &colours = {});
    LookupTextLayout(const LookupTextLayout &) = delete;
    LookupTextLayout &operator=(const LookupTextLayout &) = delete;
    ~LookupTextLayout();

    const QString &text() const { return m_text; }
    const QList<WordToken> &tokens() const { return m_tokens; }
    double height() const { return m_height; }
    // The widest line's natural width.
    double naturalWidth() const { return m_naturalWidth; }

    // One rectangle per word piece, line by line and within a line in text order. A rectangle
    // spans the line's ascent and descent, without its leading.
    const QList<WordRect> &wordRects() const { return m_wordRects; }

    // The UTF-16 position between characters nearest to `point`, for text selection.
    int cursorAt(QPointF point) const;
    // The token whose `id` is `offset`, if any.
    const WordToken *tokenAt(qint64 offset) const;

    // Draws the text at `origin`, with `selections` (the user's text selection) over it.
    void draw(QPainter &painter, QPointF origin,
              const QList<QTextLayout::FormatRange> &selections) const;

private:
    QString m_text;
    QList<WordToken> m_tokens;
    std::unique_ptr<QTextLayout> m_layout;
    QList<WordRect> m_wordRects;
    double m_height = 0;
    double m_naturalWidth = 0;
};

} // namespace tarvex
