#pragma once

#include "support/async/Task.h"

#include <memory>

namespace tarvex {

namespace detail {
class Suspension;
}

// A monotonic time source in seconds, with sleeping until a deadline on it. Every timer in the
// product goes through an injected Clock. A clock must outlive the sleeps on it.
class Clock
{
public:
    virtual ~Clock();

    virtual double now() const = 0;

    // Returns once now() >= deadline, on the sleeper's own executor. Throws CancellationError at
    // once when the job is cancelled before or during the sleep. A deadline already reached
    // returns without suspending.
    Task<void> sleepUntil(double deadline);
    // Sleeps until now() + seconds, counted from when the sleep starts.
    Task<void> sleep(double seconds);

protected:
    // Arranges for wake->resume() once now() >= deadline (deadline is in the future). Called on
    // the sleeper's executor. Cancellation is handled by the caller: wake->cancel() wins the race
    // and wake->setCancelHook() may release the timer early.
    virtual void schedule(double deadline, const std::shared_ptr<detail::Suspension> &wake) = 0;
};

} // namespace tarvex
