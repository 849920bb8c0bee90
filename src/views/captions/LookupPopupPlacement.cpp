#include "views/captions/LookupPopupPlacement.h"

#include <algorithm>

namespace tarvex {

QRect LookupPopupPlacement::frame(const QRect &word, const QPoint &over, const QSize &size,
                                  const QRect &available)
{
    const QSize fitted = size.boundedTo(available.size());
    // QRect's right and bottom are the last pixels inside; the ends are one past them.
    const int rightEnd = available.x() + available.width();
    const int bottomEnd = available.y() + available.height();
    const int x = std::clamp(over.x(), available.x(), rightEnd - fitted.width());
    int y = over.y();
    // No room below: the popup ends where the word begins, so the word stays readable. Where
    // there is no room above either, the clamp keeps it as near its place as the screen allows.
    if (y + fitted.height() > bottomEnd && word.y() - fitted.height() >= available.y())
        y = word.y() - fitted.height();
    y = std::clamp(y, available.y(), bottomEnd - fitted.height());
    return QRect(QPoint(x, y), fitted);
}

} // namespace tarvex
