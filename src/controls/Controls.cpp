#include "controls/Controls.h"

#include "controls/Design.h"
#include "controls/DesktopLinks.h"
#include "controls/InterfaceTexts.h"
#include "controls/LocalNetworkAccessFactory.h"

// Generated with the QML module.
void qml_register_types_Tarvex_Controls();

namespace tarvex {

void Controls::install(QQmlEngine &engine, Design &design, InterfaceTexts &texts)
{
    static const bool registered = [] {
        qml_register_types_Tarvex_Controls();
        return true;
    }();
    Q_UNUSED(registered);
    // The modules are compiled into the program under this resource path.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Shared by every engine; the factory is called from the engine's loader threads too.
    static LocalNetworkAccessFactory localOnly;
    engine.setNetworkAccessManagerFactory(&localOnly);
    engine.setProperty(Design::staticMetaObject.className(),
                       QVariant::fromValue<QObject *>(&design));
    engine.setProperty(InterfaceTexts::staticMetaObject.className(),
                       QVariant::fromValue<QObject *>(&texts));
}

void Controls::install(QQmlEngine &engine, DesktopLinks &links)
{
    engine.setProperty(DesktopLinks::staticMetaObject.className(),
                       QVariant::fromValue<QObject *>(&links));
}

} // namespace tarvex
