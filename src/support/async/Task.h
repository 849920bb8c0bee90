#pragma once

#include "support/async/CancellationError.h"
#include "support/async/Executor.h"
#include "support/async/Outcome.h"
#include "support/async/PromiseBase.h"
#include "support/async/TransferBudget.h"

#include <cassert>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace tarvex {

template <class T = void>
class Task;

namespace detail {

template <class T>
struct TaskReturn
{
    Outcome<T> outcome;
    void return_value(T value) { outcome.setValue(std::move(value)); }
};

template <>
struct TaskReturn<void>
{
    Outcome<void> outcome;
    void return_void() { outcome.setValue(); }
};

// A finished child hands control back to its parent: directly when both run on the same
// executor (within the transfer budget), otherwise by posting the parent to its own executor.
struct TaskFinalAwaiter
{
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept
    {
        auto &promise = self.promise();
        const std::coroutine_handle<> parent = promise.continuation;
        Executor *parentExecutor = promise.continuationExecutor;
        if (!parent)
            return std::noop_coroutine();
        if (parentExecutor == promise.executor && TransferBudget::take())
            return parent;
        promise.noteSuspension();
        parentExecutor->post([parent] { parent.resume(); });
        return std::noop_coroutine();
    }
    void await_resume() const noexcept { }
};

template <class T>
struct TaskPromise : PromiseBase, TaskReturn<T>
{
    std::coroutine_handle<> continuation;
    Executor *continuationExecutor = nullptr;

    Task<T> get_return_object();
    std::suspend_always initial_suspend() const noexcept { return {}; }
    TaskFinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() { this->outcome.setError(std::current_exception()); }
};

} // namespace detail

// A lazily started coroutine that returns T or throws. Nothing runs until it is awaited:
// `co_await std::move(task)` (or `co_await makeTask()`) runs it as a child of the awaiting job.
// The child shares the job's cancellation and starts on the awaiting coroutine's executor; it may
// move elsewhere with resumeOn(), and when it ends the awaiting coroutine continues on its own
// executor. Its value or exception passes to the awaiter, except when the child suspended and
// the job was cancelled meanwhile: there the awaiter resumes with CancellationError (see attempt()
// and attemptEvenIfCancelled() for the ways to see how the child ended). To start a job, see
// spawn().
//
// Toolchain rule (g++ 12): inside a coroutine, never write a lambda whose captures have
// destructors (std::shared_ptr, QPointer, std::unique_ptr, QString, ...) inside a co_await
// expression; g++ 12 destroys such captures twice. Put the lambda in a named variable first:
//     auto work = [owned = std::move(owned)] { ... };
//     co_await runOn(executor, std::move(work));
// Calls are awaited directly (`co_await f(std::move(request))`, `co_await f(QStringLiteral(..))`)
// when their arguments are moved values or temporaries made of literals and members. Two kinds of
// argument have been seen destroyed twice by g++ 12 under AddressSanitizer: a by-value copy of a
// named object with a destructor (`co_await f(*m_attempt)`, `co_await f(stamp)`), and a braced
// temporary built from the coroutine's own by-value parameter (`co_await f(Request{name})` where
// `name` is a parameter of the awaiting coroutine). Make such a call first and await the named
// task:
//     Task<void> cancelling = cancelRequest(*m_attempt);
//     co_await std::move(cancelling);
// Lambdas that capture only references or plain values are unaffected.
// g++ 12 has also resumed a coroutine at an invalid point (SIGILL) where a co_await stood in an
// if condition right after another suspension; where that is seen, name the answer first:
//     const bool wanted = co_await stamp.stillWanted();
//     if (!wanted) co_return;
template <class T>
class [[nodiscard]] Task
{
public:
    using promise_type = detail::TaskPromise<T>;

    Task() = default;
    explicit Task(std::coroutine_handle<promise_type> handle) : m_handle(handle) { }
    Task(Task &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) { }
    Task &operator=(Task &&other) noexcept
    {
        if (this != &other) {
            if (m_handle)
                m_handle.destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    ~Task()
    {
        if (m_handle)
            m_handle.destroy();
    }

    struct Awaiter
    {
        std::coroutine_handle<promise_type> child;
        // False where a job's body ends: its value is the job's, cancelled or not.
        bool endsWhenCancelled = true;
        const detail::PromiseBase *parentPromise = nullptr;
        std::uint64_t suspensionsBefore = 0;

        bool await_ready() const noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> parent) noexcept
        {
            auto &childPromise = child.promise();
            parentPromise = &parent.promise();
            if (parentPromise->job)
                suspensionsBefore = parentPromise->job->suspensions();
            childPromise.job = parentPromise->job;
            childPromise.executor = parentPromise->executor;
            childPromise.endsWhenCancelled = parentPromise->endsWhenCancelled;
            childPromise.continuation = parent;
            childPromise.continuationExecutor = parentPromise->executor;
            return child;
        }
        T await_resume()
        {
            // A child that waited is a wait: in a job cancelled meanwhile its end is dropped,
            // unless it chose to run past the cancellation (attemptEvenIfCancelled). A child
            // that never suspended hands its outcome back as a call would.
            if (endsWhenCancelled && child.promise().endsWhenCancelled &&
                parentPromise->cancelledAtResumption() &&
                parentPromise->job->suspensions() != suspensionsBefore)
                throw CancellationError();
            return child.promise().outcome.take();
        }
    };

    Awaiter operator co_await() &&
    {
        assert(m_handle && "awaiting an empty Task");
        return Awaiter{m_handle};
    }

    // For the runtime's job roots: awaits the task as a job's body, whose value or error is the
    // job's result even when the job was cancelled after the body's last wait.
    Awaiter asJobBody() &&
    {
        assert(m_handle && "awaiting an empty Task");
        return Awaiter{m_handle, false};
    }

private:
    std::coroutine_handle<promise_type> m_handle;
};

template <class T>
Task<T> detail::TaskPromise<T>::get_return_object()
{
    return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}

} // namespace tarvex
