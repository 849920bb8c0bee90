#pragma once

#include <QRectF>

namespace tarvex {

// Where one piece of a word is drawn in a caption row: the word token's offset in the row's source
// text and the piece's rectangle in the row's own coordinates (origin at its top-left corner). A
// word broken over two lines has one piece per line, all with the same offset.
struct WordRect
{
    qint64 offset = 0;
    QRectF rect;

    bool operator==(const WordRect &) const = default;
};

} // namespace tarvex
