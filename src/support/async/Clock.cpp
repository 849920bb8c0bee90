/*
 * Suspends a sleeper only when time remains before its deadline, leaving the timer itself to
 * schedule().
 */
#include "support/async/Clock.h"

#include "support/async/Cancellation.h"
#include "support/async/Wait.h"

namespace tarvex {

Clock::~Clock() = default;

Task<void> Clock::sleepUntil(double deadline)
{
    // Comes before the deadline test, so a cancelled job throws even when the deadline has passed.
    co_await checkCancellation();
    if (now() >= deadline)
        co_return;
    co_await detail::Wait([this, deadline](const std::shared_ptr<detail::Suspension> &wake) {
        schedule(deadline, wake);
    });
}

Task<void> Clock::sleep(double seconds)
{
    co_await sleepUntil(now() + seconds);
}

} // namespace tarvex
