// ctest-labels: x11
#include "app/SingleInstance.h"
#include "views/Screenshots.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

// The real application on a real display, in a home folder of its own and started under the
// common umask 022: it starts and shows its main window; a later launch hands a sign-in callback
// or a show request to it and exits 0, also when the desktop's openers (xdg-open without a
// desktop environment, gio) start it from the registered menu entry; an address too long to hand
// over is refused with a true message; SIGTERM ends it cleanly; and every file it made is the
// user's own.
class ApplicationTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs the slots in the order declared here, and they share one running application.
    // The termination test stands last because it ends that process, and
    // overlongAddressIsRefused() counts on a show request already logged by this test.
    void laterLaunchesReachTheRunningApplication();
    void overlongAddressIsRefused();
    void desktopOpenersHandTheCallbackOver_data();
    void desktopOpenersHandTheCallbackOver();
    void terminationEndsItAndItsFilesArePrivate();
    void cleanupTestCase();

private:
    QProcessEnvironment environment() const;
    struct Launch
    {
        // Stays -1 when a launch could not finish or crashed. The tests expect 0 or 1, so such a
        // launch fails their comparison.
        int exitCode = -1;
        QByteArray errors;
    };
    Launch launch(const QStringList &arguments);
    bool startFirst();
    // The running application's error stream so far.
    QByteArray firstOutput();

    QTemporaryDir m_home;
    QProcess m_first;
    // Grows over the whole run and is not cleared between tests, so a test that expects a new
    // message compares counts from before and after.
    QByteArray m_output;
    mode_t m_umask = 0;
};

using namespace tarvex;

namespace {

// Whether the display shows something other than one flat colour.
bool showsAnything(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    // Looking at every seventh pixel in both directions reads about one in 49, which keeps
    // repeated polling of a full screen cheap. A main window is far larger than the gaps.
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
    // Starts from the system's environment so that the display and the program search path stay
    // available. The first application, later launches, the registration script and the openers
    // all get these same folders, so they meet at one socket and one menu entry.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/.config");
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + "/.local/share");
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + "/.cache");
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + "/run");
    // Turns on the info messages of this logging category. The tests follow what reaches the
    // running application through its error stream.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("tarvex.instance.info=true"));
    return environment;
}

void ApplicationTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(QDir(m_home.path()).mkdir(QStringLiteral("run")));
    // A runtime folder must be open to its owner alone. The mode is set explicitly, whatever umask
    // the test was started with, and the termination test later expects exactly 0700 here.
    QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The launches inherit it.
    m_umask = ::umask(022);
}

void ApplicationTest::cleanupTestCase()
{
    // Reached with a live process when the termination test did not run or failed early. It is
    // killed and waited for, so it no longer writes into the temporary home when that is removed.
    if (m_first.state() != QProcess::NotRunning) {
        m_first.kill();
        m_first.waitForFinished();
    }
    ::umask(m_umask);
}

ApplicationTest::Launch ApplicationTest::launch(const QStringList &arguments)
{
    QProcess later;
    later.setProcessEnvironment(environment());
    later.start(QStringLiteral(TARVEX_BINARY), arguments);
    // Blocks for up to 60 seconds. On a timeout or a crash the default Launch goes back, with exit
    // code -1 and no error text.
    if (!later.waitForFinished(60000) || later.exitStatus() != QProcess::NormalExit)
        return {};
    return {later.exitCode(), later.readAllStandardError()};
}

bool ApplicationTest::startFirst()
{
    // Each test calls this first, and a process that already runs is reused together with its log.
    if (m_first.state() == QProcess::Running)
        return true;
    m_first.setProcessEnvironment(environment());
    m_first.setProcessChannelMode(QProcess::SeparateChannels);
    m_first.start(QStringLiteral(TARVEX_BINARY));
    if (!m_first.waitForStarted())
        return false;
    // A started process is not yet ready for later launches, so the socket's appearance in the
    // runtime folder is taken as the sign. Waiting this way keeps the test's own events running.
    return QTest::qWaitFor(
        [this] { return QFile::exists(m_home.filePath(QStringLiteral("run/tarvex.socket"))); },
        60000);
}

