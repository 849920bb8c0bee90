#pragma once

#include "lesson/WordToken.h"

#include <QList>
#include <QPointF>
#include <QSizeF>

#include <optional>

namespace tarvex {

// Places the token views of a caption row in lines, left to right, with no spacing of its own
// (space tokens make the gaps). A word moves to a new line together with the punctuation that
// directly follows it; whitespace and other tokens never start a line, and a line-break token
// ends its line.
class WordFlowLayout
{
public:
    // One token view: the token it shows (none counts as an empty non-word) and its ideal size.
    struct Item
    {
        std::optional<WordToken> token;
        QSizeF size;
    };

    // Where each item goes for one width.
    struct Plan
    {
        // The top-left corner of every item, in item order.
        QList<QPointF> positions;
        // The available width, whatever the lines' lengths.
        double width = 0;
        double height = 0;
    };

    // The width asked of the layout when its container proposes none.
    static constexpr double defaultWidth = 640;

    // `width` none plans for defaultWidth; widths under 1 plan for 1.
    static Plan plan(std::optional<double> width, const QList<Item> &items);
};

} // namespace tarvex
