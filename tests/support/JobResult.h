#pragma once

#include "DrainMainExecutor.h"
#include "EventWait.h"

#include "support/async/JobHandle.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tarvex {

// The result of a job that finishes once the main executor has been drained: its value, or its
// error rethrown. Throws std::logic_error when the job has not finished by then.
template <class T>
T jobResult(const JobHandle<T> &job)
{
    drainMainExecutor();
    if (!job.isFinished())
        throw std::logic_error("the job has not finished");
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    auto reader = spawn(mainExecutor(), [&]() -> Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await job.value();
                value = true;
            } else {
                value = co_await job.value();
            }
        } catch (...) {
            error = std::current_exception();
        }
    });
    drainMainExecutor();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// Runs the event loop until a job that waits on real sockets has finished, for at most 20 s, and
// hands it on; whether it finished in time is for jobResult() to report.
template <class T>
const JobHandle<T> &finished(const JobHandle<T> &job)
{
    static_cast<void>(waitUntil([&] { return job.isFinished(); }));
    return job;
}

// Runs a task from the test's main thread to its end: its value, or its error rethrown. For an
// object that works on its own thread (a store), so this waits for that real work (never for a
// product timer), at most 30 s.
template <class T>
T awaitTask(Task<T> task)
{
    auto job = spawn(mainExecutor(), [task = std::move(task)]() mutable -> Task<T> {
        co_return co_await std::move(task);
    });
    QDeadlineTimer deadline(30000);
    while (!job.isFinished()) {
        drainMainExecutor();
        if (job.isFinished())
            break;
        if (deadline.hasExpired())
            throw std::logic_error("the operation did not finish");
        QThread::usleep(100);
    }
    return jobResult(job);
}

} // namespace tarvex
