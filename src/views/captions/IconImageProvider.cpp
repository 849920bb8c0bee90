/*
 * Splits an image id into symbol and colour and has IconSet draw it, with black and 16 by 16
 * pixels as fallbacks.
 */
#include "views/captions/IconImageProvider.h"

#include "views/captions/IconSet.h"

namespace tarvex {

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // The last slash splits the id, so "a/b/#ff0000" gives the symbol "a/b" in red.
    const qsizetype slash = id.lastIndexOf(u'/');
    const QString symbol = slash < 0 ? id : id.left(slash);
    const QColor colour = slash < 0 ? QColor(Qt::black) : QColor(id.mid(slash + 1));
    const QSize pixels =
        requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(16, 16);
    const QImage image = IconSet::render(symbol, pixels, colour.isValid() ? colour : Qt::black);
    if (size)
        *size = image.size();
    return image;
}

} // namespace tarvex
