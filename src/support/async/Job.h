#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace tarvex::detail {

// The cancellation side of one spawned job, shared by every task the job awaits.
// Cancellation handlers run on the thread that calls cancel(); they must only post or cancel and
// may run while the suspended code they belong to is already resuming, so they hold what they
// touch by shared ownership.
class Job
{
public:
    using HandlerId = std::uint64_t;

    virtual ~Job() = default;

    void cancel();
    bool isCancelled() const;

    // Keeps handler until removed or run by cancel(); runs it at once (and returns 0) when the
    // job is already cancelled.
    HandlerId addCancellationHandler(std::function<void()> handler);
    void removeCancellationHandler(HandlerId id);

    // Counts the suspensions of the job's coroutines, so that an awaiter can tell whether the job
    // was suspended (and other work ran) while a child task ran. Counted before the suspension is
    // armed, since the job may resume and end on another thread right after; withdrawn when the
    // awaiter did not suspend after all.
    void noteSuspension() { m_suspensions.fetch_add(1); }
    void withdrawSuspension() { m_suspensions.fetch_sub(1); }
    std::uint64_t suspensions() const { return m_suspensions.load(); }

private:
    std::atomic<std::uint64_t> m_suspensions{0};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    std::vector<std::pair<HandlerId, std::function<void()>>> m_handlers;
    HandlerId m_nextId = 1;
};

} // namespace tarvex::detail
