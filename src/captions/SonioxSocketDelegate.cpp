#include "captions/SonioxSocketDelegate.h"

#include <QSslSocket>
#include <QWebSocket>

#include <exception>

namespace tarvex {

namespace {

std::exception_ptr failure(SonioxFailure value)
{
    return std::make_exception_ptr(value);
}

// What a message waiting to be taken holds in memory. Counting the message itself keeps a flood
// of empty messages bounded as well.
qint64 heldBytes(const SonioxSocketMessage &message)
{
    return qint64(sizeof(SonioxSocketMessage)) + message.text().size() * qint64(sizeof(QChar)) +
           message.bytes().size();
}

// The longest header of a WebSocket frame: 2 bytes, 8 of extended length and 4 of mask.
constexpr qint64 frameHeaderLimit = 14;

} // namespace

SonioxSocketDelegate::SonioxSocketDelegate(const QSslConfiguration &tls, qint64 messageLimit,
                                           qint64 receiveLimit)
    : m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this)),
      m_receiveLimit(receiveLimit)
{
    // A QWebSocket keeps no cookies, no cache and no credentials, and never answers an
    // authentication challenge: every connection starts from nothing. TLS errors are never
    // ignored (nothing here calls ignoreSslErrors), so an unverified peer fails the opening.
    // A redirect answer to the upgrade is refused by QWebSocket as an unexpected status.
    m_socket->setSslConfiguration(tls);
    // Qt refuses a larger frame or message by closing with 1009 before buffering it.
    m_socket->setMaxAllowedIncomingFrameSize(quint64(messageLimit));
    m_socket->setMaxAllowedIncomingMessageSize(quint64(messageLimit));
    // Without a bound the socket reads whatever the peer sends as fast as it comes. Qt reads a
    // frame's header and then waits until its whole payload is in this buffer, so it holds
    // exactly one frame of the largest size accepted; a peer sending faster than that is held
    // back by TCP.
    m_socket->setReadBufferSize(messageLimit + frameHeaderLimit);

    connect(m_socket, &QWebSocket::connected, this, [this] { m_opened.resolve(); });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this] { m_opened.fail(failure(SonioxFailure::transport)); });
    // Qt announces the start of a closing handshake, and only then: a dropped connection never
    // passes here, although closeCode() reads 1000 for it as well.
    connect(m_socket, &QWebSocket::aboutToClose, this, [this] {
        if (!m_closeCode)
            m_closeCode = int(m_socket->closeCode());
    });
    connect(m_socket, &QWebSocket::disconnected, this, &SonioxSocketDelegate::onDisconnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString &text) { onReceived(SonioxSocketMessage::textFrame(text)); });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        onReceived(SonioxSocketMessage::binaryFrame(bytes));
    });
    connect(m_socket, &QWebSocket::bytesWritten, this, &SonioxSocketDelegate::onWritten);
}

SonioxSocketDelegate::~SonioxSocketDelegate()
{
    // Whoever still waits learns that the connection is gone.
    m_released = true;
    m_opened.fail(failure(SonioxFailure::transport));
    failWriters();
    wakeReceivers();
}

