#pragma once

#include "support/async/Cancellation.h"
#include "support/async/Executor.h"
#include "support/async/JobHandle.h"
#include "support/async/Spawn.h"
#include "support/async/Task.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace tarvex {

namespace detail {

// What a scope's stamps and jobs share with it, so that they can ask after the owner is gone.
struct ScopeState
{
    struct Entry
    {
        std::uint64_t epoch = 0;
        std::function<void()> cancel;
    };

    std::atomic<bool> open{true};
    std::atomic<std::uint64_t> epoch{0};
    std::mutex mutex;
    std::uint64_t nextJob = 1;
    std::map<std::uint64_t, Entry> jobs;

    void forget(std::uint64_t job);
};

} // namespace detail

// The one way this code base drops stale work. Main-thread state changes only at the
// suspension points of its tasks, so whatever a task learnt before a co_await may be out of date
// after it: the owner may be gone, or may have moved on (the account changed, a new run began).
// An owner keeps one AsyncScope as a member and follows one rule:
//
// - It starts its jobs with `m_scope.spawn(...)`, never with a bare spawn() and a weak pointer.
//   A job belongs to the scope's epoch at the time it starts.
// - When its work of the past stops mattering it calls advance(): the jobs of the earlier epochs
//   are cancelled at once. Its destructor ends every job still running (the scope is a member,
//   so the jobs end with their owner).
// - A job of the scope needs no check after a wait: advancing or ending the scope cancels it,
//   and a cancelled job ends at its next wait with CancellationError (attempt() included), so
//   code after a co_await runs only while its epoch is current and its owner is there.
// - A stamp, `const auto stamp = m_scope.stamp();`, is asked (`stamp.isCurrent()`, or
//   `co_await stamp.stillWanted()` to honour the job's cancellation too) only where that does
//   not hold: where the epoch that matters can move without cancelling the job (a job of another
//   scope, or of a scope that is not advanced, watching this one), where code runs outside a job
//   of the scope (a callback, a job spawned elsewhere, clean-up under attemptEvenIfCancelled()),
//   or where the owner can move on at a point that is not a wait (a stream read that ended, a
//   loop that ended quietly). When the answer is no the code drops the result and ends without
//   effect. The stamp, unlike the scope, may be asked after the owner is gone.
// - Work that must outlive a change of epoch (a clean-up at the service after a sign-out) runs
//   in a scope that is never advanced, so only the owner's end stops it.
// - A state that an operation raises before a wait (a flag, a counter, a busy mark) is lowered
//   on every way out of the operation, its caller's cancellation included, never by a statement
//   after the wait: the operation runs in its caller's job, which a cancellation ends at the next
//   wait. Right after raising it the operation takes a guard,
//       m_busy = true;
//       const AsyncScope::Guard busy = m_scope.lowerOnExit([this] { m_busy = false; });
//   which lowers it when the operation ends, however it ends (`busy.lower()` lowers it sooner,
//   once), and does nothing once the scope, and with it the owner, is gone. What a job's starter
//   raised is lowered by a guard the job's callable holds. Clean-up that must also run to its end
//   whoever gave up (a failure that must still be queued) is a job of a scope that is never
//   advanced: no caller can cancel it.
//
// A scope is used on its owner's thread; its jobs may move to other executors, and its stamps
// may be asked anywhere.
class AsyncScope
{
public:
    // An epoch of a scope, remembered across a suspension. A default stamp is never current.
    class Stamp
    {
    public:
        Stamp() = default;

        // The scope is still there and has not advanced since the stamp was taken.
        bool isCurrent() const
        {
            return m_state && m_state->open.load() && m_state->epoch.load() == m_epoch;
        }

        struct StillWanted : detail::CurrentJob
        {
            const Stamp *stamp = nullptr;
            bool await_resume() const noexcept { return !job->isCancelled() && stamp->isCurrent(); }
        };
        // `co_await stamp.stillWanted()`: isCurrent(), and the awaiting job not cancelled.
        StillWanted stillWanted() const
        {
            StillWanted query;
            query.stamp = this;
            return query;
        }

    private:
        friend class AsyncScope;
        Stamp(std::shared_ptr<const detail::ScopeState> state, std::uint64_t epoch)
            : m_state(std::move(state)), m_epoch(epoch)
        { }

        std::shared_ptr<const detail::ScopeState> m_state;
        std::uint64_t m_epoch = 0;
    };

    // Lowers what an operation raised, once: at `lower()` or when the guard goes, whichever
    // comes first, and only while its scope is still there. Move-only; a moved-from or default
    // guard lowers nothing. It lowers on the thread where its operation ends, possibly while an
    // error leaves the operation, so what it runs must not throw.
    class Guard
    {
    public:
        Guard() = default;
        Guard(Guard &&other) noexcept;
        Guard &operator=(Guard &&other) noexcept;
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { lower(); }

        void lower();

    private:
        friend class AsyncScope;
        Guard(std::shared_ptr<const detail::ScopeState> state, std::function<void()> lower)
            : m_state(std::move(state)), m_lower(std::move(lower))
        { }

        std::shared_ptr<const detail::ScopeState> m_state;
        std::function<void()> m_lower;
    };

    explicit AsyncScope(Executor &executor);
    // Cancels every job still running; no stamp is current any more.
    ~AsyncScope();
    AsyncScope(const AsyncScope &) = delete;
    AsyncScope &operator=(const AsyncScope &) = delete;

    std::uint64_t epoch() const { return m_state->epoch.load(); }
    Stamp stamp() const { return Stamp(m_state, m_state->epoch.load()); }
    // Starts a new epoch: the stamps taken so far stop being current and the jobs started so far
    // are cancelled.
    void advance();

    // The guard of a state just raised: `lower` runs when the operation that holds the guard
    // ends, unless the scope has ended first. Advancing the scope does not stop it: what was
    // raised is lowered all the same.
    [[nodiscard]] Guard lowerOnExit(std::function<void()> lower) const
    {
        return Guard(m_state, std::move(lower));
    }

    // Starts a job on the scope's executor, as spawn() does, in the current epoch. The job is
    // cancelled when the scope advances or ends (one cancelled before it began ends with
    // CancellationError without running makeTask's task); the handle may be dropped.
    template <class MakeTask>
    auto spawn(MakeTask makeTask)
        -> JobHandle<typename detail::TaskValue<std::invoke_result_t<MakeTask &>>::type>
    {
        using T = typename detail::TaskValue<std::invoke_result_t<MakeTask &>>::type;
        std::uint64_t id = 0;
        {
            std::lock_guard lock(m_state->mutex);
            id = m_state->nextJob++;
            m_state->jobs.emplace(id, detail::ScopeState::Entry{m_state->epoch.load(), {}});
        }
        auto body = [state = m_state, id, makeTask = std::move(makeTask)]() mutable -> Task<T> {
            // However the job ends, it leaves the scope's list.
            const Forget forget{state.get(), id};
            // A job that its scope ended before it began never runs: its owner may be gone.
            co_await checkCancellation();
            co_return co_await makeTask().asJobBody();
        };
        JobHandle<T> handle = tarvex::spawn(*m_executor, std::move(body));
        std::lock_guard lock(m_state->mutex);
        const auto entry = m_state->jobs.find(id);
        if (entry != m_state->jobs.end())
            entry->second.cancel = [handle] { handle.cancel(); };
        return handle;
    }

private:
    struct Forget
    {
        detail::ScopeState *state;
        std::uint64_t id;
        ~Forget() { state->forget(id); }
    };

    Executor *m_executor;
    std::shared_ptr<detail::ScopeState> m_state;
};

} // namespace tarvex
