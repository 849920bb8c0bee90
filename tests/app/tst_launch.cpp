// ctest-labels: x11
#include "app/TarvexApp.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

// The application's main window appears on a real X display.
class LaunchTest : public QObject
{
    Q_OBJECT
private slots:
    void mainWindowAppears();
};

void LaunchTest::mainWindowAppears()
{
    QQmlApplicationEngine engine;
    QQuickWindow *window = tarvex::TarvexApp::loadMainWindow(engine);
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->title(), QStringLiteral("Tarvex"));
}

QTEST_MAIN(LaunchTest)
#include "tst_launch.moc"
