#pragma once

#include "support/async/Executor.h"
#include "support/async/Outcome.h"
#include "support/async/Task.h"
#include "support/async/Wait.h"

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarvex {

namespace detail {

template <class Work, class Result>
struct RunOnState
{
    explicit RunOnState(Work work) : work(std::move(work)) { }
    Work work;
    Outcome<Result> outcome;
};

} // namespace detail

// `co_await runOn(executor, work)`: calls work() on executor (after the work already queued
// there) and returns its result, or rethrows what it threw, to the awaiter on the awaiter's own
// executor. Cancelling the job ends the wait at once with CancellationError: work that has not
// started yet is skipped; work already running runs to its end on its executor and its result is
// dropped, so work must own (or hold weakly) everything it touches.
template <class Work>
Task<std::invoke_result_t<Work &>> runOn(Executor &executor, Work work)
{
    using Result = std::invoke_result_t<Work &>;
    auto state = std::make_shared<detail::RunOnState<Work, Result>>(std::move(work));
    co_await detail::Wait([&](const std::shared_ptr<detail::Suspension> &wake) {
        executor.post([state, wake] {
            if (wake->isDone())
                return;
            try {
                if constexpr (std::is_void_v<Result>) {
                    state->work();
                    state->outcome.setValue();
                } else {
                    state->outcome.setValue(state->work());
                }
            } catch (...) {
                state->outcome.setError(std::current_exception());
            }
            wake->resume();
        });
    });
    co_return state->outcome.take();
}

} // namespace tarvex
