// ctest-labels: x11 tls
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The browser's end of a sign-in as the desktop plays it: the running application began a
// sign-in against the fake Tarvex service; the browser, sent back to the callback address,
// starts the application program again with it (as the .desktop file's handler does). That
// second launch hands the address over through the single-instance socket and ends; the first
// finishes the sign-in and shows the account on its account screen.
class SignInHandOffTest : public QObject
{
    Q_OBJECT
private slots:
    void secondLaunchFinishesTheSignIn();
    void cleanup();

private:
    // Reads the first process's output until a line starts with `prefix`; the rest of that line.
    std::optional<QString> lineStartingWith(const QString &prefix);

    QProcess m_first;
    QByteArray m_output;
};

std::optional<QString> SignInHandOffTest::lineStartingWith(const QString &prefix)
{
    const QDeadlineTimer deadline(60000);
    for (;;) {
        for (const QByteArray &line : m_output.split('\n')) {
            const QString text = QString::fromUtf8(line);
            if (text.startsWith(prefix))
                return text.mid(prefix.size());
        }
        if (m_first.state() != QProcess::Running || deadline.hasExpired())
            return std::nullopt;
        m_first.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        m_output += m_first.readAllStandardOutput();
    }
}

void SignInHandOffTest::secondLaunchFinishesTheSignIn()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString run = home.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkdir(run));
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_first.start(QStringLiteral(TARVEX_SIGN_IN_PROCESS), {run});
    QVERIFY(m_first.waitForStarted());
    const std::optional<QString> callback = lineStartingWith(QStringLiteral("callback "));
    QVERIFY2(callback, m_output.constData());
    QVERIFY(!m_output.contains("signed in"));

    // The browser opens the callback address with the application program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(TARVEX_BINARY), {*callback});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // The first application finishes the sign-in and shows the account.
    QVERIFY2(lineStartingWith(QStringLiteral("signed in")), m_output.constData());
    const std::optional<QString> shown = lineStartingWith(QStringLiteral("account shown "));
    QVERIFY2(shown, m_output.constData());
    QCOMPARE(*shown, QStringLiteral("Ada"));
    QCOMPARE(m_first.state(), QProcess::Running);
}

void SignInHandOffTest::cleanup()
{
    if (m_first.state() != QProcess::NotRunning) {
        m_first.kill();
        m_first.waitForFinished();
    }
}

QTEST_GUILESS_MAIN(SignInHandOffTest)
#include "tst_sign_in_hand_off.moc"
