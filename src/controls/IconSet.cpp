#include "controls/IconSet.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace tarvex {

QString IconSet::resourcePath(const QString &symbol)
{
    // Symbol names are dotted lower-case words; anything else never reaches a file name.
    static const QRegularExpression name(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)*$"));
    if (!name.match(symbol).hasMatch())
        return {};
    const QString path = QStringLiteral(":/icons/%1.svg").arg(symbol);
    return QFile::exists(path) ? path : QString();
}

QImage IconSet::render(const QString &symbol, QSize size, const QColor &colour)
{
    const QString path = resourcePath(symbol);
    if (path.isEmpty() || size.isEmpty())
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // The icon's shape is its alpha; its own colours give way to the caller's.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    return image;
}

} // namespace tarvex
