#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <optional>

namespace tarvex {

// A real TLS WebSocket server on 127.0.0.1, with a certificate from TestCertificateAuthority, to
// stand as the peer of a client under test. It answers every upgrade request as told: accept it,
// answer with a redirect, or hold it unanswered. It records what the accepted peers received and
// how they were closed, and can stop reading from a peer so that the client's sends back up.
// Binary messages are counted, and only the latest few are kept, so that an hour of audio frames
// costs no more than a second of them.
// Everything runs on the thread that made it (the test's main thread).
class TlsWebSocketServer : public QObject
{
    Q_OBJECT
public:
    enum class Answer { upgrade, redirect, hold };

    explicit TlsWebSocketServer(QObject *parent = nullptr);
    ~TlsWebSocketServer() override;

    // wss://127.0.0.1:<port><path>
    QUrl url(const QString &path = QStringLiteral("/transcribe-websocket")) const;

    // How the next upgrade requests are answered; `redirectStatus` (301, 302, 307, 308) with a
    // Location on this same server.
    void setAnswer(Answer answer, int redirectStatus = 301);

    // Upgrade requests received, whatever the answer.
    int requestCount() const { return m_requestCount; }
    // Connections that ended before or without an upgrade (held, redirected, refused).
    int droppedRequestCount() const { return m_droppedRequestCount; }

    // The peer of the latest accepted connection, or null. It stays owned by the server.
    QWebSocket *peer() const { return m_peer; }
    QStringList receivedTexts() const { return m_texts; }
    // The latest binary messages of the latest peer, oldest first: at most keptBinaries() of them.
    QList<QByteArray> receivedBinaries() const { return m_binaries; }
    // Every binary message of the latest peer, kept or not.
    qint64 receivedBinaryCount() const { return m_binaryCount; }
    int keptBinaries() const { return m_keptBinaries; }
    // How many of the latest binary messages to keep from now on (8 unless told).
    void setKeptBinaries(int count);
    // The code of the latest peer's closing handshake once one began: the client's code when the
    // client closed first. None while open, and for a connection that dropped without one.
    std::optional<int> closeCode() const { return m_closeCode; }
    // The latest peer's connection has ended (with or without a close frame).
    bool peerDisconnected() const { return m_peerDisconnected; }

    // Stop and resume reading from the latest peer: while stopped, its kernel buffers fill and the
    // client's writes back up.
    void stopReading();
    void resumeReading();

signals:
    void peerConnected(QWebSocket *peer);

private:
    void accept();
    void answerRaw(QSslSocket *socket);
    void adopt(QWebSocket *peer);

    QSslServer m_listener;
    QWebSocketServer m_upgrader;
    Answer m_answer = Answer::upgrade;
    int m_redirectStatus = 301;
    int m_requestCount = 0;
    int m_droppedRequestCount = 0;
    QHash<quint16, QPointer<QSslSocket>> m_sockets;
    QHash<QSslSocket *, QByteArray> m_pendingRequests;
    QPointer<QWebSocket> m_peer;
    QPointer<QSslSocket> m_peerSocket;
    QStringList m_texts;
    QList<QByteArray> m_binaries;
    qint64 m_binaryCount = 0;
    int m_keptBinaries = 8;
    std::optional<int> m_closeCode;
    bool m_peerDisconnected = false;
};

} // namespace tarvex
