#pragma once

#include "support/async/Job.h"

#include <coroutine>

namespace tarvex {
class Executor;
}

namespace tarvex::detail {

// What every coroutine of the runtime knows about itself: the job it belongs to (whose
// cancellation it shares), the executor it currently runs on, and whether it ends when its job is
// cancelled. Awaitables read them from the awaiting coroutine's promise.
struct PromiseBase
{
    Job *job = nullptr;
    Executor *executor = nullptr;
    // Whether resuming after a wait in a cancelled job throws CancellationError. Cleared for the
    // work of attemptEvenIfCancelled(), which runs on past its job's cancellation; children
    // inherit it.
    bool endsWhenCancelled = true;

    // Whether the awaiting coroutine stops here: it is resuming after a wait in a cancelled job.
    bool cancelledAtResumption() const { return endsWhenCancelled && job && job->isCancelled(); }
    // Counts a suspension of this coroutine (see Job::noteSuspension).
    void noteSuspension() const
    {
        if (job)
            job->noteSuspension();
    }
    void withdrawSuspension() const
    {
        if (job)
            job->withdrawSuspension();
    }
};

// `co_await RunPastCancellation{}`: from here on the awaiting coroutine, and the tasks it
// awaits, are no longer ended by their job's cancellation at their resumptions, and its own end
// does not end its awaiter. Does not suspend.
struct RunPastCancellation
{
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) const noexcept
    {
        static_cast<PromiseBase &>(handle.promise()).endsWhenCancelled = false;
        return false;
    }
    void await_resume() const noexcept { }
};

} // namespace tarvex::detail
