#pragma once

#include "captions/SonioxFailure.h"
#include "captions/SonioxSocketMessage.h"
#include "support/async/Latch.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include <deque>
#include <optional>
#include <vector>

class QSslSocket;
class QWebSocket;

namespace tarvex {

// Owns the QWebSocket behind QtSonioxWebSocket and receives its callbacks: it keeps what
// the transport waits for (the opening, the messages received, the write backlog) as latches the
// transport can await. Made, used and destroyed only on the transport's executor thread.
class SonioxSocketDelegate : public QObject
{
    Q_OBJECT
public:
    // Messages larger than `messageLimit` bytes are refused in both directions. Received messages
    // not yet taken may hold up to `receiveLimit` bytes; one more ends the connection with
    // SonioxFailure::slowConsumer.
    SonioxSocketDelegate(const QSslConfiguration &tls, qint64 messageLimit, qint64 receiveLimit);
    ~SonioxSocketDelegate() override;

    // Starts connecting to `url`, with `authorization` as the upgrade request's Authorization
    // header when it is not empty.
    void open(const QUrl &url, const QByteArray &authorization);
    // Resolved once the WebSocket is open; failed with SonioxFailure::transport when the opening
    // ends otherwise (TLS refused, handshake refused or redirected, connection lost).
    Latch<void> opened() const { return m_opened; }
    // Ends an opening still under way with `failure` (its deadline passed).
    void failOpening(SonioxFailure failure);

    // Queues one message for the network. False when the WebSocket is not open or did not take
    // the whole message.
    bool write(const SonioxSocketMessage &message);
    // Bytes written by us and not yet handed to the network: the WebSocket's own buffer and the
    // encrypted bytes the TLS socket still holds.
    qint64 writeBacklog() const;
    // Resolved once the backlog is empty; failed with transport when the connection ends first.
    Latch<void> whenBacklogEmpty();

    // The next message received, or none yet. Once the connection has ended and every message
    // before the end was taken, each call returns the peer's close as a `closed` message, or
    // throws the failure that ended it (messageLimit for an over-long message, else transport).
    // When the messages not yet taken outgrew the receive limit, the connection ends at once
    // with slowConsumer and the messages waiting are dropped.
    std::optional<SonioxSocketMessage> takeReceived();
    // The bytes held by the messages received and not yet taken: their payloads as stored (two
    // bytes per UTF-16 unit of a text) and the message objects themselves.
    qint64 receiveBacklog() const { return m_receivedBytes; }
    // Resolved when something more can be taken; failed with transport at release.
    Latch<void> whenReceived();

    // Closes with 1001 (going away) when open, otherwise drops the connection; fails everything
    // pending; the delegate and its socket then delete themselves once the socket is closed,
    // which is at once unless the close frame is still on its way out. Call it from the
    // executor's own work, never from one of the socket's signals.
    void release();

private:
    void onDisconnected();
    void onReceived(SonioxSocketMessage message);
    void failSlowConsumer();
    void onWritten();
    void failWriters();
    void wakeReceivers();

    QWebSocket *m_socket;
    QPointer<QSslSocket> m_tls;
    const qint64 m_receiveLimit;
    Latch<void> m_opened;
    bool m_released = false;
    // The close code of a closing handshake, taken when it began.
    std::optional<int> m_closeCode;
    std::deque<SonioxSocketMessage> m_received;
    qint64 m_receivedBytes = 0;
    // How the connection ended: the peer's close, or the failure.
    std::optional<SonioxSocketMessage> m_endMessage;
    std::optional<SonioxFailure> m_endFailure;
    std::vector<Latch<void>> m_receivers;
    std::vector<Latch<void>> m_writers;
};

} // namespace tarvex
