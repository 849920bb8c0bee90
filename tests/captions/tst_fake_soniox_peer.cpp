// ctest-labels: tls
#include "CaptionReplies.h"

#include "support/FakeSonioxPeer.h"
#include "support/JobResult.h"
#include "support/TestCertificateAuthority.h"

#include "captions/QtSonioxWebSocket.h"
#include "captions/SonioxFailure.h"
#include "captions/SonioxPairedTokenAdapter.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QTest>

#include <optional>
#include <variant>

using namespace tarvex;
using namespace tarvex::test;

namespace {

using Action = FakeSonioxPeer::Action;
using Script = FakeSonioxPeer::Script;

// What one receive() gave: a message, or the failure it ended with.
using Received = std::variant<SonioxSocketMessage, SonioxFailure>;

// The transport of the application, admitting exactly the peer's endpoint and trusting exactly
// the test authority, driven from the main executor.
struct Client
{
    explicit Client(const FakeSonioxPeer &peer)
        : socket(mainExecutor(), clock, {peer.endpointText()},
                 TestCertificateAuthority::shared().clientConfiguration()),
          url(peer.url())
    { }
    ~Client()
    {
        // Runs before any member is destroyed, so the coroutine, which reaches the socket through
        // this, still finds it alive.
        jobResult(spawn(mainExecutor(), [this]() -> Task<void> { co_await socket.cancel(); }));
    }

    template <class T>
    static T await(const JobHandle<T> &job)
    {
        // Keeps the event loop running for up to 20 s while the job works. Whether it finished is
        // not looked at here: jobResult() gets the job either way.
        static_cast<void>(QTest::qWaitFor([&] { return job.isFinished(); }, 20000));
        return jobResult(job);
    }

    void open()
    {
        await(spawn(mainExecutor(),
                    [this]() -> Task<void> { co_await socket.open(url, authorization); }));
    }
    void send(SonioxSocketMessage message)
    {
        await(spawn(mainExecutor(),
                    [this, message]() -> Task<void> { co_await socket.send(message); }));
    }
    // Hands a SonioxFailure back as a value, so that a test can compare an expected fault in the
    // same way as a message. Other exceptions are not caught here.
    Received receive()
    {
        return await(spawn(mainExecutor(), [this]() -> Task<Received> {
            try {
                co_return Received(co_await socket.receive());
            } catch (const SonioxFailure &failure) {
                co_return Received(failure);
            }
        }));
    }
    // The start message, then `frames` frames of 640 bytes.
    void startAndStream(int frames)
    {
        // Has to go first, because the peer records audio ahead of the start message as a breach.
        // With frames at 0 it is all that is sent.
        send(SonioxSocketMessage::textFrame(QStringLiteral("{\"api_key\":\"k\"}")));
        for (int i = 0; i < frames; ++i)
            send(SonioxSocketMessage::binaryFrame(QByteArray(640, char(i))));
    }

    // Declared before the socket, whose constructor is given it: members are made in order of
    // declaration and destroyed in reverse.
    ManualClock clock;
    // The upgrade request's header: the key of the start message that startAndStream() sends.
    QByteArray authorization = QByteArrayLiteral("Bearer k");
    QtSonioxWebSocket socket;
    QUrl url;
};

Received text(const QByteArray &utf8)
{
    return SonioxSocketMessage::textFrame(QString::fromUtf8(utf8));
}

Received closed(int code)
{
    return SonioxSocketMessage::closed(code);
}

// Gives "accepted" when the adapter takes the reply, otherwise the raw value of the failure. The
// adapter keeps its state between calls, so replies have to be passed in the order of the stream.
QString failureOf(SonioxPairedTokenAdapter &adapter, const QByteArray &reply)
{
    try {
        adapter.consume(reply);
        return QStringLiteral("accepted");
    } catch (const SonioxFailure &failure) {
        return failure.rawValue();
    }
}

} // namespace

class FakeSonioxPeerTest : public QObject
{
    Q_OBJECT
private slots:
    void repliesReadAsTheClientReadsThem_data();
    void repliesReadAsTheClientReadsThem();
    void answersTheAudioItReceives();
    void faults_data();
    void faults();
    void recordsProtocolBreaches();
    void upgradeKeyMatchesTheStartMessage_data();
    void upgradeKeyMatchesTheStartMessage();
    void eachConnectionFollowsItsOwnScript();
};

