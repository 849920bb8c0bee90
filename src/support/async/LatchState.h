#pragma once

#include "support/async/CancellationError.h"
#include "support/async/Executor.h"
#include "support/async/Outcome.h"
#include "support/async/PromiseBase.h"

#include <atomic>
#include <coroutine>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tarvex::detail {

// A result that is set once and read by any number of awaiters, each resumed on its own executor.
// Waiting is deliberately not interrupted by the awaiter's cancellation.
template <class T>
class LatchState
{
public:
    // Returns false (and changes nothing) when already resolved.
    bool resolve(Outcome<T> outcome)
    {
        std::vector<std::pair<Executor *, std::coroutine_handle<>>> waiters;
        {
            std::lock_guard lock(m_mutex);
            if (m_resolved)
                return false;
            m_outcome = std::move(outcome);
            m_resolved = true;
            waiters.swap(m_waiters);
        }
        for (auto &[executor, handle] : waiters)
            executor->post([handle] { handle.resume(); });
        return true;
    }

    bool isResolved() const
    {
        std::lock_guard lock(m_mutex);
        return m_resolved;
    }

    // Whether an awaiter has received the result (used to report errors nobody saw).
    bool wasObserved() const { return m_observed.load(); }
    // Only meaningful once resolved.
    std::exception_ptr error() const { return m_outcome.error(); }

    // Returns false when already resolved: the caller then continues without suspending.
    bool addWaiter(Executor *executor, std::coroutine_handle<> handle)
    {
        std::lock_guard lock(m_mutex);
        if (m_resolved)
            return false;
        m_waiters.emplace_back(executor, handle);
        return true;
    }

    // A waiter that stops at its own cancellation counts as having seen the result.
    void markObserved() { m_observed.store(true); }

    T read()
    {
        m_observed.store(true);
        // Immutable once resolved; the resolving lock or the posted resumption orders this read.
        return m_outcome.get();
    }

private:
    mutable std::mutex m_mutex;
    bool m_resolved = false;
    Outcome<T> m_outcome;
    std::vector<std::pair<Executor *, std::coroutine_handle<>>> m_waiters;
    std::atomic<bool> m_observed{false};
};

// `co_await` of a latch's value: at once when resolved, else once it is resolved. The wait goes
// on through the awaiter's cancellation; resuming from it in a cancelled job then throws
// CancellationError instead of handing over the result.
template <class T>
class LatchAwaiter
{
public:
    explicit LatchAwaiter(std::shared_ptr<LatchState<T>> state) : m_state(std::move(state)) { }

    bool await_ready() const { return m_state->isResolved(); }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle)
    {
        const PromiseBase &promise = handle.promise();
        m_promise = &promise;
        // Set first: once the waiter is added, the awaiter may already run on its executor.
        m_suspended = true;
        promise.noteSuspension();
        if (m_state->addWaiter(promise.executor, handle))
            return true;
        m_suspended = false;
        promise.withdrawSuspension();
        return false;
    }
    T await_resume()
    {
        if (m_suspended && m_promise->cancelledAtResumption()) {
            m_state->markObserved();
            throw CancellationError();
        }
        return m_state->read();
    }

private:
    std::shared_ptr<LatchState<T>> m_state;
    const PromiseBase *m_promise = nullptr;
    bool m_suspended = false;
};

} // namespace tarvex::detail
