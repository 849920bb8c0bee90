#include "captions/QtSonioxWebSocket.h"

#include "captions/SonioxFailure.h"
#include "captions/SonioxSocketDelegate.h"
#include "support/async/AsyncScope.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/Executor.h"
#include "support/async/Latch.h"
#include "support/async/ResumeOn.h"
#include "support/async/RunPastCancellation.h"

#include <functional>
#include <utility>

namespace tarvex {

// Shared with the operations under way, so that they outlive the transport safely. Apart from the
// constants, it is touched only on the executor.
struct QtSonioxWebSocket::State
{
    State(Executor &executor, Clock &clock, QStringList allowedEndpoints, QSslConfiguration tls)
        : m_executor(executor), m_clock(clock), m_allowedEndpoints(std::move(allowedEndpoints)),
          m_tls(std::move(tls)), m_opening(executor)
    { }

    void release()
    {
        // A released delegate deletes itself: the opening's deadline must not reach it.
        m_opening.advance();
        if (m_delegate)
            std::exchange(m_delegate, nullptr)->release();
    }

    Executor &m_executor;
    Clock &m_clock;
    const QStringList m_allowedEndpoints;
    const QSslConfiguration m_tls;
    // open() has been called; never reset, so an instance is opened at most once.
    bool m_used = false;
    // Present from open() until release; it deletes itself once released.
    SonioxSocketDelegate *m_delegate = nullptr;
    // The opening's deadline; advanced when the opening ends or the delegate is released.
    AsyncScope m_opening;
};

namespace {

Task<void> awaitLatch(Latch<void> latch)
{
    co_await latch.value();
}

// Waits for `latch`, or until the calling task is cancelled. However the wait fails (the
// connection ended, was released, timed out), the caller learns `cancelled` when it was itself
// cancelled and `transport` otherwise: the platform's reasons are not the caller's business.
Task<void> waitFor(Latch<void> latch)
{
    // Built apart from the co_await expression: GCC 12 mishandles temporaries in it.
    Task<void> body = awaitLatch(latch);
    std::function<void()> onCancel = [latch] {
        latch.fail(std::make_exception_ptr(CancellationError()));
    };
    // The caller's own cancellation is told too, as the socket's failure of that name.
    const Outcome<void> waited = co_await attemptEvenIfCancelled(
        withCancellationHandler(std::move(body), std::move(onCancel)));
    if (!waited.failed())
        co_return;
    if (co_await isCancelled())
        throw SonioxFailure(SonioxFailure::cancelled);
    throw SonioxFailure(SonioxFailure::transport);
}

} // namespace

QtSonioxWebSocket::QtSonioxWebSocket(Executor &executor, Clock &clock, QStringList allowedEndpoints,
                                     QSslConfiguration tls)
    : m_state(std::make_shared<State>(executor, clock, std::move(allowedEndpoints), std::move(tls)))
{ }

QtSonioxWebSocket::~QtSonioxWebSocket()
{
    m_state->m_executor.post([state = m_state] { state->release(); });
}

Task<void> QtSonioxWebSocket::open(QUrl url, QByteArray authorization)
{
    return [](std::shared_ptr<State> state, QUrl url, QByteArray authorization) -> Task<void> {
        // A cancelled caller learns it as the socket's failure of that name.
        co_await runPastCancellation();
        co_await resumeOn(state->m_executor);
        if (state->m_used)
            throw SonioxFailure(SonioxFailure::transport);
        state->m_used = true;
        if (!SonioxPolicy::forEndpoint(url, state->m_allowedEndpoints))
            throw SonioxFailure(SonioxFailure::invalidCredential);

        auto *delegate = new SonioxSocketDelegate(state->m_tls, messageLimit, receiveLimit);
        state->m_delegate = delegate;
        const Latch<void> opened = delegate->opened();
        delegate->open(url, authorization);

        Clock &clock = state->m_clock;
        const double deadline = clock.now() + openingTimeout;
        state->m_opening.spawn([delegate, &clock, deadline]() -> Task<void> {
            // Cancelled, and its sleep with it, when the opening ends first.
            co_await clock.sleepUntil(deadline);
            delegate->failOpening(SonioxFailure::transport);
        });
        Task<void> waiting = waitFor(opened);
        // The opening's time-out ends however the wait did, a cancellation included.
        const Outcome<void> waited = co_await attemptEvenIfCancelled(std::move(waiting));
        state->m_opening.advance();
        waited.get();
        if (co_await isCancelled())
            throw SonioxFailure(SonioxFailure::cancelled);
        // Opened just as it was cancelled: the connection is gone already.
        if (state->m_delegate != delegate)
            throw SonioxFailure(SonioxFailure::transport);
    }(m_state, std::move(url), std::move(authorization));
}

Task<void> QtSonioxWebSocket::send(SonioxSocketMessage message)
{
    return [](std::shared_ptr<State> state, SonioxSocketMessage message) -> Task<void> {
        // A cancelled caller learns it as the socket's failure of that name.
        co_await runPastCancellation();
        co_await resumeOn(state->m_executor);
        if (!state->m_delegate)
            throw SonioxFailure(SonioxFailure::transport);
        switch (message.kind()) {
        case SonioxSocketMessage::Kind::textFrame:
            if (message.text().toUtf8().size() > messageLimit)
                throw SonioxFailure(SonioxFailure::messageLimit);
            break;
        case SonioxSocketMessage::Kind::binaryFrame:
            if (message.bytes().size() > messageLimit)
                throw SonioxFailure(SonioxFailure::messageLimit);
            break;
        case SonioxSocketMessage::Kind::closed:
            throw SonioxFailure(SonioxFailure::transport);
        }
        if (!state->m_delegate->write(message))
            throw SonioxFailure(SonioxFailure::transport);
        // Taken by the socket is not yet sent: wait until the network has the bytes.
        co_await waitFor(state->m_delegate->whenBacklogEmpty());
    }(m_state, std::move(message));
}

Task<SonioxSocketMessage> QtSonioxWebSocket::receive()
{
    return [](std::shared_ptr<State> state) -> Task<SonioxSocketMessage> {
        // A cancelled caller learns it as the socket's failure of that name.
        co_await runPastCancellation();
        co_await resumeOn(state->m_executor);
        while (true) {
            if (!state->m_delegate)
                throw SonioxFailure(SonioxFailure::transport);
            if (auto message = state->m_delegate->takeReceived())
                co_return std::move(*message);
            co_await waitFor(state->m_delegate->whenReceived());
        }
    }(m_state);
}

Task<void> QtSonioxWebSocket::cancel()
{
    return [](std::shared_ptr<State> state) -> Task<void> {
        co_await resumeOn(state->m_executor);
        state->release();
    }(m_state);
}

Task<qint64> QtSonioxWebSocket::writeBacklog()
{
    return [](std::shared_ptr<State> state) -> Task<qint64> {
        co_await resumeOn(state->m_executor);
        co_return state->m_delegate ? state->m_delegate->writeBacklog() : 0;
    }(m_state);
}

Task<qint64> QtSonioxWebSocket::receiveBacklog()
{
    return [](std::shared_ptr<State> state) -> Task<qint64> {
        co_await resumeOn(state->m_executor);
        co_return state->m_delegate ? state->m_delegate->receiveBacklog() : 0;
    }(m_state);
}

} // namespace tarvex
