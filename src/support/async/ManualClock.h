#pragma once

#include "support/async/Clock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvex {

// A clock for tests: time moves only when advance() is called.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(double start = 0);

    double now() const override;

    // Moves time forward by seconds. First runs the main executor's queued work (so operations
    // just started reach their sleeps), then wakes the sleepers whose deadlines fall within the
    // step in deadline order (equal deadlines in the order they began), with now() at each
    // sleeper's deadline, running the main executor's queue after each wake so the work it posts
    // happens before the next sleeper wakes. Ends with now() at the new time and the queue run
    // again. Call it from the main thread, outside any task.
    void advance(double seconds);

    // How many sleeps are still waiting (cancelled ones excluded).
    int sleeperCount() const;

protected:
    void schedule(double deadline, const std::shared_ptr<detail::Suspension> &wake) override;

private:
    struct Sleeper
    {
        double deadline;
        std::uint64_t order;
        std::shared_ptr<detail::Suspension> wake;
    };
    std::shared_ptr<detail::Suspension> takeNextDue(double limit);

    mutable std::mutex m_mutex;
    double m_now;
    std::uint64_t m_nextOrder = 0;
    std::vector<Sleeper> m_sleepers;
};

} // namespace tarvex
