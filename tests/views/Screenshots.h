#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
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

// The visible item named `name` under `root`, or nullptr (hidden branches of a screen hold items
// of the same name).
inline QQuickItem *shown(QQuickItem *root, const QString &name)
{
    const QList<QQuickItem *> items = root->findChildren<QQuickItem *>(name);
    for (QQuickItem *item : items) {
        if (item->isVisible())
            return item;
    }
    // Items of delegates and inline components have no QObject parent chain: search the tree.
    QList<QQuickItem *> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        if (item->objectName() == name && item->isVisible())
            return item;
        queue.append(item->childItems());
    }
    return nullptr;
}

inline QString textOf(QQuickItem *root, const QString &name)
{
    QQuickItem *item = shown(root, name);
    return item ? item->property("text").toString() : QString();
}

} // namespace tarvex
