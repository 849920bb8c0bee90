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
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvex {

// An asynchronous sequence of elements with one consumer and producers on any thread. Copies
// share the same stream.
//
// Producers call yield() and end the stream with finish() or finish(error). The consumer reads
// with `co_await stream.next()`: the next element; once the stream has finished and the buffer is
// read, an empty optional (or, once, the finishing error thrown, then empty optionals). A read
// waits until an element or the end arrives and resumes on the consumer's own executor.
//
// What one input gives at once goes in with yieldAll() and comes out with nextBatch(): a
// bounded buffer then limits how far the reader has fallen behind, not how many elements one
// input brings, which a reader that cannot run between two yields of the same input would
// otherwise be blamed for.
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
    // Hands the elements over together, in order, with no other yield between them. A stream
    // that keeps its oldest elements judges the batch as a whole by what waits before it: while
    // a read waits or fewer than the limit are unread, it takes all of it, past the limit if need
    // be; once the limit is unread, it refuses all of it (`dropped` holds the batch). A stream
    // that keeps its newest elements takes them one by one as yield() would, `dropped` holding
    // every element it let go. An empty batch changes nothing.
    YieldResult<std::vector<T>> yieldAll(std::vector<T> values) const
    {
        return m_state->yieldAll(std::move(values));
    }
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

    template <bool Batch>
    class ReadAwaiter;
    using NextAwaiter = ReadAwaiter<false>;
    using NextBatchAwaiter = ReadAwaiter<true>;
    // `co_await stream.next()` -> std::optional<T>. One read at a time: a second concurrent read
    // throws std::logic_error.
    NextAwaiter next() const { return NextAwaiter(m_state); }
    // `co_await stream.nextBatch()` -> std::optional<std::vector<T>>: like next(), but gives the
    // next element together with every element already waiting behind it, never an empty batch.
    NextBatchAwaiter nextBatch() const { return NextBatchAwaiter(m_state); }

    template <bool Batch>
    class ReadAwaiter
    {
    public:
        explicit ReadAwaiter(std::shared_ptr<State> state) : m_state(std::move(state)) { }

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

        auto await_resume() -> std::optional<std::conditional_t<Batch, std::vector<T>, T>>
        {
            if (m_waiter)
                m_job->removeCancellationHandler(m_handlerId);
            std::lock_guard lock(m_state->mutex);
            m_state->reading = false;
            if constexpr (Batch) {
                std::vector<T> batch;
                batch.reserve(m_state->buffer.size() + 1);
                if (m_state->handoff)
                    batch.push_back(std::move(*std::exchange(m_state->handoff, std::nullopt)));
                std::move(m_state->buffer.begin(), m_state->buffer.end(),
                          std::back_inserter(batch));
                m_state->buffer.clear();
                if (!batch.empty())
                    return batch;
            } else {
                if (m_state->handoff)
                    return std::exchange(m_state->handoff, std::nullopt);
                if (!m_state->buffer.empty()) {
                    std::optional<T> value(std::move(m_state->buffer.front()));
                    m_state->buffer.pop_front();
                    return value;
                }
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
                if (std::optional<T> dropped = place(std::move(value), reader, false))
                    result = {Kind::dropped, std::move(dropped)};
            }
            if (reader)
                reader->resume();
            return result;
        }

        YieldResult<std::vector<T>> yieldAll(std::vector<T> values)
        {
            using Kind = typename YieldResult<std::vector<T>>::Kind;
            std::shared_ptr<detail::Suspension> reader;
            std::vector<T> dropped;
            {
                std::lock_guard lock(mutex);
                if (termination)
                    return {Kind::terminated, std::nullopt};
                const bool keepsOldest = buffering.kind == StreamBuffering::Kind::bufferingOldest;
                if (keepsOldest && !values.empty() && !waiter && buffer.size() >= buffering.limit)
                    return {Kind::dropped, std::move(values)};
                for (T &value : values) {
                    if (std::optional<T> out = place(std::move(value), reader, keepsOldest))
                        dropped.push_back(std::move(*out));
                }
            }
            if (reader)
                reader->resume();
            if (dropped.empty())
                return {};
            return {Kind::dropped, std::move(dropped)};
        }

        // Under the lock: hands the element to a waiting read (whose suspension goes to
        // `reader`) or buffers it, past a bounded buffer's limit when `pastLimit`. Gives back
        // what the policy lets go: the new element, or the oldest waiting one.
        std::optional<T> place(T value, std::shared_ptr<detail::Suspension> &reader, bool pastLimit)
        {
            if (waiter) {
                handoff.emplace(std::move(value));
                reader = std::exchange(waiter, nullptr);
                return std::nullopt;
            }
            if (pastLimit || buffering.kind == StreamBuffering::Kind::unbounded ||
                buffer.size() < buffering.limit) {
                buffer.push_back(std::move(value));
                return std::nullopt;
            }
            if (buffering.kind == StreamBuffering::Kind::bufferingOldest || buffering.limit == 0)
                return value;
            std::optional<T> oldest(std::move(buffer.front()));
            buffer.pop_front();
            buffer.push_back(std::move(value));
            return oldest;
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
