/*
 * Simulates a socket with an incoming queue and a wake-up signal. Deliveries queue a message or
 * error and wake the waiting receive(), which takes entries from the front. cancel() sets a flag
 * that the operations check on entry and again after waiting.
 */
#include "support/ScriptedSonioxSocket.h"

#include "captions/SonioxFailure.h"

#include <utility>

namespace tarvex {

ScriptedSonioxSocket::ScriptedSonioxSocket()
{
    openOperation.endOnCancellation(
        std::make_exception_ptr(SonioxFailure(SonioxFailure::cancelled)));
    sendOperation.endOnCancellation(
        std::make_exception_ptr(SonioxFailure(SonioxFailure::cancelled)));
    m_arrival.endOnCancellation(std::make_exception_ptr(SonioxFailure(SonioxFailure::cancelled)));
    m_arrival.hold();
}

void ScriptedSonioxSocket::deliverText(const QByteArray &reply)
{
    deliver(SonioxSocketMessage::textFrame(QString::fromUtf8(reply)));
}

void ScriptedSonioxSocket::deliver(SonioxSocketMessage message)
{
    // Queued before the wake-up, because the woken receive() looks in the queue. With no receiver
    // waiting the wake-up is lost, but the entry stays and the next receive() takes it without
    // waiting.
    m_incoming.emplace_back(std::move(message));
    wakeReceiver();
}

void ScriptedSonioxSocket::failReceive(const SonioxFailure &failure)
{
    m_incoming.emplace_back(std::make_exception_ptr(failure));
    wakeReceiver();
}

void ScriptedSonioxSocket::wakeReceiver()
{
    m_arrival.answer();
}

Task<void> ScriptedSonioxSocket::open(QUrl url, QByteArray authorization)
{
    if (m_cancelled)
        throw SonioxFailure(SonioxFailure::transport);
    openedURLs.append(url);
    authorizations.append(authorization);
    co_await openOperation.call();
    // cancel() can come after the test has answered the opening but before this coroutine resumes;
    // the second check still makes it fail.
    if (m_cancelled)
        throw SonioxFailure(SonioxFailure::transport);
}

Task<void> ScriptedSonioxSocket::send(SonioxSocketMessage message)
{
    if (m_cancelled || openedURLs.isEmpty())
        throw SonioxFailure(SonioxFailure::transport);
    sent.append(std::move(message));
    co_await sendOperation.call();
    if (m_cancelled)
        throw SonioxFailure(SonioxFailure::transport);
}

Task<SonioxSocketMessage> ScriptedSonioxSocket::receive()
{
    while (true) {
        // Checked before the queue, so entries left over at cancellation are never handed out.
        if (m_cancelled || openedURLs.isEmpty())
            throw SonioxFailure(SonioxFailure::transport);
        if (!m_incoming.empty()) {
            auto next = std::move(m_incoming.front());
            m_incoming.pop_front();
            if (auto *error = std::get_if<std::exception_ptr>(&next))
                std::rethrow_exception(*error);
            co_return std::get<SonioxSocketMessage>(std::move(next));
        }
        // A wake-up carries no message, so the loop looks again at both the flag and the queue.
        co_await m_arrival.call();
    }
}

Task<void> ScriptedSonioxSocket::cancel()
{
    ++cancelCalls;
    if (journal)
        journal->append(QStringLiteral("socket.cancel"));
    // Set before anything is woken, so a resumed receive() finds the flag and fails instead of
    // waiting again.
    m_cancelled = true;
    wakeReceiver();
    // Each fail() ends one waiting call, so the loop runs until none is left.
    while (openOperation.fail(SonioxFailure(SonioxFailure::transport))) { }
    while (sendOperation.fail(SonioxFailure(SonioxFailure::transport))) { }
    co_return;
}

} // namespace tarvex
