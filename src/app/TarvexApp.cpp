#include "app/TarvexApp.h"

#include "app/PlatformChoice.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

// Resources compiled into a static library are registered explicitly, or the linker drops them.
static void initResources()
{
    Q_INIT_RESOURCE(app);
}

namespace tarvex {

QQuickWindow *TarvexApp::loadMainWindow(QQmlApplicationEngine &engine)
{
    initResources();
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
}

int TarvexApp::run(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("Tarvex"));
    QApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QApplication::setDesktopFileName(QStringLiteral("tarvex"));
    PlatformChoice::apply();
    QApplication app(argc, argv);

    QQmlApplicationEngine engine;
    if (!loadMainWindow(engine))
        return 1;
    return app.exec();
}

} // namespace tarvex
