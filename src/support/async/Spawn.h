#pragma once

#include "support/async/Executor.h"
#include "support/async/JobHandle.h"
#include "support/async/JobRunner.h"
#include "support/async/JobState.h"
#include "support/async/Task.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace tarvex {

namespace detail {

template <class>
struct TaskValue;
template <class T>
struct TaskValue<Task<T>>
{
    using type = T;
};

// makeTask is a parameter, so the closure lives in this frame until the job ends: a coroutine
// lambda keeps referring to its captures through the closure.
template <class T, class MakeTask>
JobRunner runJob(std::shared_ptr<JobState<T>> state, MakeTask makeTask)
{
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await makeTask().asJobBody();
            outcome.setValue();
        } else {
            outcome.setValue(co_await makeTask().asJobBody());
        }
    } catch (...) {
        outcome.setError(std::current_exception());
    }
    state->result.resolve(std::move(outcome));
}

} // namespace detail

// Starts an unstructured job on executor: makeTask (a callable returning Task<T>, typically a
// coroutine lambda) is called and its task run there, starting after work already queued. The
// job has its own cancellation, separate from the spawning job's. The callable is kept alive
// until the job ends and is then destroyed on the job's last executor.
//
// The runtime holds nothing but the callable: a job must not outlive what it touches. An owner
// starts its jobs through its AsyncScope, which ends them with it and says after every co_await
// whether the work is still wanted.
template <class MakeTask>
auto spawn(Executor &executor, MakeTask makeTask)
    -> JobHandle<typename detail::TaskValue<std::invoke_result_t<MakeTask &>>::type>
{
    using T = typename detail::TaskValue<std::invoke_result_t<MakeTask &>>::type;
    auto state = std::make_shared<detail::JobState<T>>();
    detail::JobRunner runner = detail::runJob<T>(state, std::move(makeTask));
    runner.handle.promise().job = state.get();
    runner.handle.promise().executor = &executor;
    executor.post([handle = runner.handle] { handle.resume(); });
    return JobHandle<T>(std::move(state));
}

} // namespace tarvex
