#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace tarvex {

// The application's one icon set: single-colour SVG icons named by symbol ("circle.fill",
// "character.book.closed"), compiled into the program under :/icons/. See resources/icons/README
// for where each comes from.
class IconSet
{
public:
    // ":/icons/<symbol>.svg", or an empty text for a symbol the set does not have.
    static QString resourcePath(const QString &symbol);
    // The icon drawn in `colour` at `size` pixels; a null image for an unknown symbol.
    static QImage render(const QString &symbol, QSize size, const QColor &colour);
};

} // namespace tarvex
