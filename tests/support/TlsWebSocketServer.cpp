#include "TlsWebSocketServer.h"

#include "TestCertificateAuthority.h"

#include <QSslSocket>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarvex {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    }
    return "Redirect";
}

} // namespace

TlsWebSocketServer::TlsWebSocketServer(QObject *parent)
    : QObject(parent),
      m_upgrader(QStringLiteral("Tarvex test peer"), QWebSocketServer::NonSecureMode)
{
    m_listener.setSslConfiguration(TestCertificateAuthority::shared().serverConfiguration());
    connect(&m_listener, &QSslServer::pendingConnectionAvailable, this,
            &TlsWebSocketServer::accept);
    connect(&m_upgrader, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *peer = m_upgrader.nextPendingConnection())
            adopt(peer);
    });
    if (!m_listener.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "TlsWebSocketServer: cannot listen on 127.0.0.1\n");
        std::abort();
    }
}

TlsWebSocketServer::~TlsWebSocketServer()
{
    // Closing the listener first keeps new connections from arriving while the peers go; they go
    // while the members their handlers use still exist.
    m_listener.close();
    qDeleteAll(findChildren<QWebSocket *>(Qt::FindDirectChildrenOnly));
}

QUrl TlsWebSocketServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("wss://127.0.0.1:%1%2").arg(m_listener.serverPort()).arg(path));
}

void TlsWebSocketServer::setAnswer(Answer answer, int redirectStatus)
{
    m_answer = answer;
    m_redirectStatus = redirectStatus;
}

void TlsWebSocketServer::accept()
{
    while (QTcpSocket *next = m_listener.nextPendingConnection()) {
        auto *socket = static_cast<QSslSocket *>(next);
        ++m_requestCount;
        if (m_answer == Answer::upgrade) {
            m_sockets.insert(socket->peerPort(), socket);
            m_upgrader.handleConnection(socket);
            continue;
        }
        socket->setParent(this);
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            ++m_droppedRequestCount;
            m_pendingRequests.remove(socket);
            socket->deleteLater();
        });
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { answerRaw(socket); });
        answerRaw(socket);
    }
}

// Reads the upgrade request and answers it by hand, the way a server that will not upgrade does.
void TlsWebSocketServer::answerRaw(QSslSocket *socket)
{
    QByteArray &request = m_pendingRequests[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n") || m_answer == Answer::hold)
        return;
    const QByteArray location = url(QStringLiteral("/moved")).toEncoded();
    socket->write("HTTP/1.1 " + QByteArray::number(m_redirectStatus) + ' ' +
                  reasonPhrase(m_redirectStatus) + "\r\nLocation: " + location +
                  "\r\nContent-Length: 0\r\n\r\n");
    socket->disconnectFromHost();
}

void TlsWebSocketServer::adopt(QWebSocket *peer)
{
    peer->setParent(this);
    m_peer = peer;
    m_peerSocket = m_sockets.take(peer->peerPort());
    m_texts.clear();
    m_binaries.clear();
    m_binaryCount = 0;
    m_closeCode.reset();
    m_peerDisconnected = false;
    connect(peer, &QWebSocket::textMessageReceived, this, [this, peer](const QString &text) {
        if (peer == m_peer)
            m_texts.append(text);
    });
    connect(peer, &QWebSocket::binaryMessageReceived, this, [this, peer](const QByteArray &bytes) {
        if (peer != m_peer)
            return;
        ++m_binaryCount;
        if (m_keptBinaries == 0)
            return;
        if (m_binaries.size() >= m_keptBinaries)
            m_binaries.removeFirst();
        // A copy of just the message: the received array reserves far more than a small frame.
        m_binaries.append(QByteArray(bytes.constData(), bytes.size()));
    });
    // Qt raises aboutToClose only on a close frame (received, or sent by the peer itself), never
    // for a dropped connection; the code is then the one that was received.
    connect(peer, &QWebSocket::aboutToClose, this, [this, peer] {
        if (peer == m_peer && !m_closeCode)
            m_closeCode = peer->closeCode();
    });
    connect(peer, &QWebSocket::disconnected, this, [this, peer] {
        if (peer == m_peer)
            m_peerDisconnected = true;
    });
    emit peerConnected(peer);
}

void TlsWebSocketServer::setKeptBinaries(int count)
{
    m_keptBinaries = std::max(0, count);
    while (m_binaries.size() > m_keptBinaries)
        m_binaries.removeFirst();
}

void TlsWebSocketServer::stopReading()
{
    if (!m_peerSocket)
        return;
    // A small read buffer makes the socket stop taking data from the kernel once it holds a few
    // kilobytes; with its signals blocked, the WebSocket above it never drains that buffer.
    m_peerSocket->setReadBufferSize(4096);
    m_peerSocket->blockSignals(true);
}

void TlsWebSocketServer::resumeReading()
{
    if (!m_peerSocket)
        return;
    m_peerSocket->blockSignals(false);
    m_peerSocket->setReadBufferSize(0);
    // What arrived while blocked was announced to no one.
    emit m_peerSocket->readyRead();
}

} // namespace tarvex
