#pragma once

#include "support/TlsWebSocketServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace tarvex {

// A stand-in for the real-time speech service on 127.0.0.1, over TLS. It speaks the service's
// protocol: the upgrade request carries the key as "Authorization: Bearer <key>", the same key as
// the start message's "api_key"; the client's first message is the start message (a JSON text
// frame), then come binary
// frames of PCM audio and an empty text frame for the end of the audio. The peer answers with
// the JSON replies its script names for the audio received so far; at the end of the audio, unless
// the script says otherwise, it sends a final reply with "finished" true and closes with 1000.
//
// Each connection follows the next script handed to expect(), or the plain default script when
// none is left. What every connection received is summed up in its Conversation for the test to
// inspect. Everything runs on the thread that made the peer (the test's main thread), so a test
// lets the event loop run while the client under test talks to it.
class FakeSonioxPeer : public QObject
{
    Q_OBJECT
public:
    // One thing the peer does to the client.
    class Action
    {
    public:
        enum class Kind { text, binary, close, drop, stopReading };

        // A text frame (a reply, or any text, well-formed or not).
        static Action text(QByteArray utf8) { return Action(Kind::text, std::move(utf8), 0); }
        static Action binary(QByteArray bytes) { return Action(Kind::binary, std::move(bytes), 0); }
        // A closing handshake with `code`.
        static Action close(int code = 1000) { return Action(Kind::close, {}, code); }
        // The connection dropped without a closing handshake.
        static Action drop() { return Action(Kind::drop, {}, 0); }
        // The peer stops reading: the client's sends back up once the kernel buffers are full.
        static Action stopReading() { return Action(Kind::stopReading, {}, 0); }

        Kind kind() const { return m_kind; }
        QByteArray payload() const { return m_payload; }
        int closeCode() const { return m_closeCode; }

    private:
        Action(Kind kind, QByteArray payload, int closeCode)
            : m_kind(kind), m_payload(std::move(payload)), m_closeCode(closeCode)
        { }

        Kind m_kind;
        QByteArray m_payload;
        int m_closeCode;
    };

    // What the peer does, and when, on one connection. Steps run once each, in the order given,
    // as soon as their moment has come.
    class Script
    {
    public:
        // Right after the start message.
        Script &afterStart(QList<Action> actions);
        // Once at least `frames` audio frames have arrived.
        Script &afterFrames(qint64 frames, QList<Action> actions);
        // Once at least `bytes` bytes of audio have arrived.
        Script &afterBytes(qint64 bytes, QList<Action> actions);
        // What the peer does when the end of the audio arrives, in place of the default (the
        // final reply, then a close with 1000). An empty list: the end is never answered.
        Script &atEndOfAudio(QList<Action> actions);

    private:
        friend class FakeSonioxPeer;
        enum class Moment { start, frames, bytes };
        struct Step
        {
            Moment moment;
            qint64 count = 0;
            QList<Action> actions;
        };

        std::vector<Step> m_steps;
        std::optional<QList<Action>> m_end;
    };

    // What one client connection sent, and what became of it.
    struct Conversation
    {
        // The Authorization header of the upgrade request; none when it had none.
        std::optional<QByteArray> authorization;
        // The first message, when it was a text frame.
        std::optional<QString> startText;
        // The start message read as a JSON object; none when it was not one.
        std::optional<QJsonObject> startMessage;
        qint64 frames = 0;
        // Bytes of audio received, and the latest frame. The audio itself is not kept: a lesson
        // of an hour sends over a hundred megabytes of it.
        qint64 audioBytes = 0;
        QByteArray lastFrame;
        bool endOfAudio = false;
        // Every way in which the client broke the protocol, in words, in order.
        QStringList protocolErrors;
        // The texts the peer sent, in order.
        QList<QByteArray> sentTexts;
        // The code of the client's closing handshake, when the client closed first.
        std::optional<int> clientCloseCode;
        bool disconnected = false;
    };

    explicit FakeSonioxPeer(QObject *parent = nullptr);
    ~FakeSonioxPeer() override;

    // The endpoint: wss://127.0.0.1:<port>/transcribe-websocket.
    QUrl url() const { return m_server.url(); }
    QString endpointText() const { return url().toString(); }
    // The TLS server underneath, for the answer to upgrade requests.
    TlsWebSocketServer &server() { return m_server; }

    // The script of the next connection that has none yet.
    void expect(Script script);

    // Connections accepted so far, oldest first.
    qsizetype connectionCount() const { return m_conversations.size(); }
    const Conversation &conversation(qsizetype index) const;
    const Conversation &latest() const { return conversation(m_conversations.size() - 1); }

    // Replies in the shape the service sends them.
    // A reply of tokens, each a JSON object with at least "text" and "is_final".
    static QByteArray tokensReply(const QList<QJsonObject> &tokens, bool finished = false);
    // The final reply: no tokens, "finished" true.
    static QByteArray finishedReply();
    static QByteArray errorReply(qint64 code, const QString &type = {});
    // A well-formed reply larger than any the client accepts (65536 bytes).
    static QByteArray oversizedReply();
    // Text that is not JSON at all.
    static QByteArray malformedReply();

signals:
    void conversationChanged();

private:
    struct Connection;

    void adopt(QWebSocket *peer);
    void receiveText(Connection &connection, const QString &text);
    void receiveAudio(Connection &connection, const QByteArray &bytes);
    void runDueSteps(Connection &connection);
    void perform(Connection &connection, const QList<Action> &actions);

    TlsWebSocketServer m_server;
    std::deque<Script> m_scripts;
    std::vector<std::unique_ptr<Connection>> m_conversations;
};

} // namespace tarvex
