#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>

namespace tarvex {

// What a word anchor asks to be shown: the selected word, in the caption's font, with its
// baseline at `baselineOrigin` (in the anchor item's coordinates) where the caption draws it.
struct DefinitionRequest
{
    QString word;
    double fontSize = 22;
    QPointer<QQuickItem> anchor;
    QPointF baselineOrigin;
};

// Shows the definitions of a word next to the caption it was selected in. Anchors call present()
// at most once per look-up and dismiss() with themselves when their look-up ends; a presenter
// hides only what that anchor presented.
class DefinitionPresenter : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;

    virtual void present(const DefinitionRequest &request) = 0;
    virtual void dismiss(const QObject *anchor) = 0;
};

} // namespace tarvex
