#pragma once

#include "support/async/PromiseBase.h"

#include <coroutine>
#include <exception>

namespace tarvex::detail {

// The root coroutine of a spawned job: started by posting it to the job's executor, it frees
// its own frame when it ends.
struct JobRunner
{
    struct promise_type : PromiseBase
    {
        JobRunner get_return_object()
        {
            return JobRunner{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept { }
        // The body catches everything into the job's result.
        void unhandled_exception() const noexcept { std::terminate(); }
    };

    std::coroutine_handle<promise_type> handle;
};

} // namespace tarvex::detail
