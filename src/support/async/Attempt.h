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
Task<Outcome<T>> attemptAwaitable(Awaitable awaitable, bool pastCancellation)
{
    if (pastCancellation)
        co_await RunPastCancellation{};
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
// directly, and returns how it ended, its value or what it threw, without throwing. For code
// that must decide on a failure after a suspension, where a try block could not hold the
// decision's own co_await:
//     const Outcome<Reply> sent = co_await attempt(api->send(std::move(request)));
//     if (sent.failed()) { co_await withdraw(); ... }
// The awaiting job's own cancellation is not an outcome: it ends the job here with
// CancellationError, as at any other wait. A CancellationError that is not the job's own (the
// awaited job was cancelled, a waited-for sender is gone) arrives as an outcome.
template <class T>
Task<Outcome<T>> attempt(Task<T> task)
{
    return detail::attemptAwaitable<T>(std::move(task), false);
}

// The same for a job's or a latch's value: `co_await attempt(handle.value())`.
template <class T>
Task<Outcome<T>> attempt(detail::LatchAwaiter<T> value)
{
    return detail::attemptAwaitable<T>(std::move(value), false);
}

// attempt() for clean-up that must keep going after its job was cancelled (a stop that still
// withdraws, reports or waits for what it stopped): the task runs as code ran before jobs ended
// at their waits, so a wait the cancellation interrupts (a sleep, a request) still ends at once
// with CancellationError, but one that completes (another job's end, a latch) hands over its
// result. The outcome comes back whatever it is, the job's own CancellationError included, and
// the awaiting code carries on until its next wait. It protects only the function that uses it:
// a flag raised before the wait is lowered by a guard (AsyncScope::lowerOnExit), not by the code
// after it.
template <class T>
Task<Outcome<T>> attemptEvenIfCancelled(Task<T> task)
{
    return detail::attemptAwaitable<T>(std::move(task), true);
}

template <class T>
Task<Outcome<T>> attemptEvenIfCancelled(detail::LatchAwaiter<T> value)
{
    return detail::attemptAwaitable<T>(std::move(value), true);
}

// Waits until `job` is over, however it ended; returns at once for a handle of no job. For a
// caller that only needs the job gone (a stop waiting for the former owner's tasks), not its
// result. Like any wait, it ends a cancelled awaiting job when it returns; a stop that must
// go on awaits attemptEvenIfCancelled(ended(job)).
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
