#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace tarvex {

// Draws one icon of the application's set (IconSet) in one colour, filling the item.
class IconItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit IconItem(QQuickItem *parent = nullptr);

    const QString &symbol() const { return m_symbol; }
    const QColor &color() const { return m_color; }
    void setSymbol(const QString &symbol);
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void symbolChanged();
    void colorChanged();

private:
    QString m_symbol;
    QColor m_color = Qt::black;
};

} // namespace tarvex
