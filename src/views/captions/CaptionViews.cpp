/*
 * Registers the module's QML types once per process, then gives each engine passed in the shared
 * controls and, when there is one, the presenter, stored as an engine property under its class
 * name.
 */
#include "views/captions/CaptionViews.h"

#include "controls/Controls.h"
#include "views/captions/DefinitionPresenter.h"

// Generated with the QML module.
void qml_register_types_Tarvex_Views_Captions();

namespace tarvex {

void CaptionViews::install(QQmlEngine &engine, Design &design, InterfaceTexts &texts,
                           DefinitionPresenter *presenter)
{
    static const bool registered = [] {
        qml_register_types_Tarvex_Views_Captions();
        return true;
    }();
    Q_UNUSED(registered);
    Controls::install(engine, design, texts);
    if (presenter)
        engine.setProperty(DefinitionPresenter::staticMetaObject.className(),
                           QVariant::fromValue<QObject *>(presenter));
}

} // namespace tarvex
