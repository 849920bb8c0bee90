#pragma once

#include "captions/SonioxSocketMessage.h"
#include "support/async/Task.h"

#include <QByteArray>
#include <QUrl>

namespace tarvex {

// The one WebSocket of a caption connection, as the connection sees it. Every failure is a
// SonioxFailure. An instance serves one connection and is opened at most once.
class SonioxWebSocket
{
public:
    virtual ~SonioxWebSocket() = default;

    // Returns once the WebSocket is open. A non-empty `authorization` is sent as the upgrade
    // request's Authorization header; it carries the credential's key, so it is never logged.
    virtual Task<void> open(QUrl url, QByteArray authorization) = 0;
    // Returns once the message has been handed to the network.
    virtual Task<void> send(SonioxSocketMessage message) = 0;
    // The next message; the service's close arrives as a `closed` message.
    virtual Task<SonioxSocketMessage> receive() = 0;
    // Closes (code 1001) and releases everything; never fails. Pending operations then fail.
    virtual Task<void> cancel() = 0;
};

} // namespace tarvex