QByteArray ApplicationTest::firstOutput()
{
    // Reading empties the process's buffer, so each call gets just the new bytes and appends them.
    // Calling it repeatedly from a polling check therefore loses nothing.
    m_output += m_first.readAllStandardError();
    return m_output;
}

void ApplicationTest::laterLaunchesReachTheRunningApplication()
{
    QVERIFY(startFirst());
    QImage display;
    // The assignment inside the condition takes a new picture of the whole screen on each try,
    // until one is not a single flat colour.
    QTRY_VERIFY_WITH_TIMEOUT(
        showsAnything(display = QGuiApplication::primaryScreen()->grabWindow(0).toImage()), 60000);
    // Gives the window time to finish drawing before the picture is saved. No check depends on
    // this pause.
    QTest::qWait(500);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(screenshotDir() +
                                                                 "/application-started.png"));

    QCOMPARE(launch({QStringLiteral("app.tarvex.desktop://auth/callback?request=1&code=2&state=3")})
                 .exitCode,
             0);
    QTRY_VERIFY_WITH_TIMEOUT(firstOutput().contains("handed over an address"), 30000);
    QTest::qWait(500);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
        screenshotDir() + "/application-after-sign-in-callback.png"));
    QCOMPARE(launch({}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(firstOutput().contains("asked for the main window"), 30000);
    QCOMPARE(m_first.state(), QProcess::Running);
}

void ApplicationTest::overlongAddressIsRefused()
{
    QVERIFY(startFirst());
    // Earlier tests have left such messages in the log, so the number before the launch is what
    // the last check compares with.
    const qsizetype handedBefore = firstOutput().count("handed over an address");
    // The letters alone fill the limit, and the 40 characters in front of them take the address 40
    // over it.
    const Launch later = launch({QStringLiteral("app.tarvex.desktop://auth/callback?code=") +
                                 QString(SingleInstance::maximumRequestBytes, u'a')});
    QCOMPARE(later.exitCode, 1);
    QVERIFY2(later.errors.contains("too long"), later.errors.constData());
    // The running application is not blamed for what it was never sent.
    QVERIFY2(!later.errors.contains("did not answer"), later.errors.constData());
    QCOMPARE(launch({}).exitCode, 0);
    // One show request comes from laterLaunchesReachTheRunningApplication() and the second from
    // the launch just above. Waiting for it gives a wrongly delivered address time to show up in
    // the log before the count is compared.
    QTRY_VERIFY_WITH_TIMEOUT(firstOutput().count("asked for the main window") >= 2, 30000);
    QCOMPARE(firstOutput().count("handed over an address"), handedBefore);
}

void ApplicationTest::desktopOpenersHandTheCallbackOver_data()
{
    QTest::addColumn<QStringList>("opener");
    // Empty registers the built program itself. Otherwise the test links to the program from a
    // folder of this name in the test's home and registers the link.
    QTest::addColumn<QString>("folder");
    // xdg-open without a desktop environment takes the menu entry's first word as the program.
    QTest::newRow("xdg-open") << QStringList{QStringLiteral("xdg-open")} << QString();
    QTest::newRow("gio") << QStringList{QStringLiteral("gio"), QStringLiteral("open")} << QString();
    // A program in a folder whose name has a space is quoted in the menu entry.
    QTest::newRow("gio, folder with a space")
        << QStringList{QStringLiteral("gio"), QStringLiteral("open")}
        << QStringLiteral("Tarvex builds");
}

void ApplicationTest::desktopOpenersHandTheCallbackOver()
{
    QFETCH(QStringList, opener);
    QFETCH(QString, folder);
    if (QStandardPaths::findExecutable(opener.first()).isEmpty())
        QSKIP("the opener is not installed (scripts/install-deps installs it)");
    QVERIFY(startFirst());

    QString program = QStringLiteral(TARVEX_BINARY);
    if (!folder.isEmpty()) {
        QVERIFY(QDir(m_home.path()).mkpath(folder));
        program = QDir(m_home.filePath(folder)).filePath(QStringLiteral("tarvex"));
        // QFile::link() fails when the name already exists, so an old link is removed first. The
        // result is ignored because there is usually none.
        QFile::remove(program);
        QVERIFY(QFile::link(QStringLiteral(TARVEX_BINARY), program));
    }
    // Registered as scripts/run registers a build, in this home folder.
    QProcess registering;
    registering.setProcessEnvironment(environment());
    registering.start(qEnvironmentVariable("TARVEX_SOURCE_DIR") + "/scripts/register-desktop",
                      {program});
    QVERIFY(registering.waitForFinished(60000));
    QVERIFY2(registering.exitStatus() == QProcess::NormalExit && registering.exitCode() == 0,
             registering.readAllStandardError().constData());

    const qsizetype handedBefore = firstOutput().count("handed over an address");
    QProcess opening;
    QProcessEnvironment plain = environment();
    // A plain window manager: no desktop environment that xdg-open or GIO could hand over to.
    for (const char *name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
        plain.remove(QString::fromLatin1(name));
    opening.setProcessEnvironment(plain);
    // The first word is the program and the rest its arguments: gio gets "open" and the address,
    // xdg-open the address alone.
    opening.start(opener.first(),
                  opener.mid(1) << QStringLiteral(
                      "app.tarvex.desktop://auth/callback?request=1&code=2&state=3"));
    QVERIFY(opening.waitForFinished(60000));
    QVERIFY2(opening.exitStatus() == QProcess::NormalExit && opening.exitCode() == 0,
             opening.readAllStandardError().constData());
    // An opener's exit code 0 does not show that the address arrived, so the running application's
    // log has to gain one message over the count taken before.
    QTRY_VERIFY_WITH_TIMEOUT(firstOutput().count("handed over an address") == handedBefore + 1,
                             60000);
}

void ApplicationTest::terminationEndsItAndItsFilesArePrivate()
{
    QVERIFY(startFirst());
    ::kill(pid_t(m_first.processId()), SIGTERM);
    QVERIFY(m_first.waitForFinished(60000));
    // Collects what was written up to the exit, so that a failed exit code is reported with the
    // full log.
    firstOutput();
    // A process that the signal itself kills counts as a crash exit, so this holds only if the
    // application caught SIGTERM and left by itself.
    QCOMPARE(m_first.exitStatus(), QProcess::NormalExit);
    QVERIFY2(m_first.exitCode() == 0, m_output.constData());
    // The socket goes with the application that served it.
    QVERIFY(!QFile::exists(m_home.filePath(QStringLiteral("run/tarvex.socket"))));

    // Its records, settings and caches: one folder name, 0700 folders and 0600 files.
    const QStringList own{QStringLiteral(".local/share/tarvex"), QStringLiteral(".cache/tarvex"),
                          QStringLiteral(".config/tarvex"), QStringLiteral("run")};
    // Qt reports the owner's rights a second time as the current user's, so both sets are needed
    // for an exact comparison: 0700 reads as hex 7700 and 0600 as 6600. Any group or other bit
    // makes the values differ.
    const QFile::Permissions folderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    const QFile::Permissions fileMode =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    // Shows that the application really stored something, so the permission checks below do not
    // pass on empty folders.
    QVERIFY(QFileInfo::exists(
        m_home.filePath(QStringLiteral(".local/share/tarvex/ClassroomRecords.store"))));
    // Offending entries are gathered and reported together, instead of stopping at the first one.
    QStringList wrong;
    for (const QString &folder : own) {
        const QString root = m_home.filePath(folder);
        QVERIFY2(QFileInfo(root).isDir(), qPrintable(folder));
        if (QFileInfo(root).permissions() != folderMode)
            wrong << folder;
        QDirIterator entries(root,
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QFileInfo entry(entries.next());
            // Permissions read through a link are those of its target, which may lie outside these
            // folders.
            if (entry.isSymLink())
                continue;
            // Reports the path relative to the home, followed by the mode in hex. A file with mode
            // 0644 would be listed with 6644.
            if (entry.permissions() != (entry.isDir() ? folderMode : fileMode))
                wrong << entry.filePath().mid(m_home.path().size() + 1) + u' ' +
                             QString::number(int(entry.permissions()), 16);
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u", ")));
    for (const QString &other : {QStringLiteral(".local/share/Tarvex"),
                                 QStringLiteral(".cache/Tarvex"), QStringLiteral(".config/Tarvex")})
        QVERIFY2(!QFileInfo::exists(m_home.filePath(other)), qPrintable(other));
}

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
