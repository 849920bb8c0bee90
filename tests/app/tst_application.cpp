// ctest-labels: x11
#include "views/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

// The real application on a real display, in a home folder of its own: it starts and shows its
// main window, a later launch hands a sign-in callback or a show request to it and exits 0, and
// SIGTERM ends it cleanly.
class ApplicationTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void laterLaunchesReachTheRunningApplication();
    void cleanup();

private:
    QProcessEnvironment environment() const;
    int launch(const QStringList &arguments);

    QTemporaryDir m_home;
    QProcess m_first;
};

using namespace tarvex;

namespace {

// Whether the display shows something other than one flat colour.
bool showsAnything(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

} // namespace

QProcessEnvironment ApplicationTest::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/.config");
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + "/.local/share");
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + "/.cache");
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + "/run");
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("tarvex.instance.info=true"));
    return environment;
}

void ApplicationTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(QDir(m_home.path()).mkdir(QStringLiteral("run")));
    QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

int ApplicationTest::launch(const QStringList &arguments)
{
    QProcess later;
    later.setProcessEnvironment(environment());
    later.start(QStringLiteral(TARVEX_BINARY), arguments);
    if (!later.waitForFinished(60000) || later.exitStatus() != QProcess::NormalExit)
        return -1;
    return later.exitCode();
}

void ApplicationTest::laterLaunchesReachTheRunningApplication()
{
    m_first.setProcessEnvironment(environment());
    m_first.setProcessChannelMode(QProcess::SeparateChannels);
    m_first.start(QStringLiteral(TARVEX_BINARY));
    QVERIFY(m_first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home.filePath(QStringLiteral("run/tarvex.socket"))),
                             60000);
    QImage display;
    QTRY_VERIFY_WITH_TIMEOUT(
        showsAnything(display = QGuiApplication::primaryScreen()->grabWindow(0).toImage()), 60000);
    QTest::qWait(500);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(screenshotDir() +
                                                                 "/application-started.png"));

    QByteArray output;
    const auto readOutput = [&] {
        output += m_first.readAllStandardError();
        return output;
    };
    QCOMPARE(
        launch({QStringLiteral("app.tarvex.desktop://auth/callback?request=1&code=2&state=3")}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(readOutput().contains("handed over an address"), 30000);
    QTest::qWait(500);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
        screenshotDir() + "/application-after-sign-in-callback.png"));
    QCOMPARE(launch({}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(readOutput().contains("asked for the main window"), 30000);
    QCOMPARE(m_first.state(), QProcess::Running);

    ::kill(pid_t(m_first.processId()), SIGTERM);
    QVERIFY(m_first.waitForFinished(60000));
    readOutput();
    QCOMPARE(m_first.exitStatus(), QProcess::NormalExit);
    QVERIFY2(m_first.exitCode() == 0, output.constData());
    // The socket goes with the application that served it.
    QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("run/tarvex.socket"))));
}

void ApplicationTest::cleanup()
{
    if (m_first.state() != QProcess::NotRunning) {
        m_first.kill();
        m_first.waitForFinished();
    }
}

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
