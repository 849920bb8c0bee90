// ctest-labels: tls
#include "support/JobResult.h"
#include "support/TestCertificateAuthority.h"
#include "support/TlsWebSocketServer.h"

#include "captions/QtSonioxWebSocket.h"
#include "captions/SonioxFailure.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/SerialExecutor.h"
#include "support/async/Spawn.h"

#include <QTest>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace tarvex;

namespace {

// Lets the network and the main executor run until `job` has finished; jobs that wait on a real
// peer need the event loop. A job that never finishes fails the test in jobResult().
// The SonioxFailure a job ended with once finished, or none when it succeeded.
template <class T>
std::optional<SonioxFailure> failureOf(const JobHandle<T> &job)
{
    try {
        jobResult(finished(job));
    } catch (const SonioxFailure &failure) {
        return failure;
    }
    return std::nullopt;
}

template <class T>
T valueOf(const JobHandle<T> &job)
{
    return jobResult(finished(job));
}

// A transport on the main executor that admits exactly the test server's endpoint and trusts
// exactly the test authority.
struct Client
{
    explicit Client(
        const TlsWebSocketServer &server,
        QSslConfiguration tls = TestCertificateAuthority::shared().clientConfiguration())
        : socket(mainExecutor(), clock, {server.url().toString()}, std::move(tls))
    { }
    // Released here rather than by the transport's destructor, which only posts the release and
    // so would leave it to an event loop that no longer runs at the end of a test.
    ~Client() { jobResult(cancel()); }

    JobHandle<void> open(QUrl url, QByteArray authorization = {})
    {
        return spawn(mainExecutor(), [this, url, authorization]() -> Task<void> {
            co_await socket.open(url, authorization);
        });
    }
    // Opens at `url` and waits for the outcome.
    std::optional<SonioxFailure> opened(const QUrl &url) { return failureOf(open(url)); }
    JobHandle<void> send(SonioxSocketMessage message)
    {
        return spawn(mainExecutor(),
                     [this, message]() -> Task<void> { co_await socket.send(message); });
    }
    JobHandle<SonioxSocketMessage> receive()
    {
        return spawn(mainExecutor(), [this]() -> Task<SonioxSocketMessage> {
            co_return co_await socket.receive();
        });
    }
    JobHandle<void> cancel()
    {
        return spawn(mainExecutor(), [this]() -> Task<void> { co_await socket.cancel(); });
    }
    qint64 writeBacklog()
    {
        return jobResult(spawn(mainExecutor(), [this]() -> Task<qint64> {
            co_return co_await socket.writeBacklog();
        }));
    }
    qint64 receiveBacklog()
    {
        return jobResult(spawn(mainExecutor(), [this]() -> Task<qint64> {
            co_return co_await socket.receiveBacklog();
        }));
    }

    ManualClock clock;
    QtSonioxWebSocket socket;
};

const std::optional<SonioxFailure> succeeded;

std::optional<SonioxFailure> failed(SonioxFailure failure)
{
    return failure;
}

// Text of exactly `bytes` UTF-8 bytes, mostly three-byte characters.
QString textOfUtf8Size(qsizetype bytes)
{
    return QString(bytes / 3, QChar(0x5b57)) + QString(bytes % 3, QLatin1Char('a'));
}

} // namespace

class QtSonioxWebSocketTest : public QObject
{
    Q_OBJECT
private slots:
    void refusesEndpointsOutsideItsList();
    void upgradeCarriesTheAuthorization_data();
    void upgradeCarriesTheAuthorization();
    void messagesBothWays_data();
    void messagesBothWays();
    void oversizeMessages_data();
    void oversizeMessages();
    void peerCloseIsReported_data();
    void peerCloseIsReported();
    void droppedConnectionIsTransport();
    void redirectIsRefused_data();
    void redirectIsRefused();
    void untrustedServerIsRefused();
    void heldOpeningEnds_data();
    void heldOpeningEnds();
    void cancelClosesWithGoingAway();
    void cancelEndsPendingReceive();
    void stalledPeerHoldsSendsBack();
    void unreadRepliesAreBounded_data();
    void unreadRepliesAreBounded();
    void runsOnItsOwnThread();
};

