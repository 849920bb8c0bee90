#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>

namespace tarvex {

// Where screenshot tests write their pictures: $TARVEX_SCREENSHOT_DIR, else <build>/screenshots.
inline QString screenshotDir()
{
    const QString dir =
        qEnvironmentVariableIsSet("TARVEX_SCREENSHOT_DIR")
            ? qEnvironmentVariable("TARVEX_SCREENSHOT_DIR")
            : QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

// A window and, where it shows, a popup over it, as the screen shows them, on a grey ground that
// lets translucent parts show as such.
inline QImage composite(QQuickWindow &window, QQuickWindow *popup)
{
    const QImage main = window.grabWindow();
    QRect area(window.position(), main.size());
    QImage over;
    if (popup && popup->isVisible()) {
        over = popup->grabWindow();
        area |= QRect(popup->position(), over.size());
    }
    area.adjust(-16, -16, 16, 16);
    QImage canvas(area.size(), QImage::Format_ARGB32);
    canvas.fill(QColor(0x808080));
    QPainter painter(&canvas);
    painter.drawImage(window.position() - area.topLeft(), main);
    if (!over.isNull())
        painter.drawImage(popup->position() - area.topLeft(), over);
    return canvas;
}

} // namespace tarvex
