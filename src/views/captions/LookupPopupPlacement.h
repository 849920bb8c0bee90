#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tarvex {

// Where the look-up popup goes, as a pure function of the word it defines, its size and the
// available area of the screen the word is on (Qt's coordinates: y grows downward). The popup
// lies over its word, its own copy of the word on the caption's, and reaches down from there;
// where the screen has no room below, it goes above the word instead, and at a side edge it moves
// sideways. Its frame never leaves the available area.
class LookupPopupPlacement
{
public:
    // `word`: the word's rectangle; `over`: the popup's top-left corner that lays its copy of the
    // word on the word; `size`: the popup's size; `available`: the screen's available area. A
    // popup larger than the area is cut to it.
    static QRect frame(const QRect &word, const QPoint &over, const QSize &size,
                       const QRect &available);
};

} // namespace tarvex
