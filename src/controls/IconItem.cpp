/*
 * Rasterises the icon anew at each paint, while the setters only store a value, signal it and
 * schedule that paint.
 */
#include "controls/IconItem.h"

#include "controls/IconSet.h"

#include <QPainter>
#include <QQuickWindow>

namespace tarvex {

IconItem::IconItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void IconItem::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    emit symbolChanged();
    update();
}

void IconItem::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void IconItem::paint(QPainter *painter)
{
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so a fractional size loses no edge: 15 units at scale 1.5 are 22.5, so 23 pixels.
    const QSize pixels(qCeil(width() * scale), qCeil(height() * scale));
    const QImage image = IconSet::render(m_symbol, pixels, m_color);
    // An unknown symbol or an empty size leaves the item blank.
    if (!image.isNull())
        painter->drawImage(boundingRect(), image);
}

} // namespace tarvex
