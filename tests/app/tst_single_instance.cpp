/*
 * Checks the hand-over of a request between launches, with one side in this process and the other
 * in a peer program or a bare local socket. Each socket test claims a role in a fresh temporary
 * folder, attaches a signal spy, and only then lets a request travel, so that no signal is missed.
 * Where this process is an end of the socket it waits through QTest, which keeps the event loop
 * running. The decode tests use neither folder nor socket and check the request line by itself.
 */
#include "app/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace tarvex;

using Request = SingleInstance::Request;
Q_DECLARE_METATYPE(std::optional<Request>)

// One application per user: a later launch, a separate process, hands its request to the
// running one and ends; a crashed first process leaves nothing that blocks the next launch.
class SingleInstanceTest : public QObject
{
    Q_OBJECT
private slots:
    void laterLaunchHandsOverAndExits_data();
    void laterLaunchHandsOverAndExits();
    void overlongAddressIsNotSent();
    void crashedFirstProcessIsReplaced();
    void secondClaimInTheSameFolderIsSecondary();
    void decode_data();
    void decode();
    void endlessLineIsCutOff();
};

namespace {

struct Launch
{
    // Stays -1 when the peer could not be started, and is set to -1 when it crashed, so neither
    // passes for an exit status of 0 or 1.
    int exitCode = -1;
    QString output;
};

// Runs a later launch to its end, while this process keeps serving its own event loop.
Launch launchPeer(const QString &directory, const QStringList &extra)
{
    QProcess peer;
    peer.start(QStringLiteral(TARVEX_INSTANCE_PEER), QStringList{directory} + extra);
    if (!peer.waitForStarted())
        return {};
    // Not waitForFinished: this process must answer the peer meanwhile.
    QDeadlineTimer deadline(30000);
    while (peer.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    return {peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -1,
            QString::fromUtf8(peer.readAllStandardOutput()).trimmed()};
}

} // namespace

void SingleInstanceTest::laterLaunchHandsOverAndExits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Request>("expected");
    QTest::newRow("sign-in callback")
        << QStringList{"tarvex://auth/callback?code=abc&state=x%20y"}
        << Request(QUrl("tarvex://auth/callback?code=abc&state=x%20y"));
    QTest::newRow("plain launch shows the window") << QStringList{} << Request();
    // The longest address that still fits the request line arrives whole.
    const QString prefix = QStringLiteral("tarvex://auth/callback?code=");
    // The request line is the word open and a space (5 bytes), the address, and a line end (1
    // byte). With the 28-byte prefix, the filler brings the address to maximumRequestBytes - 6 and
    // the line to exactly the limit.
    const QString longest =
        prefix + QString(SingleInstance::maximumRequestBytes - 6 - prefix.size(), u'a');
    QTest::newRow("longest address") << QStringList{longest} << Request(QUrl(longest));
}

void SingleInstanceTest::overlongAddressIsNotSent()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    QSignalSpy requests(&first, &SingleInstance::requested);
    // The filler alone is as long as the limit, so the address is 28 bytes over it before the word
    // and line end are added.
    const QString address = QStringLiteral("tarvex://auth/callback?code=") +
                            QString(SingleInstance::maximumRequestBytes, u'a');
    QVERIFY(!SingleInstance::fits(Request(QUrl(address))));

    const Launch later = launchPeer(dir.path(), {address});
    QCOMPARE(later.output, QStringLiteral("lost"));
    QCOMPARE(later.exitCode, 1);
    // Nor does a half of it reach the running application.
    QTest::qWait(100);
    // A retrying compare would pass at once on zero, so the fixed wait above gives a late request
    // time to show up.
    QCOMPARE(requests.size(), 0);
}

void SingleInstanceTest::laterLaunchHandsOverAndExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(Request, expected);
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    QSignalSpy requests(&first, &SingleInstance::requested);

    const Launch later = launchPeer(dir.path(), arguments);
    QCOMPARE(later.output, QStringLiteral("delivered"));
    QCOMPARE(later.exitCode, 0);
    QTRY_COMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).value<Request>(), expected);
}