void SonioxSocketDelegate::open(const QUrl &url, const QByteArray &authorization)
{
    QNetworkRequest request(url);
    if (!authorization.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    m_socket->open(request);
    // QWebSocket makes its TLS socket as its own child while opening. The encrypted bytes that
    // socket holds are the part of the backlog that QWebSocket::bytesToWrite() does not count.
    m_tls = m_socket->findChild<QSslSocket *>();
    if (m_tls) {
        connect(m_tls, &QSslSocket::encryptedBytesWritten, this, &SonioxSocketDelegate::onWritten);
    }
}

void SonioxSocketDelegate::failOpening(SonioxFailure value)
{
    m_opened.fail(failure(value));
}

bool SonioxSocketDelegate::write(const SonioxSocketMessage &message)
{
    if (m_released || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    switch (message.kind()) {
    case SonioxSocketMessage::Kind::textFrame: {
        const QByteArray utf8 = message.text().toUtf8();
        return m_socket->sendTextMessage(message.text()) == utf8.size();
    }
    case SonioxSocketMessage::Kind::binaryFrame:
        return m_socket->sendBinaryMessage(message.bytes()) == message.bytes().size();
    case SonioxSocketMessage::Kind::closed:
        break;
    }
    return false;
}

qint64 SonioxSocketDelegate::writeBacklog() const
{
    return m_socket->bytesToWrite() + (m_tls ? m_tls->encryptedBytesToWrite() : 0);
}

Latch<void> SonioxSocketDelegate::whenBacklogEmpty()
{
    Latch<void> latch;
    if (m_released || m_socket->state() != QAbstractSocket::ConnectedState)
        latch.fail(failure(SonioxFailure::transport));
    else if (writeBacklog() == 0)
        latch.resolve();
    else
        m_writers.push_back(latch);
    return latch;
}

std::optional<SonioxSocketMessage> SonioxSocketDelegate::takeReceived()
{
    if (!m_received.empty()) {
        SonioxSocketMessage message = std::move(m_received.front());
        m_received.pop_front();
        m_receivedBytes -= heldBytes(message);
        return message;
    }
    if (m_endFailure)
        throw *m_endFailure;
    return m_endMessage;
}

Latch<void> SonioxSocketDelegate::whenReceived()
{
    Latch<void> latch;
    if (m_released)
        latch.fail(failure(SonioxFailure::transport));
    else if (!m_received.empty() || m_endFailure || m_endMessage)
        latch.resolve();
    else
        m_receivers.push_back(latch);
    return latch;
}

void SonioxSocketDelegate::release()
{
    if (m_released)
        return;
    m_released = true;
    m_opened.fail(failure(SonioxFailure::transport));
    failWriters();
    wakeReceivers();
    disconnect(m_socket, nullptr, this, nullptr);
    if (m_tls)
        disconnect(m_tls, nullptr, this, nullptr);

    // A close frame can only reach a peer that reads: with a backlog, or before the WebSocket is
    // open, the connection is simply dropped, so that nothing lingers waiting for the network.
    // (Before the upgrade's answer has been read, a close frame would not arrive anyway: closing
    // a socket with unread data resets the connection.)
    if (m_socket->state() == QAbstractSocket::ConnectedState && writeBacklog() == 0) {
        connect(m_socket, &QWebSocket::disconnected, this, &QObject::deleteLater);
        m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            return;
    } else {
        m_socket->abort();
    }
    // Called from the transport's own work, never from inside the socket's signals, so the
    // socket can go at once.
    delete this;
}

void SonioxSocketDelegate::onDisconnected()
{
    m_opened.fail(failure(SonioxFailure::transport));
    // A connection that we ended ourselves (the receive limit) keeps the reason we gave.
    if (!m_endFailure) {
        if (!m_closeCode)
            m_endFailure = SonioxFailure::transport;
        else if (*m_closeCode == QWebSocketProtocol::CloseCodeTooMuchData)
            // Qt closes with 1009 when it refuses an incoming frame or message over the limit; a
            // peer that closes with 1009 says a message was too big for it. Either way the limit
            // ended it.
            m_endFailure = SonioxFailure::messageLimit;
        else
            m_endMessage = SonioxSocketMessage::closed(*m_closeCode);
    }
    failWriters();
    wakeReceivers();
}

void SonioxSocketDelegate::onReceived(SonioxSocketMessage message)
{
    // After the overflow, what Qt had already read is dropped until the abort takes effect.
    if (m_endFailure)
        return;
    const qint64 bytes = heldBytes(message);
    if (m_receivedBytes + bytes > m_receiveLimit) {
        failSlowConsumer();
        return;
    }
    m_receivedBytes += bytes;
    m_received.push_back(std::move(message));
    wakeReceivers();
}

// The replies are not taken as fast as they come: rather than hold more, the connection ends.
// The replies waiting go with it, so that the memory is free at once and the next take reports
// the failure instead of replies that no longer lead anywhere.
void SonioxSocketDelegate::failSlowConsumer()
{
    m_endFailure = SonioxFailure::slowConsumer;
    m_received.clear();
    m_receivedBytes = 0;
    wakeReceivers();
    // This runs inside one of the socket's signals, while Qt is still reading its buffer, so the
    // socket is aborted once that has returned. Once released, the delegate is gone and the
    // call with it.
    QMetaObject::invokeMethod(
        this, [this] { m_socket->abort(); }, Qt::QueuedConnection);
}

void SonioxSocketDelegate::onWritten()
{
    if (writeBacklog() != 0)
        return;
    for (const Latch<void> &latch : std::exchange(m_writers, {}))
        latch.resolve();
}

void SonioxSocketDelegate::failWriters()
{
    for (const Latch<void> &latch : std::exchange(m_writers, {}))
        latch.fail(failure(SonioxFailure::transport));
}

void SonioxSocketDelegate::wakeReceivers()
{
    for (const Latch<void> &latch : std::exchange(m_receivers, {})) {
        if (m_released)
            latch.fail(failure(SonioxFailure::transport));
        else
            latch.resolve();
    }
}

} // namespace tarvex