void QtSonioxWebSocketTest::upgradeCarriesTheAuthorization_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("bearer key") << QByteArray("Bearer sk_test-0123456789ABCDEF");
    QTest::newRow("none") << QByteArray();
}

// The key travels in the upgrade request's header; without one the header is left out.
void QtSonioxWebSocketTest::upgradeCarriesTheAuthorization()
{
    QFETCH(QByteArray, authorization);
    TlsWebSocketServer server;
    Client client(server);
    QCOMPARE(failureOf(client.open(server.url(), authorization)), succeeded);
    QVERIFY(server.peer());
    const QNetworkRequest upgrade = server.peer()->request();
    QCOMPARE(upgrade.hasRawHeader("Authorization"), !authorization.isEmpty());
    QCOMPARE(upgrade.rawHeader("Authorization"), authorization);
}

void QtSonioxWebSocketTest::refusesEndpointsOutsideItsList()
{
    TlsWebSocketServer server;
    Client client(server);
    // Only the exact text is admitted: a trailing slash is another endpoint.
    const QUrl other(server.url().toString() + "/");
    auto refused = client.open(other);
    QCOMPARE(failureOf(refused), failed(SonioxFailure::invalidCredential));

    // The instance is spent even though nothing was contacted.
    auto again = client.open(server.url());
    QCOMPARE(failureOf(again), failed(SonioxFailure::transport));
    QTest::qWait(50);
    QCOMPARE(server.requestCount(), 0);

    // The production list admits nothing local, whatever the TLS configuration says.
    QtSonioxWebSocket production(mainExecutor(), client.clock);
    auto local =
        spawn(mainExecutor(), [&]() -> Task<void> { co_await production.open(server.url(), {}); });
    QCOMPARE(failureOf(local), failed(SonioxFailure::invalidCredential));
}

void QtSonioxWebSocketTest::messagesBothWays_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("short text") << false << QByteArray("{\"tokens\":[]}");
    QTest::newRow("Chinese text") << false << QStringLiteral("你好，世界").toUtf8();
    QTest::newRow("empty text") << false << QByteArray();
    QTest::newRow("text of 65536 bytes") << false << textOfUtf8Size(65536).toUtf8();
    QTest::newRow("short binary") << true << QByteArray("\x00\x01\xff\xfe", 4);
    QTest::newRow("binary of 65536 bytes") << true << QByteArray(65536, '\x5a');
}

void QtSonioxWebSocketTest::messagesBothWays()
{
    QFETCH(bool, binary);
    QFETCH(QByteArray, payload);
    const QString text = QString::fromUtf8(payload);
    const SonioxSocketMessage message =
        binary ? SonioxSocketMessage::binaryFrame(payload) : SonioxSocketMessage::textFrame(text);
    TlsWebSocketServer server;
    Client client(server);
    QCOMPARE(client.opened(server.url()), succeeded);
    QVERIFY(server.peer());

    auto sent = client.send(message);
    QCOMPARE(failureOf(sent), succeeded);
    if (binary) {
        QTRY_COMPARE(server.receivedBinaries(), QList<QByteArray>{payload});
        server.peer()->sendBinaryMessage(payload);
    } else {
        QTRY_COMPARE(server.receivedTexts(), QStringList{text});
        server.peer()->sendTextMessage(text);
    }

    auto received = client.receive();
    QCOMPARE(valueOf(received), message);
}

void QtSonioxWebSocketTest::oversizeMessages_data()
{
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<bool>("binary");

    QTest::newRow("outgoing text") << false << false;
    QTest::newRow("outgoing binary") << false << true;
    QTest::newRow("incoming text") << true << false;
    QTest::newRow("incoming binary") << true << true;
}

