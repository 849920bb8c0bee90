#pragma once

#include "support/async/CancellationError.h"
#include "support/async/CancellationRegistration.h"
#include "support/async/PromiseBase.h"
#include "support/async/Task.h"

#include <coroutine>
#include <functional>
#include <utility>

namespace tarvex {

namespace detail {

// Reads the awaiting coroutine's job without suspending.
struct CurrentJob
{
    Job *job = nullptr;

    bool await_ready() const noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) noexcept
    {
        job = static_cast<const PromiseBase &>(handle.promise()).job;
        return false;
    }
    Job *await_resume() const noexcept { return job; }
};

struct CancelledQuery : CurrentJob
{
    bool await_resume() const noexcept { return job->isCancelled(); }
};

struct CancellationCheck : CurrentJob
{
    void await_resume() const
    {
        if (job->isCancelled())
            throw CancellationError();
    }
};

} // namespace detail

// `co_await isCancelled()`: whether the current job has been cancelled.
inline detail::CancelledQuery isCancelled()
{
    return {};
}

// `co_await checkCancellation()`: throws CancellationError when the current job has been
// cancelled.
inline detail::CancellationCheck checkCancellation()
{
    return {};
}

// Runs body as a child of the current job; if the job is cancelled while body runs, onCancel runs
// immediately on the cancelling thread (at once, before body, when the job already was
// cancelled). onCancel may only post work or cancel other jobs, and may run concurrently with
// the end of body, so it must hold what it touches by shared or weak ownership. It runs at most
// once and never after body has ended.
template <class T>
Task<T> withCancellationHandler(Task<T> body, std::function<void()> onCancel)
{
    detail::Job *job = co_await detail::CurrentJob{};
    const detail::CancellationRegistration registration(job, std::move(onCancel));
    co_return co_await std::move(body);
}

} // namespace tarvex
