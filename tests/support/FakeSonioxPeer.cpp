/*
 * Plays the service's end of a speech WebSocket conversation from prepared scripts and records
 * what each client sends. A new socket goes to adopt, which pairs it with the oldest waiting
 * script, so expect must be called before the client connects. The receive methods update the
 * conversation, note protocol errors without closing the connection, and let runDueSteps perform
 * what has come due. An empty text frame ends the audio and sets off the script's ending. Each of
 * these events emits conversationChanged, which a test can wait on.
 */
#include "support/FakeSonioxPeer.h"

#include "support/StrictJson.h"

#include <QJsonArray>
#include <QNetworkRequest>
#include <QWebSocket>

#include <stdexcept>

namespace tarvex {

// Lives on the heap behind a unique_ptr, so its address holds while the list of conversations
// grows; the signal handlers keep a plain pointer to it.
struct FakeSonioxPeer::Connection
{
    Conversation conversation;
    Script script;
    // Turns null when the server deletes the socket, so it is checked before use.
    QPointer<QWebSocket> socket;
    // The peer has closed or dropped the connection: it sends nothing more.
    bool ended = false;
};

FakeSonioxPeer::Script &FakeSonioxPeer::Script::afterStart(QList<Action> actions)
{
    m_steps.push_back({Moment::start, 0, std::move(actions)});
    return *this;
}

// The count is the connection's running total, not a distance from the previous step: after
// afterFrames(3), afterFrames(5) comes due two frames later.
FakeSonioxPeer::Script &FakeSonioxPeer::Script::afterFrames(qint64 frames, QList<Action> actions)
{
    m_steps.push_back({Moment::frames, frames, std::move(actions)});
    return *this;
}

FakeSonioxPeer::Script &FakeSonioxPeer::Script::afterBytes(qint64 bytes, QList<Action> actions)
{
    m_steps.push_back({Moment::bytes, bytes, std::move(actions)});
    return *this;
}

// Replaces the default ending. An empty list still counts as set: nothing is sent and the
// connection stays open.
FakeSonioxPeer::Script &FakeSonioxPeer::Script::atEndOfAudio(QList<Action> actions)
{
    m_end = std::move(actions);
    return *this;
}

FakeSonioxPeer::FakeSonioxPeer(QObject *parent) : QObject(parent)
{
    // Each conversation sums up its audio; the server need not keep any.
    m_server.setKeptBinaries(0);
    connect(&m_server, &TlsWebSocketServer::peerConnected, this, &FakeSonioxPeer::adopt);
}

FakeSonioxPeer::~FakeSonioxPeer()
{
    // The server deletes the sockets; their signals must not reach a half-destroyed peer.
    for (const auto &connection : m_conversations) {
        if (connection->socket)
            connection->socket->disconnect(this);
    }
}

void FakeSonioxPeer::expect(Script script)
{
    m_scripts.push_back(std::move(script));
}

// Throws for a connection that has not come yet. The reference stays valid as more clients
// connect, since conversations are added but not removed.
const FakeSonioxPeer::Conversation &FakeSonioxPeer::conversation(qsizetype index) const
{
    if (index < 0 || index >= qsizetype(m_conversations.size()))
        throw std::out_of_range("FakeSonioxPeer: no such connection");
    return m_conversations[size_t(index)]->conversation;
}

// The finished key is left out, not sent as false, while more tokens may follow.
QByteArray FakeSonioxPeer::tokensReply(const QList<QJsonObject> &tokens, bool finished)
{
    QJsonArray array;
    for (const QJsonObject &token : tokens)
        array.append(token);
    QJsonObject reply{{QStringLiteral("tokens"), array}};
    if (finished)
        reply.insert(QStringLiteral("finished"), true);
    return StrictJson::write(reply);
}

QByteArray FakeSonioxPeer::finishedReply()
{
    return tokensReply({}, true);
}

QByteArray FakeSonioxPeer::errorReply(qint64 code, const QString &type)
{
    QJsonObject reply{
        {QStringLiteral("error_code"), code},
        {QStringLiteral("error_message"), QStringLiteral("refused by the test peer")}};
    if (!type.isEmpty())
        reply.insert(QStringLiteral("error_type"), type);
    return StrictJson::write(reply);
}

// The letter takes one byte in UTF-8, so the message is over 70000 bytes long while still being
// valid JSON.
QByteArray FakeSonioxPeer::oversizedReply()
{
    const QJsonObject token{{QStringLiteral("text"), QString(70000, QLatin1Char('a'))},
                            {QStringLiteral("is_final"), false}};
    return tokensReply({token});
}

// Neither the array nor the object is closed, so parsing itself fails, before the tokens are
// looked at.
QByteArray FakeSonioxPeer::malformedReply()
{
    return QByteArrayLiteral("{\"tokens\": [ not json");
}

void FakeSonioxPeer::adopt(QWebSocket *peer)
{
    auto connection = std::make_unique<Connection>();
    connection->socket = peer;
    // With no script waiting, the default one stays: no steps, and the usual ending once the audio
    // ends.
    if (!m_scripts.empty()) {
        connection->script = std::move(m_scripts.front());
        m_scripts.pop_front();
    }
    const QNetworkRequest upgrade = peer->request();
    if (upgrade.hasRawHeader("Authorization"))
        connection->conversation.authorization = upgrade.rawHeader("Authorization");
    Connection *raw = connection.get();
    m_conversations.push_back(std::move(connection));
    connect(peer, &QWebSocket::textMessageReceived, this,
            [this, raw](const QString &text) { receiveText(*raw, text); });
    connect(peer, &QWebSocket::binaryMessageReceived, this,
            [this, raw](const QByteArray &bytes) { receiveAudio(*raw, bytes); });
    connect(peer, &QWebSocket::aboutToClose, this, [this, raw, peer] {
        // Raised for a close frame the client sent, and for one the peer sent itself.
        if (!raw->ended && !raw->conversation.clientCloseCode)
            raw->conversation.clientCloseCode = peer->closeCode();
        emit conversationChanged();
    });
    connect(peer, &QWebSocket::disconnected, this, [this, raw] {
        raw->conversation.disconnected = true;
        emit conversationChanged();
    });
    emit conversationChanged();
}

// What a text frame means depends on what came before: the first is the start message whatever it
// holds, and a later empty one ends the audio.
void FakeSonioxPeer::receiveText(Connection &connection, const QString &text)
{
    Conversation &conversation = connection.conversation;
    if (!conversation.startText) {
        conversation.startText = text;
        try {
            // If this throws, startMessage stays unset and the key check below is skipped, so bad
            // JSON gives one error and not two.
            conversation.startMessage = StrictJson::parseObject(text.toUtf8());
        } catch (const StrictJsonError &) {
            conversation.protocolErrors << QStringLiteral("the start message is not a JSON object");
        }
        // The service refuses a key that arrives only in the start message.
        if (conversation.startMessage &&
            conversation.authorization !=
                "Bearer " +
                    conversation.startMessage->value(QStringLiteral("api_key")).toString().toUtf8())
            conversation.protocolErrors
                << QStringLiteral("the upgrade request does not carry the start message's key");
    } else if (conversation.endOfAudio) {
        // A second empty frame lands here too.
        conversation.protocolErrors << QStringLiteral("a text frame after the end of the audio");
    } else if (!text.isEmpty()) {
        conversation.protocolErrors
            << QStringLiteral("a text frame that is not the end of the audio");
    } else {
        conversation.endOfAudio = true;
        runDueSteps(connection);
        // Runs even if steps are still waiting: with afterFrames(10) and only 8 frames received,
        // that step is passed over.
        perform(connection, connection.script.m_end.value_or(
                                QList<Action>{Action::text(finishedReply()), Action::close(1000)}));
        emit conversationChanged();
        return;
    }
    runDueSteps(connection);
    emit conversationChanged();
}

// Misplaced audio is noted as an error but still counted, so frames sent before the start message
// can make a step due as soon as that message arrives.
void FakeSonioxPeer::receiveAudio(Connection &connection, const QByteArray &bytes)
{
    Conversation &conversation = connection.conversation;
    if (!conversation.startText)
        conversation.protocolErrors << QStringLiteral("audio before the start message");
    else if (conversation.endOfAudio)
        conversation.protocolErrors << QStringLiteral("audio after the end of the audio");
    ++conversation.frames;
    conversation.audioBytes += bytes.size();
    // A copy of just the frame: the received array reserves far more than a frame.
    conversation.lastFrame = QByteArray(bytes.constData(), bytes.size());
    runDueSteps(connection);
    emit conversationChanged();
}

// Performs steps strictly in script order, so one that is not due holds back those behind it. With
// afterFrames(5) followed by afterBytes(100), reaching 100 bytes in the first frame does nothing;
// the fifth frame sets off both.
void FakeSonioxPeer::runDueSteps(Connection &connection)
{
    const Conversation &conversation = connection.conversation;
    auto &steps = connection.script.m_steps;
    while (!steps.empty()) {
        const Script::Step &step = steps.front();
        const bool due =
            conversation.startText &&
            (step.moment == Script::Moment::start ||
             (step.moment == Script::Moment::frames && conversation.frames >= step.count) ||
             (step.moment == Script::Moment::bytes && conversation.audioBytes >= step.count));
        if (!due)
            return;
        // Copied first because the erase ends the life of what `step` refers to. The step leaves
        // the queue before it is performed, so a nested call cannot perform it again.
        const QList<Action> actions = step.actions;
        steps.erase(steps.begin());
        perform(connection, actions);
    }
}

void FakeSonioxPeer::perform(Connection &connection, const QList<Action> &actions)
{
    for (const Action &action : actions) {
        // Looked up again for each action, since the one before may have ended the connection:
        // text, close, text sends only the first text.
        QWebSocket *socket = connection.socket;
        if (connection.ended || !socket)
            return;
        switch (action.kind()) {
        case Action::Kind::text:
            connection.conversation.sentTexts << action.payload();
            socket->sendTextMessage(QString::fromUtf8(action.payload()));
            break;
        case Action::Kind::binary:
            socket->sendBinaryMessage(action.payload());
            break;
        case Action::Kind::close:
            // Set before the close, because the aboutToClose handler reads it; otherwise the
            // peer's own code would be recorded as the client's.
            connection.ended = true;
            socket->close(QWebSocketProtocol::CloseCode(action.closeCode()));
            break;
        case Action::Kind::drop:
            connection.ended = true;
            // Cuts the connection without a closing handshake and discards unsent data.
            socket->abort();
            break;
        case Action::Kind::stopReading:
            // Asked of the server, not of this socket, and the connection does not count as ended,
            // so the actions after it still run.
            m_server.stopReading();
            break;
        }
    }
}

} // namespace tarvex
