// ctest-labels: x11
#include "app/RendererChoice.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

using namespace tarvex;

// Which renderer the application draws with, from the environment and the X server's extensions.
class RendererChoiceTest : public QObject
{
    Q_OBJECT
private slots:
    void prefersSoftware_data();
    void prefersSoftware();
    void emulatedOpenGLDrawsInSoftware();
};

void RendererChoiceTest::prefersSoftware_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArrayList>("extensions");
    QTest::addColumn<bool>("expected");
    // This base list names GLX and still expects software, so GLX alone is no sign of direct
    // rendering. Later rows add to it, so that the added names alone make the difference.
    const QByteArrayList xvfb{"BIG-REQUESTS", "Composite", "GLX", "MIT-SHM", "Present", "RENDER"};
    QTest::newRow("X server without direct rendering") << QStringList{} << "xcb" << xvfb << true;
    QTest::newRow("no extensions at all") << QStringList{} << "xcb" << QByteArrayList{} << true;
    QTest::newRow("Mesa with DRI3")
        << QStringList{} << "xcb" << (xvfb + QByteArrayList{"DRI3", "DRI2"}) << false;
    QTest::newRow("an older Mesa with DRI2 only")
        << QStringList{} << "xcb" << (xvfb + QByteArrayList{"DRI2"}) << false;
    QTest::newRow("NVIDIA's driver")
        << QStringList{} << "xcb" << (xvfb + QByteArrayList{"NV-GLX", "NV-CONTROL"}) << false;
    // Names have to match whole: a search for the text DRI inside the list would find this one and
    // give false.
    QTest::newRow("a name that only contains DRI")
        << QStringList{} << "xcb" << (xvfb + QByteArrayList{"XFree86-DRI"}) << true;
    QTest::newRow("the user chose a backend")
        << QStringList{"QT_QUICK_BACKEND=opengl"} << "xcb" << xvfb << false;
    QTest::newRow("the user chose a graphics API")
        << QStringList{"QSG_RHI_BACKEND=vulkan"} << "xcb" << xvfb << false;
    // The variable is set here, but to an empty string, so testing only whether it exists would
    // give the wrong answer.
    QTest::newRow("an empty choice is no choice")
        << QStringList{"QT_QUICK_BACKEND="} << "xcb" << xvfb << true;
    // The empty list gives true on xcb, so here the platform name decides.
    QTest::newRow("native Wayland is left to Qt")
        << QStringList{} << "wayland" << QByteArrayList{} << false;
    QTest::newRow("offscreen is left to Qt")
        << QStringList{} << "offscreen" << QByteArrayList{} << false;
}

void RendererChoiceTest::prefersSoftware()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, platform);
    QFETCH(QByteArrayList, extensions);
    QFETCH(bool, expected);
    QProcessEnvironment environment;
    // Splits at the first equals sign: QSG_RHI_BACKEND=vulkan becomes that name with the value
    // vulkan, and QT_QUICK_BACKEND= the name with an empty value.
    for (const QString &variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QCOMPARE(RendererChoice::prefersSoftware(environment, platform, extensions), expected);
}

// The tests' X server is Xvfb, which has no direct rendering: a window made after the choice
// draws in software.
void RendererChoiceTest::emulatedOpenGLDrawsInSoftware()
{
    // Qt Quick reads this variable itself, so a value inherited from the shell could pick the
    // renderer in place of apply().
    qunsetenv("QT_QUICK_BACKEND");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Has to run before the first QQuickWindow is made, because Qt Quick settles its scene graph
    // backend then.
    RendererChoice::apply();
    QQuickWindow window;
    window.resize(80, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.rendererInterface());
    QCOMPARE(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
}

QTEST_MAIN(RendererChoiceTest)
#include "tst_renderer_choice.moc"
