#pragma once

#include "support/async/JobState.h"

#include <memory>
#include <optional>
#include <utility>

namespace tarvex {

// The handle of a job started by spawn(). Copies refer to the same job; dropping or replacing a
// handle neither cancels the job nor waits for it. A default-constructed handle refers to no
// job: cancel() does nothing and the queries return false.
template <class T = void>
class JobHandle
{
public:
    JobHandle() = default;
    explicit JobHandle(std::shared_ptr<detail::JobState<T>> state) : m_state(std::move(state)) { }

    // Cancels the job (cooperatively): its pending or next sleep throws CancellationError, its
    // pending or next stream read ends the stream, its cancellation handlers run now on this
    // thread. Jobs it spawned are not cancelled. Harmless on a finished job.
    void cancel() const
    {
        if (m_state)
            m_state->cancel();
    }
    bool isCancelled() const { return m_state && m_state->isCancelled(); }
    bool isFinished() const { return m_state && m_state->result.isResolved(); }
    bool isValid() const { return m_state != nullptr; }
    // Whether both refer to the same job (or both to none).
    bool operator==(const JobHandle &other) const { return m_state == other.m_state; }

    // `co_await handle.value()`: the job's value, or its error rethrown. Returns at once when the
    // job has finished; otherwise resumes the awaiter on its own executor when it finishes. Any
    // number of tasks may await it (T must be copyable). The awaiter's own cancellation does not
    // end the wait, but an awaiter cancelled meanwhile resumes with CancellationError (see
    // attemptEvenIfCancelled() for a clean-up that needs the value anyway).
    detail::LatchAwaiter<T> value() const
    {
        return detail::LatchAwaiter<T>(
            std::shared_ptr<detail::LatchState<T>>(m_state, &m_state->result));
    }

private:
    std::shared_ptr<detail::JobState<T>> m_state;
};

// Cancels the job a slot holds, if any, and empties the slot.
template <class T>
void cancelJob(std::optional<JobHandle<T>> &job)
{
    if (job)
        job->cancel();
    job.reset();
}

} // namespace tarvex