void SingleInstanceTest::crashedFirstProcessIsReplaced()
{
    QTemporaryDir dir;
    QProcess crashed;
    crashed.start(QStringLiteral(TARVEX_INSTANCE_PEER), {dir.path()});
    QVERIFY(crashed.waitForStarted());
    // The printed role shows that the claim was made; killed any earlier, the peer might leave no
    // socket or lock to take over.
    QVERIFY(crashed.waitForReadyRead(30000));
    QCOMPARE(crashed.readLine().trimmed(), QByteArray("primary"));
    ::kill(pid_t(crashed.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the peer cleans up nothing. The wait also reaps it; until then
    // its process ID would still exist.
    QVERIFY(crashed.waitForFinished(30000));

    SingleInstance next(dir.path());
    // What the crash left behind: a socket nobody listens on, and the dead process's lock.
    QVERIFY(QFile::exists(next.socketPath()));
    QVERIFY(QFile::exists(next.lockPath()));
    QCOMPARE(next.claim(), SingleInstance::Role::primary);
    QSignalSpy requests(&next, &SingleInstance::requested);

    // The role alone would not show that the socket works again, so a further launch has to get
    // through.
    const Launch later = launchPeer(dir.path(), {QStringLiteral("tarvex://auth/callback?code=1")});
    QCOMPARE(later.exitCode, 0);
    QTRY_COMPARE(requests.size(), 1);
}

// The sides are swapped here: the peer is the primary and this process the later launch, which
// exercises forward() and its delivered signal directly.
void SingleInstanceTest::secondClaimInTheSameFolderIsSecondary()
{
    QTemporaryDir dir;
    QProcess first;
    first.start(QStringLiteral(TARVEX_INSTANCE_PEER), {dir.path()});
    QVERIFY(first.waitForStarted());
    QVERIFY(first.waitForReadyRead(30000));
    QCOMPARE(first.readLine().trimmed(), QByteArray("primary"));

    SingleInstance second(dir.path());
    QCOMPARE(second.claim(), SingleInstance::Role::secondary);
    QSignalSpy delivered(&second, &SingleInstance::delivered);
    second.forward(Request(QUrl("tarvex://auth/callback?code=2")));
    QTRY_COMPARE(delivered.size(), 1);
    QCOMPARE(delivered.at(0).at(0).toBool(), true);
    QTRY_VERIFY(first.canReadLine());
    QCOMPARE(first.readLine().trimmed(), QByteArray("tarvex://auth/callback?code=2"));

    first.kill();
    QVERIFY(first.waitForFinished(30000));
}

void SingleInstanceTest::decode_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::optional<Request>>("expected");
    const std::optional<Request> refused;
    QTest::newRow("show") << QByteArray("show\n") << std::optional<Request>(Request());
    // %26 is an escaped ampersand and has to stay escaped, or the code would end after the a.
    QTest::newRow("address") << QByteArray("open tarvex://auth/callback?code=a%26b\n")
                             << std::optional<Request>(QUrl("tarvex://auth/callback?code=a%26b"));
    // The line end marks a request as whole, so one cut short on the way is not acted on.
    QTest::newRow("no line end") << QByteArray("show") << refused;
    QTest::newRow("unknown word") << QByteArray("quit\n") << refused;
    QTest::newRow("relative address") << QByteArray("open auth/callback\n") << refused;
    QTest::newRow("address with a space") << QByteArray("open tarvex://a b\n") << refused;
    QTest::newRow("too long") << QByteArray("open tarvex://auth/" +
                                            QByteArray(SingleInstance::maximumRequestBytes, 'a') +
                                            "\n")
                              << refused;
}

void SingleInstanceTest::decode()
{
    QFETCH(QByteArray, line);
    QFETCH(std::optional<Request>, expected);
    QCOMPARE(SingleInstance::decode(line), expected);
    // Accepted requests also have to survive encoding and decoding; a refused line has no request
    // to encode.
    if (expected)
        QCOMPARE(SingleInstance::decode(SingleInstance::encode(*expected)), expected);
}

void SingleInstanceTest::endlessLineIsCutOff()
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    QCOMPARE(first.claim(), SingleInstance::Role::primary);
    QSignalSpy requests(&first, &SingleInstance::requested);

    QLocalSocket peer;
    peer.connectToServer(first.socketPath());
    QTRY_COMPARE(peer.state(), QLocalSocket::ConnectedState);
    // Four times the limit and no line end: a reader that waited for the end of the line would
    // keep buffering, so the server has to drop the connection itself.
    peer.write(QByteArray(4 * SingleInstance::maximumRequestBytes, 'x'));
    QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(requests.size(), 0);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
