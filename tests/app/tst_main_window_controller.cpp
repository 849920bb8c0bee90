#include "ShellFixture.h"

#include "app/MainWindowController.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvex;

// The main window's rules without a window: its layers and the hooks that follow the root.
class MainWindowControllerTest : public QObject
{
    Q_OBJECT
private slots:
    void initial_data();
    void initial();
    void destinationsCoverTheLessonLayer();
    void activationWithoutStoredSessionOnlyRefreshesCourses();
};

void MainWindowControllerTest::initial_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Latin") << "Ada Lovelace"
                           << "A";
    QTest::newRow("Chinese") << "张三"
                             << "张";
    QTest::newRow("emoji with modifier") << "👩🏽‍🏫 Teacher"
                                         << "👩🏽‍🏫";
    QTest::newRow("combining mark") << "e\u0301mile"
                                    << "e\u0301";
    QTest::newRow("empty") << ""
                           << "";
}

void MainWindowControllerTest::initial()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(MainWindowController::initial(name), expected);
}

void MainWindowControllerTest::destinationsCoverTheLessonLayer()
{
    ShellFixture shell;
    MainWindowController controller(*shell.state);
    QSignalSpy changes(&controller, &MainWindowController::destinationChanged);
    QCOMPARE(controller.destination(), QStringLiteral("classroom"));
    QVERIFY(controller.lessonLayerShown());
    QVERIFY(!controller.showsLessonScreen());

    for (const QString name : {"records", "settings", "account"}) {
        controller.choose(name);
        QCOMPARE(shell.state->destinationName(), name);
        QVERIFY(!controller.lessonLayerShown());
    }
    controller.choose(QString());
    QCOMPARE(shell.state->destination(), std::nullopt);
    QVERIFY(controller.lessonLayerShown());
    QCOMPARE(changes.size(), 4);
}

void MainWindowControllerTest::activationWithoutStoredSessionOnlyRefreshesCourses()
{
    ShellFixture shell;
    MainWindowController controller(*shell.state);
    QVERIFY(!shell.state->desktopAccount()->hasStoredSession());
    QSignalSpy account(shell.state->desktopAccount(), &DesktopAccountController::changed);
    controller.sceneActivated();
    drainMainExecutor();
    QCOMPARE(account.size(), 0);
}

QTEST_MAIN(MainWindowControllerTest)
#include "tst_main_window_controller.moc"
