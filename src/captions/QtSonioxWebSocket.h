#pragma once

#include "captions/SonioxPolicy.h"
#include "captions/SonioxWebSocket.h"

#include <QSslConfiguration>
#include <QStringList>

#include <memory>

namespace tarvex {

class Clock;
class Executor;

// The WebSocket transport of a caption connection, over QWebSocket. Its state lives on its own
// executor (the socket's thread); each operation hops there, so callers may be anywhere.
//
// It connects only to an allowed endpoint, verifies TLS, refuses redirects, keeps nothing between
// connections, gives up an opening after 10 seconds on its clock, and bounds every message to
// 65536 bytes both ways. A send returns only once its bytes have been handed to the network, so a
// peer that stops reading shows as a send that does not return. Received messages wait for
// receive() in a queue of at most 4 MiB; a peer that sends faster than they are taken ends the
// connection with SonioxFailure::slowConsumer instead of growing memory without limit.
class QtSonioxWebSocket : public SonioxWebSocket
{
public:
    static constexpr qint64 messageLimit = 65536;
    static constexpr qint64 receiveLimit = 4 * 1024 * 1024;
    static constexpr double openingTimeout = 10;

    // `allowedEndpoints` and `tls` are for tests that admit a local peer; the application always
    // uses the compiled-in endpoints and the system's trust store.
    QtSonioxWebSocket(Executor &executor, Clock &clock,
                      QStringList allowedEndpoints = SonioxPolicy::allowedEndpoints(),
                      QSslConfiguration tls = QSslConfiguration::defaultConfiguration());
    // Releases the connection as cancel() does.
    ~QtSonioxWebSocket() override;

    QtSonioxWebSocket(const QtSonioxWebSocket &) = delete;
    QtSonioxWebSocket &operator=(const QtSonioxWebSocket &) = delete;

    Task<void> open(QUrl url, QByteArray authorization) override;
    Task<void> send(SonioxSocketMessage message) override;
    Task<SonioxSocketMessage> receive() override;
    Task<void> cancel() override;

    // Bytes sent and not yet handed to the network; 0 when there is no connection.
    Task<qint64> writeBacklog();
    // Bytes held by messages received and not yet taken by receive(); 0 when there is no
    // connection.
    Task<qint64> receiveBacklog();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tarvex