// 65537 bytes is one too many in either direction. An outgoing one is refused before anything is
// written, so the connection stays usable; an incoming one ends the connection.
void QtSonioxWebSocketTest::oversizeMessages()
{
    QFETCH(bool, incoming);
    QFETCH(bool, binary);
    const QByteArray bytes(65537, '\x61');
    TlsWebSocketServer server;
    Client client(server);
    QCOMPARE(client.opened(server.url()), succeeded);

    if (incoming) {
        if (binary)
            server.peer()->sendBinaryMessage(bytes);
        else
            server.peer()->sendTextMessage(textOfUtf8Size(65537));
        auto received = client.receive();
        QCOMPARE(failureOf(received), failed(SonioxFailure::messageLimit));
        return;
    }

    auto refused = client.send(binary ? SonioxSocketMessage::binaryFrame(bytes)
                                      : SonioxSocketMessage::textFrame(textOfUtf8Size(65537)));
    QCOMPARE(failureOf(refused), failed(SonioxFailure::messageLimit));
    auto next = client.send(SonioxSocketMessage::textFrame("after"));
    QCOMPARE(failureOf(next), succeeded);
    QTRY_COMPARE(server.receivedTexts(), QStringList{"after"});
    QVERIFY(server.receivedBinaries().isEmpty());
}

void QtSonioxWebSocketTest::peerCloseIsReported_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("normal closure") << 1000;
    QTest::newRow("policy violation") << 1008;
    QTest::newRow("internal error") << 1011;
}

// The peer's close arrives after what it sent before, and stays the answer to every later read.
void QtSonioxWebSocketTest::peerCloseIsReported()
{
    QFETCH(int, code);
    TlsWebSocketServer server;
    Client client(server);
    QCOMPARE(client.opened(server.url()), succeeded);

    server.peer()->sendTextMessage("{\"finished\":true}");
    server.peer()->close(QWebSocketProtocol::CloseCode(code));
    auto first = client.receive();
    QCOMPARE(valueOf(first), SonioxSocketMessage::textFrame("{\"finished\":true}"));
    auto closed = client.receive();
    QCOMPARE(valueOf(closed), SonioxSocketMessage::closed(code));
    auto again = client.receive();
    QCOMPARE(valueOf(again), SonioxSocketMessage::closed(code));

    auto sent = client.send(SonioxSocketMessage::textFrame(""));
    QCOMPARE(failureOf(sent), failed(SonioxFailure::transport));
}

// A connection that drops without a closing handshake has no close code to report.
void QtSonioxWebSocketTest::droppedConnectionIsTransport()
{
    TlsWebSocketServer server;
    Client client(server);
    QCOMPARE(client.opened(server.url()), succeeded);

    auto received = client.receive();
    server.peer()->abort();
    QCOMPARE(failureOf(received), failed(SonioxFailure::transport));
}

void QtSonioxWebSocketTest::redirectIsRefused_data()
{
    QTest::addColumn<int>("status");
    for (int status : {301, 302, 307, 308})
        QTest::addRow("%d", status) << status;
}

void QtSonioxWebSocketTest::redirectIsRefused()
{
    QFETCH(int, status);
    TlsWebSocketServer server;
    server.setAnswer(TlsWebSocketServer::Answer::redirect, status);
    Client client(server);
    QCOMPARE(client.opened(server.url()), failed(SonioxFailure::transport));
    // The redirect's target on the same server was never asked for.
    QTest::qWait(50);
    QCOMPARE(server.requestCount(), 1);
}

// TLS is verified against the configured trust store and its errors are never ignored: the
// system store does not know the test authority.
void QtSonioxWebSocketTest::untrustedServerIsRefused()
{
    TlsWebSocketServer server;
    Client client(server, QSslConfiguration::defaultConfiguration());
    QCOMPARE(client.opened(server.url()), failed(SonioxFailure::transport));
    QVERIFY(!server.peer());
}

void QtSonioxWebSocketTest::heldOpeningEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<std::optional<SonioxFailure>>("expected");

    QTest::newRow("deadline on its clock") << "deadline" << failed(SonioxFailure::transport);
    QTest::newRow("cancelled by its owner") << "owner" << failed(SonioxFailure::transport);
    QTest::newRow("caller cancelled") << "caller" << failed(SonioxFailure::cancelled);
}

