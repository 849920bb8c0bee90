#pragma once

#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class Clock;

// While the service asks the client to wait, or an intent is still undelivered, reads the
// account's classroom again now and then, for at most three minutes and four reads, with steps
// that grow so that a wait that stays in place is asked about ever less often. What a read is,
// and whether the wait still stands, its owner says.
class ControlWaitPolling
{
public:
    // The polling's lifetime, its most reads, and the bounds of its steps, in seconds.
    static constexpr double lifetime = 180;
    static constexpr int maximumReads = 4;
    static constexpr double minimumStep = 5;
    static constexpr double maximumStep = 60;

    // What one polling asks of its owner.
    struct Rounds
    {
        // Whether the wait still concerns the polling at all.
        std::function<bool()> mayGoOn;
        // The step the service asked for, before it is bounded.
        std::function<double()> delay;
        // Reads again; false once there is nothing left to wait for.
        std::function<Task<bool>()> read;
    };

    // The polling sleeps on `clock`, the boot-time clock.
    explicit ControlWaitPolling(std::shared_ptr<Clock> clock);

    bool isRunning() const { return m_job.isValid(); }
    // Tells pollings apart; kept after a stop, for whoever watched the last one.
    const std::optional<QUuid> &token() const { return m_token; }
    // Starts a polling of `rounds` unless one already runs.
    void schedule(Rounds rounds);
    // Cancels a running polling; whatever it still has under way drops its result.
    void stop();

private:
    Task<void> poll(Rounds rounds);

    const std::shared_ptr<Clock> m_clock;
    std::optional<QUuid> m_token;
    JobHandle<void> m_job;
    // Never advanced: its stamps tell whether the polling still exists.
    AsyncScope m_jobs;
};

} // namespace tarvex