// The peer's canned replies are what the client's reply reader accepts or refuses as the real
// service's would be.
void FakeSonioxPeerTest::repliesReadAsTheClientReadsThem_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    // The outcome of the last reply in the row, in the words of failureOf().
    QTest::addColumn<QString>("outcome");

    const QJsonObject word = Tok("Hello").at(0, 400).object;
    QTest::newRow("tokens, then the final reply")
        << QList<QByteArray>{FakeSonioxPeer::tokensReply({word}), FakeSonioxPeer::finishedReply()}
        << "accepted";
    QTest::newRow("wrong key") << QList<QByteArray>{FakeSonioxPeer::errorReply(401)}
                               << "authentication";
    QTest::newRow("session time used up")
        << QList<QByteArray>{FakeSonioxPeer::errorReply(413, "max_duration_reached")}
        << "sessionLimit";
    QTest::newRow("oversized") << QList<QByteArray>{FakeSonioxPeer::oversizedReply()}
                               << "messageLimit";
    QTest::newRow("malformed") << QList<QByteArray>{FakeSonioxPeer::malformedReply()}
                               << "malformedResponse";
}

void FakeSonioxPeerTest::repliesReadAsTheClientReadsThem()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, outcome);

    // The time source is fixed, so the reading does not depend on the wall clock. This one adapter
    // reads all the replies of the row in turn.
    SonioxPairedTokenAdapter adapter(captionRequest(), testConnectionID(), [] { return Date{1}; });
    QString last;
    for (const QByteArray &reply : replies)
        last = failureOf(adapter, reply);
    QCOMPARE(last, outcome);
    // Being accepted is not enough: the adapter must also have taken the last reply as the end of
    // the stream.
    if (outcome == "accepted")
        QVERIFY(adapter.validator().finished());
}

void FakeSonioxPeerTest::answersTheAudioItReceives()
{
    FakeSonioxPeer peer;
    const QByteArray first = reply({Tok("Hello").at(0, 400)});
    const QByteArray second = reply({Tok("你好").translated()});
    // Both triggers count from the start of the audio. The second needs 3 × 640 = 1920 bytes,
    // which the third frame completes.
    peer.expect(
        Script().afterFrames(2, {Action::text(first)}).afterBytes(3 * 640, {Action::text(second)}));

    Client client(peer);
    client.open();
    client.startAndStream(1);
    // Waits until the frame has arrived; otherwise the next check could pass just because the peer
    // had not received anything yet.
    QTRY_COMPARE(peer.latest().frames, 1);
    QVERIFY(peer.latest().sentTexts.isEmpty());

    client.send(SonioxSocketMessage::binaryFrame(QByteArray(640, 'x')));
    QCOMPARE(client.receive(), text(first));
    client.send(SonioxSocketMessage::binaryFrame(QByteArray(640, 'y')));
    QCOMPARE(client.receive(), text(second));

    // An empty text frame marks the end of the audio. The script says nothing about it, so the
    // peer gives its default answer, the final reply and then a close with 1000.
    client.send(SonioxSocketMessage::textFrame(QString()));
    QCOMPARE(client.receive(), text(FakeSonioxPeer::finishedReply()));
    QCOMPARE(client.receive(), closed(1000));

    const FakeSonioxPeer::Conversation &conversation = peer.latest();
    QCOMPARE(conversation.startMessage->value("api_key").toString(), QStringLiteral("k"));
    QCOMPARE(conversation.frames, 3);
    QCOMPARE(conversation.audioBytes, 3 * 640);
    QCOMPARE(conversation.lastFrame, QByteArray(640, 'y'));
    QVERIFY(conversation.endOfAudio);
    QVERIFY(conversation.protocolErrors.isEmpty());
    QCOMPARE(conversation.sentTexts,
             QList<QByteArray>({first, second, FakeSonioxPeer::finishedReply()}));
}

// Both types are columns of faults_data(), so QMetaType has to know them.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(QList<Received>)

void FakeSonioxPeerTest::faults_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("endAudio");
    // What receive() is to give, one entry for each call, in order.
    QTest::addColumn<QList<Received>>("received");

    const QByteArray error = FakeSonioxPeer::errorReply(402);
    QTest::newRow("error reply, then close")
        << Script().afterFrames(1, {Action::text(error), Action::close(1000)}) << false
        << QList<Received>{text(error), closed(1000)};
    QTest::newRow("close without a reply")
        << Script().atEndOfAudio({Action::close(1000)}) << true << QList<Received>{closed(1000)};
    QTest::newRow("close with another code")
        << Script().afterFrames(1, {Action::close(1011)}) << false << QList<Received>{closed(1011)};
    // An oversized reply is stopped in the transport, so receive() ends with a failure and the
    // text never gets to the caller.
    QTest::newRow("reply over the limit")
        << Script().afterFrames(1, {Action::text(FakeSonioxPeer::oversizedReply())}) << false
        << QList<Received>{SonioxFailure::messageLimit};
    // The transport does not look into the JSON: a malformed reply arrives as ordinary text, and
    // it is the token adapter that refuses it.
    QTest::newRow("malformed reply")
        << Script().afterFrames(1, {Action::text(FakeSonioxPeer::malformedReply())}) << false
        << QList<Received>{text(FakeSonioxPeer::malformedReply())};
    // A drop shows up as a transport failure, not as a close code, which keeps it apart from a
    // close the peer sends.
    QTest::newRow("dropped connection") << Script().afterFrames(1, {Action::drop()}) << false
                                        << QList<Received>{SonioxFailure::transport};
}

