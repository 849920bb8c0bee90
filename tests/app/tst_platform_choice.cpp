/*
 * Hands made-up sets of environment variables to PlatformChoice::forcedPlatform and compares the
 * platform it returns, or the lack of one, with the row's expected answer.
 */
#include "app/PlatformChoice.h"

#include <QTest>

using namespace tarvex;

using OptionalPlatform = std::optional<QByteArray>;
// QTest stores table cells by metatype, which lets an optional be a column.
Q_DECLARE_METATYPE(OptionalPlatform)

// Whether the application forces the X11 platform before it starts.
class PlatformChoiceTest : public QObject
{
    Q_OBJECT
private slots:
    void forcedPlatform_data();
    void forcedPlatform();
};

void PlatformChoiceTest::forcedPlatform_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<OptionalPlatform>("expected");
    QTest::newRow("Wayland with XWayland")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"} << OptionalPlatform("xcb");
    QTest::newRow("Wayland session type with XWayland")
        << QStringList{"XDG_SESSION_TYPE=wayland", "DISPLAY=:1"} << OptionalPlatform("xcb");
    // A default-constructed optional is empty: no platform is forced.
    QTest::newRow("Wayland without XWayland")
        << QStringList{"WAYLAND_DISPLAY=wayland-0"} << OptionalPlatform();
    // DISPLAY exists here but has no value, unlike in the row above, where it is missing.
    QTest::newRow("Wayland with an empty DISPLAY")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY="} << OptionalPlatform();
    // The first row plus QT_QPA_PLATFORM, so that variable alone accounts for the different
    // answer.
    QTest::newRow("the user's choice stands")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"}
        << OptionalPlatform();
    QTest::newRow("an X11 session is left to Qt")
        << QStringList{"XDG_SESSION_TYPE=x11", "DISPLAY=:0"} << OptionalPlatform();
    QTest::newRow("no display at all") << QStringList{} << OptionalPlatform();
}

void PlatformChoiceTest::forcedPlatform()
{
    QFETCH(QStringList, variables);
    QFETCH(OptionalPlatform, expected);
    QProcessEnvironment environment;
    // Splits at the first "=" only: "DISPLAY=:0" gives "DISPLAY" and ":0", "DISPLAY=" gives an
    // empty value, and any later "=" would stay in the value.
    for (const QString &variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QCOMPARE(PlatformChoice::forcedPlatform(environment), expected);
}

// Creates no application object, so the test itself needs no display or platform plugin.
QTEST_APPLESS_MAIN(PlatformChoiceTest)
#include "tst_platform_choice.moc"
