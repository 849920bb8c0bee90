#pragma once

#include <QQuickImageProvider>

namespace tarvex {

// Serves IconSet icons to QML as "image://tarvexicon/<symbol>/<colour>", the colour as "#rrggbb"
// or "#aarrggbb" with its "#" written "%23" (the Icon item builds these).
class IconImageProvider : public QQuickImageProvider
{
public:
    static constexpr const char *providerID = "tarvexicon";

    IconImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace tarvex
