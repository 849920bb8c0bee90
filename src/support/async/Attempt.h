#pragma once

#include "support/async/JobHandle.h"
#include "support/async/LatchState.h"
#include "support/async/Outcome.h"
#include "support/async/Task.h"

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace tarvex {

namespace detail {

template <class T, class Awaitable>
Task<Outcome<T>> attemptAwaitable(Awaitable awaitable)
{
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(awaitable);
            outcome.setValue();
        } else {
            outcome.setValue(co_await std::move(awaitable));
        }
    } catch (...) {
        outcome.setError(std::current_exception());
    }
    co_return outcome;
}

} // namespace detail

// `co_await attempt(f(args))`: runs the task as a child of the awaiting job, like awaiting it
// directly, and returns how it ended, its value or what it threw (CancellationError included),
// without throwing. For code that must decide on a failure after a suspension, where a try block
// could not hold the decision's own co_await:
//     const Outcome<Reply> sent = co_await attempt(api->send(std::move(request)));
//     if (sent.failed()) { co_await withdraw(); ... }
template <class T>
Task<Outcome<T>> attempt(Task<T> task)
{
    return detail::attemptAwaitable<T>(std::move(task));
}

// The same for a job's or a latch's value: `co_await attempt(handle.value())`.
template <class T>
Task<Outcome<T>> attempt(detail::LatchAwaiter<T> value)
{
    return detail::attemptAwaitable<T>(std::move(value));
}

// Waits until `job` is over, however it ended; returns at once for a handle of no job. For a
// caller that only needs the job gone (a stop waiting for the former owner's tasks), not its
// result.
template <class T>
Task<void> ended(JobHandle<T> job)
{
    if (!job.isValid())
        co_return;
    Task<Outcome<T>> ending = attempt(job.value());
    // Deliberately dropped: only the end matters.
    co_await std::move(ending);
}

// attempt() for work that does not suspend: `const Outcome<void> stored = attemptNow([&] {...});`
// calls `work` at once and returns how it ended, for a coroutine whose answer to a failure
// awaits something (which a catch block cannot hold).
template <class Work>
auto attemptNow(Work &&work) -> Outcome<std::invoke_result_t<Work &>>
{
    using T = std::invoke_result_t<Work &>;
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            std::invoke(work);
            outcome.setValue();
        } else {
            outcome.setValue(std::invoke(work));
        }
    } catch (...) {
        outcome.setError(std::current_exception());
    }
    return outcome;
}

} // namespace tarvex
