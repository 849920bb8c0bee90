/*
 * Registers the module's QML types once per process and adds the resource import path to the
 * passed engine on each call.
 */
#include "views/library/LibraryViews.h"

// Generated with the QML module.
void qml_register_types_Tarvex_Views_Library();

namespace tarvex {

void LibraryViews::install(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Tarvex_Views_Library();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace tarvex