// The peer takes the upgrade request and never answers. The opening ends by its 10-second
// deadline, by the owner's cancel or by the caller's own cancellation; its deadline sleep ends
// with it, and the connection, which never became a WebSocket, is dropped once released.
void QtSonioxWebSocketTest::heldOpeningEnds()
{
    QFETCH(QString, how);
    QFETCH(std::optional<SonioxFailure>, expected);
    TlsWebSocketServer server;
    server.setAnswer(TlsWebSocketServer::Answer::hold);
    Client client(server);
    auto opened = client.open(server.url());
    QTRY_COMPARE(server.requestCount(), 1);

    if (how == "deadline") {
        client.clock.advance(9.9);
        QVERIFY(!opened.isFinished());
        client.clock.advance(0.1);
    } else if (how == "owner") {
        jobResult(client.cancel());
    } else {
        opened.cancel();
    }
    QCOMPARE(failureOf(opened), expected);
    QCOMPARE(client.clock.sleeperCount(), 0);
    if (how != "owner") // a failed opening keeps the connection until it is released
        QCOMPARE(server.droppedRequestCount(), 0);
    jobResult(client.cancel());
    QTRY_COMPARE(server.droppedRequestCount(), 1);
}

// Once open, cancel sends "going away" (1001); afterwards nothing works, and the instance
// cannot be opened again.
void QtSonioxWebSocketTest::cancelClosesWithGoingAway()
{
    TlsWebSocketServer server;
    Client client(server);
    QCOMPARE(client.opened(server.url()), succeeded);

    jobResult(client.cancel());
    QTRY_VERIFY(server.peerDisconnected());
    QCOMPARE(server.closeCode(), std::optional<int>(1001));

    QCOMPARE(failureOf(client.send(SonioxSocketMessage::textFrame("late"))),
             failed(SonioxFailure::transport));
    QCOMPARE(failureOf(client.receive()), failed(SonioxFailure::transport));
    QCOMPARE(failureOf(client.open(server.url())), failed(SonioxFailure::transport));
    jobResult(client.cancel());
    QVERIFY(server.receivedTexts().isEmpty());
}

void QtSonioxWebSocketTest::cancelEndsPendingReceive()
{
    TlsWebSocketServer server;
    Client client(server);
    QCOMPARE(failureOf(client.receive()), failed(SonioxFailure::transport));
    QCOMPARE(failureOf(client.send(SonioxSocketMessage::binaryFrame("x"))),
             failed(SonioxFailure::transport));

    QCOMPARE(client.opened(server.url()), succeeded);
    auto received = client.receive();
    drainMainExecutor();
    QVERIFY(!received.isFinished());

    jobResult(client.cancel());
    QCOMPARE(failureOf(received), failed(SonioxFailure::transport));
}

// A peer that stops reading: the bytes back up behind the network, the backlog shows it, and no
// send returns until the peer reads again.
void QtSonioxWebSocketTest::stalledPeerHoldsSendsBack()
{
    TlsWebSocketServer server;
    Client client(server);
    QCOMPARE(client.opened(server.url()), succeeded);
    server.stopReading();

    // Far more than the kernel buffers of a loopback connection hold.
    constexpr int count = 400;
    std::vector<JobHandle<void>> sends;
    for (int i = 0; i < count; ++i)
        sends.push_back(client.send(SonioxSocketMessage::binaryFrame(QByteArray(65536, char(i)))));
    QTRY_VERIFY_WITH_TIMEOUT(client.writeBacklog() > 4 * 65536, 20000);
    QTest::qWait(100);
    QVERIFY(client.writeBacklog() > 4 * 65536);
    for (const auto &send : sends)
        QVERIFY(!send.isFinished());

    server.resumeReading();
    QTRY_VERIFY_WITH_TIMEOUT(sends.back().isFinished(), 60000);
    for (const auto &send : sends)
        QCOMPARE(failureOf(send), succeeded);
    QCOMPARE(client.writeBacklog(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.receivedBinaryCount(), qint64(count), 60000);
    QCOMPARE(server.receivedBinaries().last(), QByteArray(65536, char(count - 1)));
}

void QtSonioxWebSocketTest::unreadRepliesAreBounded_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<std::optional<SonioxFailure>>("expected");

    // A reply of 65536 ASCII bytes is held as 128 KiB of UTF-16 text.
    QTest::newRow("2.5 MiB waiting") << 20 << succeeded;
    QTest::newRow("10 MiB sent") << 80 << failed(SonioxFailure::slowConsumer);
}

