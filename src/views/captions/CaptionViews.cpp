#include "views/captions/CaptionViews.h"

#include "views/captions/DefinitionPresenter.h"
#include "views/captions/Design.h"
#include "views/captions/InterfaceTexts.h"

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
    // The modules are compiled into the program under this resource path.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setProperty(Design::staticMetaObject.className(),
                       QVariant::fromValue<QObject *>(&design));
    engine.setProperty(InterfaceTexts::staticMetaObject.className(),
                       QVariant::fromValue<QObject *>(&texts));
    if (presenter)
        engine.setProperty(DefinitionPresenter::staticMetaObject.className(),
                           QVariant::fromValue<QObject *>(presenter));
}

} // namespace tarvex
