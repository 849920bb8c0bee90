#pragma once

#include "support/async/Job.h"
#include "support/async/PromiseBase.h"
#include "support/async/StreamBuffering.h"
#include "support/async/Suspension.h"
#include "support/async/YieldResult.h"

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace tarvex {

// An asynchronous sequence of elements with one consumer and producers on any thread. Copies
// share the same stream.
//
// Producers call yield() and end the stream with finish() or finish(error). The consumer reads
// with `co_await stream.next()`: the next element; once the stream has finished and the buffer is
// read, an empty optional (or, once, the finishing error thrown, then empty optionals). A read
// waits until an element or the end arrives and resumes on the consumer's own executor.
//
// Cancelling the consuming job ends a pending read at once (and any read made by a cancelled job)
// with an empty optional, and terminates the stream as cancelled: buffered elements are dropped
// and later yields report terminated. cancel() does the same from the consumer's side without a
// job cancellation; destroying the last copy of an unterminated stream counts as cancelled too.
//
// onTermination's callback runs once, on the thread that ends the stream (the producer's finish,
// the cancelling thread), outside the stream's lock; set after termination it runs at once.
template <class T>
class AsyncStream
{
    struct State;

public:
    explicit AsyncStream(StreamBuffering buffering = StreamBuffering::unbounded())
        : m_state(std::make_shared<State>(buffering))
    { }

    // Hands the element to a waiting read, or buffers it under the stream's policy.
    YieldResult<T> yield(T value) const { return m_state->yield(std::move(value)); }
    void finish() const { m_state->terminate(StreamTermination::finished, nullptr); }
    void finish(std::exception_ptr error) const
    {
        m_state->terminate(StreamTermination::finished, std::move(error));
    }
    void cancel() const { m_state->terminate(StreamTermination::cancelled, nullptr); }
    void onTermination(std::function<void(StreamTermination)> callback) const
    {
        m_state->setOnTermination(std::move(callback));
    }
    bool isTerminated() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->termination.has_value();
    }

    class NextAwaiter;
    // `co_await stream.next()` -> std::optional<T>. One read at a time: a second concurrent read
    // throws std::logic_error.
    NextAwaiter next() const { return NextAwaiter(m_state); }

    class NextAwaiter
    {
    public:
        explicit NextAwaiter(std::shared_ptr<State> state) : m_state(std::move(state)) { }

        bool await_ready() const noexcept { return false; }

        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle)
        {
            const detail::PromiseBase &promise = handle.promise();
            m_job = promise.job;
            if (m_job->isCancelled()) {
                m_state->terminate(StreamTermination::cancelled, nullptr);
                return false;
            }
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->reading)
                    throw std::logic_error("AsyncStream has a single consumer");
                if (!m_state->buffer.empty() || m_state->termination)
                    return false;
                promise.noteSuspension();
                m_waiter = std::make_shared<detail::Suspension>(promise.executor, handle);
                m_state->waiter = m_waiter;
                m_state->reading = true;
            }
            // Runs at once when the job was cancelled meanwhile; either way the waiter is resumed.
            m_handlerId = m_job->addCancellationHandler(
                [state = m_state] { state->terminate(StreamTermination::cancelled, nullptr); });
            return true;
        }

        std::optional<T> await_resume()
        {
            if (m_waiter)
                m_job->removeCancellationHandler(m_handlerId);
            std::lock_guard lock(m_state->mutex);
            m_state->reading = false;
            if (m_state->handoff)
                return std::exchange(m_state->handoff, std::nullopt);
            if (!m_state->buffer.empty()) {
                std::optional<T> value(std::move(m_state->buffer.front()));
                m_state->buffer.pop_front();
                return value;
            }
            if (m_state->error)
                std::rethrow_exception(std::exchange(m_state->error, nullptr));
            return std::nullopt;
        }

    private:
        std::shared_ptr<State> m_state;
        std::shared_ptr<detail::Suspension> m_waiter;
        detail::Job *m_job = nullptr;
        detail::Job::HandlerId m_handlerId = 0;
    };

private:
    struct State
    {
        explicit State(StreamBuffering policy) : buffering(policy) { }

        ~State()
        {
            if (!termination && onTermination)
                onTermination(StreamTermination::cancelled);
        }

        YieldResult<T> yield(T value)
        {
            using Kind = typename YieldResult<T>::Kind;
            std::shared_ptr<detail::Suspension> reader;
            YieldResult<T> result;
            {
                std::lock_guard lock(mutex);
                if (termination)
                    return {Kind::terminated, std::nullopt};
                if (waiter) {
                    handoff.emplace(std::move(value));
                    reader = std::exchange(waiter, nullptr);
                } else if (buffering.kind == StreamBuffering::Kind::unbounded ||
                           buffer.size() < buffering.limit) {
                    buffer.push_back(std::move(value));
                } else if (buffering.kind == StreamBuffering::Kind::bufferingOldest ||
                           buffering.limit == 0) {
                    return {Kind::dropped, std::move(value)};
                } else {
                    result = {Kind::dropped, std::move(buffer.front())};
                    buffer.pop_front();
                    buffer.push_back(std::move(value));
                }
            }
            if (reader)
                reader->resume();
            return result;
        }

        void terminate(StreamTermination reason, std::exception_ptr failure)
        {
            std::shared_ptr<detail::Suspension> reader;
            std::function<void(StreamTermination)> callback;
            std::deque<T> dropped;
            {
                std::lock_guard lock(mutex);
                if (termination)
                    return;
                termination = reason;
                if (reason == StreamTermination::cancelled)
                    dropped.swap(buffer);
                else
                    error = std::move(failure);
                reader = std::exchange(waiter, nullptr);
                callback = std::exchange(onTermination, nullptr);
            }
            if (callback)
                callback(reason);
            if (reader)
                reader->resume();
        }

        void setOnTermination(std::function<void(StreamTermination)> callback)
        {
            std::optional<StreamTermination> ended;
            {
                std::lock_guard lock(mutex);
                if (!termination) {
                    onTermination = std::move(callback);
                    return;
                }
                ended = termination;
            }
            callback(*ended);
        }

        const StreamBuffering buffering;
        std::mutex mutex;
        std::deque<T> buffer;
        std::optional<T> handoff;
        std::shared_ptr<detail::Suspension> waiter;
        bool reading = false;
        std::optional<StreamTermination> termination;
        std::exception_ptr error;
        std::function<void(StreamTermination)> onTermination;
    };

    std::shared_ptr<State> m_state;
};

} // namespace tarvex
