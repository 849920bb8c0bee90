#pragma once

#include "support/async/Executor.h"
#include "support/async/PromiseBase.h"

#include <coroutine>

namespace tarvex {

namespace detail {

struct ResumeOn
{
    Executor *target;

    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle) const
    {
        PromiseBase &promise = handle.promise();
        promise.executor = target;
        promise.noteSuspension();
        target->post([handle] { handle.resume(); });
    }
    void await_resume() const noexcept { }
};

} // namespace detail

// `co_await resumeOn(executor)`: the rest of the coroutine runs on executor, after the work
// already queued there. Not a cancellation point: it moves work rather than waiting for
// anything, and clean-up reaches its object's thread with it after a cancellation.
inline detail::ResumeOn resumeOn(Executor &executor)
{
    return detail::ResumeOn{&executor};
}

} // namespace tarvex