void FakeSonioxPeerTest::faults()
{
    QFETCH(Script, script);
    QFETCH(bool, endAudio);
    QFETCH(QList<Received>, received);

    FakeSonioxPeer peer;
    // Has to be set before the client connects, since a connection that finds no script gets the
    // default behaviour.
    peer.expect(script);
    Client client(peer);
    client.open();
    client.startAndStream(1);
    // Needed for a script that acts at the end of the audio: without the empty text frame its
    // actions would not be set off.
    if (endAudio)
        client.send(SonioxSocketMessage::textFrame(QString()));
    for (const Received &expected : received)
        QCOMPARE(client.receive(), expected);
}

void FakeSonioxPeerTest::recordsProtocolBreaches()
{
    FakeSonioxPeer peer;
    // An empty list of actions takes the place of the default final reply and close, so the end of
    // the audio stays unanswered.
    peer.expect(Script().atEndOfAudio({}));
    Client client(peer);
    client.open();
    // The order makes the breaches: "early" comes before any text, "not json" is then taken as the
    // start message, the empty text ends the audio and "late" follows that end. The empty text
    // itself is no breach.
    client.send(SonioxSocketMessage::binaryFrame("early"));
    client.send(SonioxSocketMessage::textFrame(QStringLiteral("not json")));
    client.send(SonioxSocketMessage::textFrame(QString()));
    client.send(SonioxSocketMessage::binaryFrame("late"));
    QTRY_COMPARE(
        peer.latest().protocolErrors,
        QStringList({"audio before the start message", "the start message is not a JSON object",
                     "audio after the end of the audio"}));
    // The first text frame is taken as the start message, whatever came before it.
    QCOMPARE(peer.latest().startText, std::optional<QString>("not json"));
    // The text is kept as it came, but there is no parsed message, because it is not a JSON
    // object.
    QVERIFY(!peer.latest().startMessage);
    // An end that is never answered: the peer keeps the connection open and silent.
    QVERIFY(peer.latest().sentTexts.isEmpty());
    QVERIFY(!peer.latest().disconnected);
}

void FakeSonioxPeerTest::upgradeKeyMatchesTheStartMessage_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the start message's key") << QByteArray("Bearer k") << true;
    QTest::newRow("another key") << QByteArray("Bearer other") << false;
    QTest::newRow("the key without the scheme") << QByteArray("k") << false;
    QTest::newRow("no header") << QByteArray() << false;
}

// The service wants the key in the upgrade request, the same one the start message carries.
void FakeSonioxPeerTest::upgradeKeyMatchesTheStartMessage()
{
    QFETCH(QByteArray, authorization);
    QFETCH(bool, accepted);
    FakeSonioxPeer peer;
    Client client(peer);
    client.authorization = authorization;
    // A wrong or missing key does not make the peer turn the client away: the connection opens and
    // audio flows in all rows, and the mismatch appears only in the recorded errors.
    client.open();
    client.startAndStream(1);
    QTRY_COMPARE(peer.latest().frames, 1);
    // An empty value in the table stands for a request without the header, which the peer records
    // as nullopt rather than as an empty string.
    QCOMPARE(peer.latest().authorization,
             authorization.isEmpty() ? std::nullopt : std::optional(authorization));
    QCOMPARE(peer.latest().protocolErrors.isEmpty(), accepted);
    if (!accepted)
        QCOMPARE(peer.latest().protocolErrors,
                 QStringList{"the upgrade request does not carry the start message's key"});
}

void FakeSonioxPeerTest::eachConnectionFollowsItsOwnScript()
{
    FakeSonioxPeer peer;
    // One script for two connections: the first uses it up.
    peer.expect(Script().afterStart({Action::close(1011)}));
    {
        // The block destroys the first client, which cancels its socket, before the second one
        // connects.
        Client first(peer);
        first.open();
        // No audio is needed, as the script acts on the start message alone.
        first.startAndStream(0);
        QCOMPARE(first.receive(), closed(1011));
    }
    // No script left: the plain default answers the end of the audio.
    Client second(peer);
    second.open();
    second.startAndStream(2);
    second.send(SonioxSocketMessage::textFrame(QString()));
    QCOMPARE(second.receive(), text(FakeSonioxPeer::finishedReply()));
    QCOMPARE(second.receive(), closed(1000));
    QCOMPARE(peer.connectionCount(), 2);
    // The peer keeps a record for each connection, in the order they were made, and the first can
    // still be read after its client is gone.
    QCOMPARE(peer.conversation(0).frames, 0);
    QCOMPARE(peer.conversation(1).frames, 2);
    QVERIFY(peer.conversation(1).protocolErrors.isEmpty());
}

QTEST_GUILESS_MAIN(FakeSonioxPeerTest)
#include "tst_fake_soniox_peer.moc"
