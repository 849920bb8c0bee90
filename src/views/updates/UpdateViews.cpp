#include "views/updates/UpdateViews.h"

#include "updates/UpdateController.h"

// Generated with the QML module.
void qml_register_types_Tarvex_Views_Updates();

namespace tarvex {

void UpdateViews::install(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Tarvex_Views_Updates();
        // The views read the controller's phases by name; only the composition root makes one.
        qmlRegisterUncreatableType<UpdateController>("Tarvex.Views.Updates", 1, 0,
                                                     "UpdateController",
                                                     QStringLiteral("made by the application"));
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace tarvex
