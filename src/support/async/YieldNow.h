#pragma once

#include "support/async/CancellationError.h"
#include "support/async/Executor.h"
#include "support/async/PromiseBase.h"

#include <coroutine>

namespace tarvex {

namespace detail {

struct YieldNow
{
    const PromiseBase *promise = nullptr;

    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle)
    {
        promise = &handle.promise();
        promise->noteSuspension();
        promise->executor->post([handle] { handle.resume(); });
    }
    void await_resume() const
    {
        if (promise->cancelledAtResumption())
            throw CancellationError();
    }
};

} // namespace detail

// `co_await yieldNow()`: lets the work already queued on the current executor run first, then
// continues; throws CancellationError when that work cancelled the job.
inline detail::YieldNow yieldNow()
{
    return {};
}

} // namespace tarvex
