/*
 * Registers the account screen's QML types once per process and adds the resource import path to
 * each engine it is given.
 */
#include "views/account/AccountViews.h"

// Generated with the QML module.
void qml_register_types_Tarvex_Views_Account();

namespace tarvex {

void AccountViews::install(QQmlEngine &engine)
{
    static const bool registered = [] {
        qml_register_types_Tarvex_Views_Account();
        return true;
    }();
    Q_UNUSED(registered);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

} // namespace tarvex