// The peer sends its replies while the client takes none. Up to 4 MiB every reply waits, in
// order, and the peer's close after them; past that the connection ends at once with slowConsumer,
// what waited is dropped, and the queue never holds more than its bound.
void QtSonioxWebSocketTest::unreadRepliesAreBounded()
{
    QFETCH(int, count);
    QFETCH(std::optional<SonioxFailure>, expected);
    TlsWebSocketServer server;
    Client client(server);
    QCOMPARE(client.opened(server.url()), succeeded);

    const auto reply = [](int i) { return QString(65536, QChar(u'a' + i % 26)); };
    for (int i = 0; i < count; ++i)
        server.peer()->sendTextMessage(reply(i));
    qint64 largestBacklog = 0;
    const auto backlog = [&] {
        const qint64 bytes = client.receiveBacklog();
        largestBacklog = std::max(largestBacklog, bytes);
        return bytes;
    };

    if (expected) {
        // The peer never closes: its connection ends only when the client drops it.
        QTRY_VERIFY_WITH_TIMEOUT((backlog(), server.peerDisconnected()), 20000);
        QVERIFY2(largestBacklog <= QtSonioxWebSocket::receiveLimit,
                 qPrintable(QString::number(largestBacklog)));
        QCOMPARE(backlog(), 0);
        QCOMPARE(failureOf(client.receive()), expected);
        QCOMPARE(failureOf(client.receive()), expected);
        QCOMPARE(failureOf(client.send(SonioxSocketMessage::textFrame("late"))),
                 failed(SonioxFailure::transport));
        return;
    }
    server.peer()->close();
    // Every reply has arrived once the queue holds their text, two bytes to a character.
    QTRY_VERIFY_WITH_TIMEOUT(backlog() >= qint64(count) * 2 * 65536, 20000);
    for (int i = 0; i < count; ++i)
        QCOMPARE(valueOf(client.receive()), SonioxSocketMessage::textFrame(reply(i)));
    QCOMPARE(valueOf(client.receive()), SonioxSocketMessage::closed(1000));
    QCOMPARE(backlog(), 0);
}

// In the application the transport lives on a thread of its own while its callers are elsewhere:
// the socket is made, used and closed there.
void QtSonioxWebSocketTest::runsOnItsOwnThread()
{
    TlsWebSocketServer server;
    SerialExecutor executor(QStringLiteral("speech socket"));
    ManualClock clock;
    QtSonioxWebSocket socket(executor, clock, {server.url().toString()},
                             TestCertificateAuthority::shared().clientConfiguration());
    auto opened =
        spawn(mainExecutor(), [&]() -> Task<void> { co_await socket.open(server.url(), {}); });
    QCOMPARE(failureOf(opened), succeeded);

    auto sent = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await socket.send(SonioxSocketMessage::textFrame("ping"));
    });
    QTRY_COMPARE(server.receivedTexts(), QStringList{"ping"});
    QCOMPARE(failureOf(sent), succeeded);

    server.peer()->sendBinaryMessage("pong");
    auto received = spawn(mainExecutor(), [&]() -> Task<SonioxSocketMessage> {
        co_return co_await socket.receive();
    });
    QCOMPARE(valueOf(received), SonioxSocketMessage::binaryFrame("pong"));

    auto cancelled = spawn(mainExecutor(), [&]() -> Task<void> { co_await socket.cancel(); });
    valueOf(cancelled);
    QTRY_VERIFY(server.peerDisconnected());
    QCOMPARE(server.closeCode(), std::optional<int>(1001));
}

QTEST_GUILESS_MAIN(QtSonioxWebSocketTest)
#include "tst_qt_soniox_web_socket.moc"
