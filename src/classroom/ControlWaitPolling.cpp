#include "classroom/ControlWaitPolling.h"

#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvex {

ControlWaitPolling::ControlWaitPolling(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)), m_jobs(mainExecutor())
{ }

void ControlWaitPolling::schedule(Rounds rounds)
{
    if (m_job.isValid())
        return;
    const QUuid token = QUuid::createUuid();
    m_token = token;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    m_job = m_jobs.spawn([this, rounds = std::move(rounds), token, alive]() -> Task<void> {
        co_await poll(rounds);
        // Only this polling forgets itself: an older one that ends late must not forget a newer
        // one.
        if (alive.isCurrent() && m_token == token) {
            m_job = JobHandle<void>();
            m_token.reset();
        }
    });
}

void ControlWaitPolling::stop()
{
    m_job.cancel();
    m_job = JobHandle<void>();
}

Task<void> ControlWaitPolling::poll(Rounds rounds)
{
    // The loop sleeps on the clock after its owner may have gone.
    const std::shared_ptr<Clock> clock = m_clock;
    const double deadline = clock->now() + lifetime;
    if (!rounds.mayGoOn())
        co_return;
    double step = std::clamp(rounds.delay(), minimumStep, maximumStep);
    for (int reads = 0;;) {
        try {
            co_await clock->sleep(step);
        } catch (const CancellationError &) {
            // Stopped by a cancel or an identity invalidation, which own what follows.
            co_return;
        }
        // A polling that went is cancelled with its scope.
        if (clock->now() >= deadline || (co_await isCancelled()))
            co_return;
        const bool waiting = co_await rounds.read();
        ++reads;
        if (!waiting || reads == maximumReads)
            co_return;
        // The floor doubles after every read (10, 20, 40 s), so a wait that stays in place is
        // asked about ever less often.
        const double floor = 10 * std::pow(2.0, reads - 1);
        step = std::min(std::max(rounds.delay(), floor), maximumStep);
    }
}

} // namespace tarvex
