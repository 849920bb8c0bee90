/*
 * Settles the race between an awaited event and a cancellation: under the mutex, the first call to
 * leave the pending state wins and posts the coroutine, and later calls return false. This keeps
 * the handle from being resumed twice.
 */
#include "support/async/Suspension.h"

#include "support/async/Executor.h"

namespace tarvex::detail {

Suspension::Suspension(Executor *executor, std::coroutine_handle<> handle)
    : m_executor(executor), m_handle(handle)
{ }

bool Suspension::resume()
{
    return settle(State::resumed);
}

bool Suspension::cancel()
{
    return settle(State::cancelled);
}

bool Suspension::settle(State to)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::pending)
            return false;
        m_state = to;
        if (to == State::cancelled)
            hook = std::move(m_cancelHook);
        m_cancelHook = nullptr;
    }
    // The hook runs outside the lock, so it may call this object's locking methods, and before the
    // post, so it is finished before the coroutine is queued.
    if (hook)
        hook();
    // Never resumed inline: the waiter continues on its own executor, after the current work.
    m_executor->post([handle = m_handle] { handle.resume(); });
    return true;
}

bool Suspension::isDone() const
{
    std::lock_guard lock(m_mutex);
    return m_state != State::pending;
}

bool Suspension::wasCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::cancelled;
}

void Suspension::setCancelHook(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::pending)
        m_cancelHook = std::move(hook);
}

} // namespace tarvex::detail
