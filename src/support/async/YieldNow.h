#pragma once

#include "support/async/Executor.h"
#include "support/async/PromiseBase.h"

#include <coroutine>

namespace tarvex {

namespace detail {

struct YieldNow
{
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle) const
    {
        static_cast<const PromiseBase &>(handle.promise()).executor->post([handle] {
            handle.resume();
        });
    }
    void await_resume() const noexcept { }
};

} // namespace detail

// `co_await yieldNow()`: lets the work already queued on the current executor run first, then
// continues. Not a cancellation point.
inline detail::YieldNow yieldNow()
{
    return {};
}

} // namespace tarvex
