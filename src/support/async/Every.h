#pragma once

#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/Task.h"

#include <exception>
#include <type_traits>

namespace tarvex {

// The periodic loop of the product's clocks and watchdogs: sleeps `period` seconds on `clock`,
// calls `tick`, and again, until `tick` answers false or the job is cancelled. Each period is
// counted from the end of the previous tick, so a slow tick delays the next one rather than
// bunching them up. A cancellation, during the sleep, a tick or between ticks, ends the loop
// quietly: a periodic job has nothing to report when its owner stops it. The awaiter then goes
// on, so the loop is the last thing its job does.
//
// `tick` returns bool, or Task<bool> when it must itself suspend. A tick runs right after a
// wait, so in a job of its owner's scope the owner is there; it answers false once the owner no
// longer wants the work for a reason of its own (see AsyncScope for the rule). An owner
// serialised on another executor is held as std::weak_ptr, since a QPointer may only be read on
// its object's thread.
//
// `clock` must outlive the loop; callers capture its owner (a shared_ptr) in the job's closure.
// `tick` is taken by reference, so it must be a named local of the caller: g++ 12 destroys a
// closure that is created inside a co_await expression twice, and a reference parameter turns
// that mistake into a compile error.
template <class Tick>
Task<void> every(Clock &clock, double period, Tick &tick)
{
    for (;;) {
        if (co_await isCancelled())
            break;
        bool again = false;
        std::exception_ptr stopped;
        try {
            co_await clock.sleep(period);
            if constexpr (std::is_same_v<std::invoke_result_t<Tick &>, Task<bool>>)
                again = co_await tick();
            else
                again = tick();
        } catch (const CancellationError &) {
            stopped = std::current_exception();
        }
        const bool cancelled = co_await isCancelled();
        // A tick's own failure to wait for something passes on; the job's cancellation ends
        // the loop.
        if (stopped && !cancelled)
            std::rethrow_exception(stopped);
        if (cancelled)
            break;
        if (!again)
            co_return;
    }
    // Ended quietly: the awaiter goes on rather than stopping at this return.
    co_await detail::RunPastCancellation{};
}

} // namespace tarvex
