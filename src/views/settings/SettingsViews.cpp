/*
 * Registers the settings module's QML types once per process and adds the resource import path to
 * each engine given.
 */
#include "views/settings/SettingsViews.h"

// Generated with the QML module.
void qml_register_types_Tarvex_Views_Settings();

namespace tarvex {

void SettingsViews::install(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Tarvex_Views_Settings();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace tarvex
