#pragma once

#include "captions/SonioxWebSocket.h"
#include "support/ScriptedOperation.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <exception>
#include <variant>

namespace tarvex {

class SonioxFailure;

// An in-memory WebSocket for driving a caption connection step by step. It records what is
// opened and sent, hands out what the test delivers, and can hold an opening or a send until the
// test answers it. Like the real transport, a held operation of a cancelled caller fails with
// `cancelled`, and after cancel() every operation fails with `transport`.
class ScriptedSonioxSocket : public SonioxWebSocket
{
public:
    ScriptedSonioxSocket();

    // Hold to keep open() or send() waiting; failNext to make the next one fail.
    ScriptedOperation openOperation;
    ScriptedOperation sendOperation;

    // The URLs open() was called with, and the Authorization headers.
    QList<QUrl> openedURLs;
    QList<QByteArray> authorizations;
    // Every message handed to send(), in order, including one still held.
    QList<SonioxSocketMessage> sent;
    int cancelCalls = 0;
    // When set, cancel() writes "socket.cancel" here.
    QStringList *journal = nullptr;

    // What receive() gives next, in order: a reply as a text frame, any message, or a failure.
    void deliverText(const QByteArray &reply);
    void deliver(SonioxSocketMessage message);
    void failReceive(const SonioxFailure &failure);
    // Whether a receive() waits for the next delivery.
    bool isReceiving() const { return m_arrival.waiting() > 0; }
    bool isCancelled() const { return m_cancelled; }

    Task<void> open(QUrl url, QByteArray authorization) override;
    Task<void> send(SonioxSocketMessage message) override;
    Task<SonioxSocketMessage> receive() override;
    Task<void> cancel() override;

private:
    void wakeReceiver();

    std::deque<std::variant<SonioxSocketMessage, std::exception_ptr>> m_incoming;
    // Held for good: a receive with nothing to give waits here until the next delivery.
    ScriptedOperation m_arrival;
    bool m_cancelled = false;
};

} // namespace tarvex
