#include "UpdateFixtures.h"

#include "updates/Installation.h"
#include "updates/UpdateFailure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace tarvex;

Q_DECLARE_METATYPE(tarvex::UpdateFailure::Case)

namespace {

// An installation folder with stand-in builds: versions/<version>/{VERSION,tarvex} and
// `current` pointing at the first.
struct InstallationFolder
{
    QTemporaryDir folder;
    // Initialised from `folder`, so it has to stay declared after it. The directory itself appears
    // only when addBuild makes a version beneath it.
    QString root = folder.filePath(QStringLiteral("Tarvex"));

    void addBuild(const QString &version, bool comesUp = true)
    {
        addBuild(version, standInBuild(version, comesUp));
    }
    // A failed QVERIFY leaves only this function: the test is marked as failed, but its caller
    // carries on with the next line. The same holds for pointAt.
    void addBuild(const QString &version, const QList<ArchiveEntry> &entries)
    {
        const QString top = root + QStringLiteral("/versions/") + version;
        QVERIFY(QDir().mkpath(top));
        for (const ArchiveEntry &entry : entries) {
            QFile file(top + QLatin1Char('/') + entry.path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(entry.contents);
            file.close();
            // 0100 is the owner's execute bit: an entry with mode 0755 gets it, one with 0644 does
            // not. QFile creates files without it, and the helper could not start such a program.
            if (entry.mode & 0100)
                file.setPermissions(file.permissions() | QFile::ExeOwner);
        }
    }
    void pointAt(const QString &version)
    {
        // QFile::link does not replace an existing file, so the old link goes first. The new
        // target is relative to the link's own folder.
        QFile::remove(root + QStringLiteral("/current"));
        QVERIFY(
            QFile::link(QStringLiteral("versions/") + version, root + QStringLiteral("/current")));
    }
    QString current() const
    {
        return Installation(root, QStringLiteral("tarvex")).currentVersion();
    }
    // The versions started so far, in order.
    QStringList launched() const
    {
        // No file means that nothing was started yet, so a test can poll this from before the
        // first launch. Skipping empty parts drops the piece after a final newline: "2.0\n1.0\n"
        // gives {"2.0", "1.0"}.
        QFile file(root + QStringLiteral("/launched"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

} // namespace

class UpdateInstallTest : public QObject
{
    Q_OBJECT
private slots:
    void locatesOnlyAnUpdatableInstallation_data();
    void locatesOnlyAnUpdatableInstallation();
    void switchReplacesTheLinkInOneStep();
    void helperInstallsOrRollsBack_data();
    void helperInstallsOrRollsBack();
    void confirmationReachesTheHelperOnce();
};

// A row is updatable only when the version folder in the program's path, the target of `current`
// and the claimed version all agree. An empty `current` stands for no link.
void UpdateInstallTest::locatesOnlyAnUpdatableInstallation_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("updatable");

    QTest::newRow("the running version") << "versions/1.0/tarvex"
                                         << "versions/1.0"
                                         << "1.0" << true;
    QTest::newRow("deeper in its folder") << "versions/1.0/bin/tarvex"
                                          << "versions/1.0"
                                          << "1.0" << true;
    QTest::newRow("current names another version") << "versions/1.0/tarvex"
                                                   << "versions/2.0"
                                                   << "1.0" << false;
    QTest::newRow("no current link") << "versions/1.0/tarvex"
                                     << ""
                                     << "1.0" << false;
    QTest::newRow("a folder named after another version") << "versions/1.0/tarvex"
                                                          << "versions/1.0"
                                                          << "1.1" << false;
    QTest::newRow("a build tree") << "build/src/tarvex"
                                  << ""
                                  << "1.0" << false;
    QTest::newRow("a system package") << "usr/bin/tarvex"
                                      << ""
                                      << "1.0" << false;
}

void UpdateInstallTest::locatesOnlyAnUpdatableInstallation()
{
    QFETCH(QString, executable);
    QFETCH(QString, current);
    QFETCH(QString, version);
    QFETCH(bool, updatable);
    QTemporaryDir folder;
    const QDir root(folder.path());
    QVERIFY(root.mkpath(QFileInfo(executable).path()));
    // Made in every row so that the link to versions/2.0 resolves: that row is refused for naming
    // another version, not for a dangling link.
    QVERIFY(root.mkpath(QStringLiteral("versions/2.0")));
    QFile program(root.filePath(executable));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.close();
    if (!current.isEmpty())
        QVERIFY(QFile::link(current, root.filePath(QStringLiteral("current"))));

    try {
        const Installation found = Installation::locate(root.filePath(executable), version);
        // Reached only when locate returned, so a row that should be refused fails here. The catch
        // block holds the opposite check.
        QVERIFY(updatable);
        // The root comes back in canonical form, so the expected path is resolved as well; a
        // temporary folder behind a symbolic link would otherwise compare unequal.
        QCOMPARE(found.root(), QFileInfo(folder.path()).canonicalFilePath());
        // Taking the sections from 2 on drops the first two: "versions/1.0/bin/tarvex" leaves
        // "bin/tarvex", the path within the version folder.
        QCOMPARE(found.executable(), executable.section(QLatin1Char('/'), 2));
        QCOMPARE(found.currentVersion(), version);
    } catch (const UpdateFailure &failure) {
        QVERIFY(!updatable);
        QCOMPARE(failure, UpdateFailure(UpdateFailure::notUpdatable));
    }
}

void UpdateInstallTest::switchReplacesTheLinkInOneStep()
{
    InstallationFolder installation;
    installation.addBuild(QStringLiteral("1.0"));
    installation.addBuild(QStringLiteral("2.0"));
    installation.pointAt(QStringLiteral("1.0"));
    const Installation target(installation.root, QStringLiteral("tarvex"));

    target.switchTo(QStringLiteral("2.0"));

    QCOMPARE(installation.current(), QStringLiteral("2.0"));
    QCOMPARE(QFile::symLinkTarget(installation.root + QStringLiteral("/current")),
             installation.root + QStringLiteral("/versions/2.0"));
    // Only the link and the versions are left: the new link was renamed, not copied.
    QCOMPARE(
        QDir(installation.root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
        (QStringList{"current", "versions"}));
    // A version that is missing, or text that would name a path elsewhere, changes nothing.
    QVERIFY_THROWS_EXCEPTION(UpdateFailure, target.switchTo(QStringLiteral("3.0")));
    // Joined to `versions`, this text would lead to an `etc` beside the installation folder.
    QVERIFY_THROWS_EXCEPTION(UpdateFailure, target.switchTo(QStringLiteral("../../etc")));
    QCOMPARE(installation.current(), QStringLiteral("2.0"));
}

void UpdateInstallTest::helperInstallsOrRollsBack_data()
{
    QTest::addColumn<QString>("build");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("launched");

    QTest::newRow("the new build comes up") << "comes up" << 0 << "2.0" << QStringList{"2.0"};
    QTest::newRow("the new build fails and is rolled back")
        << "fails" << 1 << "1.0" << QStringList{"2.0", "1.0"};
    QTest::newRow("the new build hangs and is rolled back at its limit")
        << "hangs" << 1 << "1.0" << QStringList{"2.0", "1.0"};
}

void UpdateInstallTest::helperInstallsOrRollsBack()
{
    QFETCH(QString, build);
    QFETCH(int, exitCode);
    QFETCH(QString, current);
    QFETCH(QStringList, launched);
    InstallationFolder installation;
    installation.addBuild(QStringLiteral("1.0"));
    if (build == QLatin1String("hangs"))
        installation.addBuild(QStringLiteral("2.0"), hangingBuild(QStringLiteral("2.0")));
    else
        installation.addBuild(QStringLiteral("2.0"), build == QLatin1String("comes up"));
    installation.pointAt(QStringLiteral("1.0"));
    // The application the helper waits for: it quits once the helper runs.
    QProcess application;
    application.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(application.waitForStarted());

    // The wait for the new build is shortened to two seconds, so that a hanging build is given
    // up on within the test.
    constexpr int launchLimit = 2;
    QProcess helper;
    helper.start(QStringLiteral(TARVEX_UPDATE_HELPER),
                 {installation.root, QStringLiteral("tarvex"), QStringLiteral("1.0"),
                  QStringLiteral("2.0"), QString::number(application.processId()),
                  QString::number(launchLimit)});
    QVERIFY(helper.waitForStarted());
    // Has to be checked before the kill, because from then on the helper is free to move the link
    // at any moment.
    QCOMPARE(installation.current(), QStringLiteral("1.0"));
    QElapsedTimer sinceQuit;
    application.kill();
    // Also reaps the process. Until its parent collects it, a killed process stays as a zombie
    // whose id still exists, and the helper could take it for a running application.
    QVERIFY(application.waitForFinished());
    sinceQuit.start();
    QVERIFY(helper.waitForFinished(20000));

    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), exitCode);
    QCOMPARE(installation.current(), current);
    // The previous build, started again after a rollback, runs on its own.
    QTRY_COMPARE_WITH_TIMEOUT(installation.launched(), launched, 10000);
    if (build == QLatin1String("hangs")) {
        // Given its limit and no more, and stopped before the previous build came back.
        QVERIFY(sinceQuit.elapsed() >= launchLimit * 1000 - 100);
        // With a limit of 2 the elapsed time has to lie from 1900 up to 10000 ms. The 100 ms of
        // slack are there because the timer starts after waitForFinished, when the helper may
        // already have noticed the end.
        QVERIFY(sinceQuit.elapsed() < launchLimit * 1000 + 8000);
        QFile pidFile(installation.root + QStringLiteral("/hung.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t hung = pid_t(pidFile.readAll().trimmed().toLongLong());
        // Text that is no number converts to 0, for which the check below would find no process
        // and pass.
        QVERIFY(hung > 0);
        // Gone, or a zombie waiting to be reaped: no longer running either way.
        const auto running = [hung] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(hung));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            // The line reads `pid (name) state`, and the name may itself hold parentheses, so the
            // state is looked for two characters after the last one: in "42 (a) b) Z" that is the
            // Z.
            const qsizetype end = line.lastIndexOf(')');
            return end >= 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
        };
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 10000);
    }
}

void UpdateInstallTest::confirmationReachesTheHelperOnce()
{
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    qputenv(Installation::confirmationVariable.toLatin1().constData(), QByteArray::number(ends[1]));

    // The second call must add nothing: a report written twice would make the read below return 6
    // bytes instead of 3.
    Installation::confirmLaunch(QStringLiteral("2.0"));
    Installation::confirmLaunch(QStringLiteral("2.0"));

    QVERIFY(qEnvironmentVariableIsEmpty(Installation::confirmationVariable.toLatin1().constData()));
    char buffer[16] = {};
    QCOMPARE(::read(ends[0], buffer, sizeof buffer), ssize_t(3));
    // The buffer was zeroed, so the 3 bytes are followed by a terminator. If the write end were
    // still open, the next read would block instead of returning 0.
    QCOMPARE(QByteArray(buffer), QByteArray("2.0"));
    // The write end was closed: the helper sees the end of the report.
    QCOMPARE(::read(ends[0], buffer, sizeof buffer), ssize_t(0));
    ::close(ends[0]);
}

QTEST_GUILESS_MAIN(UpdateInstallTest)
#include "tst_update_install.moc"
