#pragma once

#include "support/async/LatchState.h"

#include <exception>
#include <memory>

namespace tarvex {

// A shared promise: resolved once, with a value or an error, and awaited by any number of tasks.
// Copies share the same state. `co_await latch.value()` returns at once when resolved, otherwise
// when it is resolved (on the awaiter's own executor); an error is rethrown to every awaiter.
// The awaiter's cancellation does not end the wait; an awaiter cancelled meanwhile resumes with
// CancellationError, as after any wait. A latch that is never resolved keeps its
// awaiters suspended for good, so whoever holds a latch open must resolve or fail it on every
// path. T must be copyable (each awaiter gets a copy).
template <class T = void>
class Latch
{
public:
    Latch() : m_state(std::make_shared<detail::LatchState<T>>()) { }

    // Each returns false (and changes nothing) when the latch is already resolved.
    template <class... Value>
    bool resolve(Value &&...value) const
    {
        Outcome<T> outcome;
        outcome.setValue(std::forward<Value>(value)...);
        return m_state->resolve(std::move(outcome));
    }
    bool fail(std::exception_ptr error) const
    {
        Outcome<T> outcome;
        outcome.setError(std::move(error));
        return m_state->resolve(std::move(outcome));
    }

    bool isResolved() const { return m_state->isResolved(); }

    detail::LatchAwaiter<T> value() const { return detail::LatchAwaiter<T>(m_state); }

private:
    std::shared_ptr<detail::LatchState<T>> m_state;
};

} // namespace tarvex
