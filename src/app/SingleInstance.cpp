/*
 * Keeps one application running per user and carries a later launch's request to it. claim()
 * settles the role by the lock file; a primary then listens, and accept() and readRequest() take
 * one line from each connection, answer "ok" and emit requested(). A secondary calls forward(),
 * which sends its line and reports through delivered() whether that answer came. encode() and
 * decode() define the line for both sides.
 */
#include "app/SingleInstance.h"

#include "support/PrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace tarvex {

namespace {

// These words are the protocol between two processes. The newline that ends each message is added
// on writing, and the space in the open prefix parts it from the address.
const QByteArray showLine = QByteArrayLiteral("show");
const QByteArray openPrefix = QByteArrayLiteral("open ");
const QByteArray receivedLine = QByteArrayLiteral("ok");

} // namespace

SingleInstance::SingleInstance(QString directory, QObject *parent)
    : QObject(parent), m_directory(std::move(directory)),
      m_lock(QDir(m_directory).filePath(QStringLiteral("tarvex.lock")))
{
    // The lock is held for the whole run, which may last hours: only a dead holder makes it stale.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    // Members are destroyed after this body, so listening stops while the lock is still held and
    // no new primary can own the socket path yet.
    if (m_server)
        m_server->close();
}

QString SingleInstance::socketPath() const
{
    return QDir(m_directory).filePath(QStringLiteral("tarvex.socket"));
}

QString SingleInstance::lockPath() const
{
    return m_lock.fileName();
}

SingleInstance::Role SingleInstance::claim()
{
    // Not fatal: the lock attempt below then settles what happens.
    if (!QDir().mkpath(m_directory))
        qWarning("Cannot make %s; running without the single-instance check",
                 qPrintable(m_directory));
    // Zero means no waiting: a held lock is reported at once. The lock must come before listen(),
    // which removes whatever socket file it finds.
    if (m_lock.tryLock(0)) {
        PrivateFiles::restrict(lockPath());
        listen();
        return Role::primary;
    }
    // This error alone means another process holds the lock; others, such as a folder that cannot
    // be written, fall through.
    if (m_lock.error() == QLockFile::LockFailedError)
        return Role::secondary;
    qWarning("Cannot take the instance lock %s; running without the single-instance check",
             qPrintable(lockPath()));
    // Does not listen: without the lock, the socket at this path might belong to a running
    // application, and listen() would remove it.
    return Role::primary;
}

void SingleInstance::listen()
{
    // Whoever made a socket file here before no longer holds the lock: it is stale.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    // Limits the socket to this user; it has to be set before listen() to take effect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (!m_server->listen(socketPath()))
        qWarning("Cannot listen on %s: %s; later launches cannot reach this one",
                 qPrintable(socketPath()), qPrintable(m_server->errorString()));
}

void SingleInstance::accept()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // The line may have arrived before readyRead was connected, and no further signal would
        // announce it.
        readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket *socket)
{
    // One request per connection: whatever follows the first line is ignored.
    if (socket->property("answered").toBool())
        return;
    if (!socket->canReadLine()) {
        // A peer that sends an endless line is cut off rather than buffered without limit.
        if (socket->bytesAvailable() > maximumRequestBytes)
            socket->abort();
        return;
    }
    // Reads at most one byte past the limit. A longer line then either lacks its newline or
    // exceeds 8192 bytes, and decode() refuses both.
    const QByteArray line = socket->readLine(maximumRequestBytes + 1);
    socket->setProperty("answered", true);
    const std::optional<Request> request = decode(line);
    if (!request) {
        // Closing without "ok" is the refusal; the sender reports it as not received.
        socket->disconnectFromServer();
        return;
    }
    socket->write(receivedLine + '\n');
    socket->disconnectFromServer();
    // Emitted last, after the reply is queued and the socket told to close. The closing waits for
    // the pending bytes to be written.
    emit requested(*request);
}

bool SingleInstance::fits(const Request &request)
{
    // The limit covers the whole line: "open " and the newline take 6 bytes, leaving 8186 for the
    // encoded address.
    return encode(request).size() <= maximumRequestBytes;
}

void SingleInstance::forward(const Request &request)
{
    if (!fits(request)) {
        // Queued, so forward() returns before this failure is reported.
        QMetaObject::invokeMethod(
            this, [this] { emit delivered(false); }, Qt::QueuedConnection);
        return;
    }
    auto *socket = new QLocalSocket(this);
    m_forwarding = socket;
    // The first outcome wins: the disconnection that follows an "ok" would otherwise report a
    // failure too. The socket is deleted later because this runs inside its own signals.
    auto finish = [this, socket](bool received) {
        if (socket->property("finished").toBool())
            return;
        socket->setProperty("finished", true);
        socket->deleteLater();
        emit delivered(received);
    };
    // The line is encoded now and kept by the handler, so the caller's request need not outlive
    // this call.
    connect(socket, &QLocalSocket::connected, socket,
            [socket, line = encode(request)] { socket->write(line); });
    connect(socket, &QLocalSocket::readyRead, socket, [socket, finish] {
        if (socket->canReadLine())
            finish(socket->readLine().trimmed() == receivedLine);
    });
    connect(socket, &QLocalSocket::disconnected, socket, [finish] { finish(false); });
    connect(socket, &QLocalSocket::errorOccurred, socket,
            [finish](QLocalSocket::LocalSocketError error) {
                // The running application closes its end once it has answered.
                if (error != QLocalSocket::PeerClosedError)
                    finish(false);
            });
    // Comes after the handlers are connected, since a local connection can succeed or fail within
    // this call.
    socket->connectToServer(socketPath());
}

QByteArray SingleInstance::encode(const Request &request)
{
    // No address gives "show" and a newline.
    if (!request)
        return showLine + '\n';
    return openPrefix + request->toEncoded() + '\n';
}

// Two levels of optional: an empty outer one means a bad line, while an outer one holding an empty
// Request is a valid wish to show the window.
std::optional<SingleInstance::Request> SingleInstance::decode(const QByteArray &line)
{
    if (!line.endsWith('\n') || line.size() > maximumRequestBytes)
        return std::nullopt;
    const QByteArray body = line.chopped(1);
    if (body == showLine)
        return Request{};
    if (!body.startsWith(openPrefix))
        return std::nullopt;
    // Strict parsing refuses malformed addresses instead of mending them, and an address without a
    // scheme is refused as relative.
    const QUrl url = QUrl::fromEncoded(body.mid(openPrefix.size()), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return Request{url};
}

} // namespace tarvex
