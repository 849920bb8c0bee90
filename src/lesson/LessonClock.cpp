/*
 * Measures a lesson's running time and the countdown before a resume, both from one injected
 * clock. Each tick recomputes its value from a stored time point instead of adding up periods, so
 * late ticks cause no drift. run() and stop() bracket one stretch of the lesson, and stop() folds
 * it into the accumulated time that the next run() builds on.
 */
#include "lesson/LessonClock.h"

#include "support/AssignAndNotify.h"
#include "support/async/Every.h"
#include "support/async/MainExecutor.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

constexpr double tickPeriod = 0.25;

} // namespace

LessonClock::LessonClock(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)), m_elapsedLoop(mainExecutor()), m_resumeWaitLoop(mainExecutor())
{ }

// Both loops end with their scopes.
LessonClock::~LessonClock() = default;

double LessonClock::now() const
{
    return m_clock->now();
}

// ---- the lesson's running time

void LessonClock::run()
{
    m_runningSince = now();
    m_elapsedLoop.spawn([this] { return elapsedTask(); });
}

Task<void> LessonClock::elapsedTask()
{
    // The job holds the time base, which the loop sleeps on.
    const std::shared_ptr<Clock> clock = m_clock;
    auto tick = [this] {
        refreshElapsed();
        return true;
    };
    co_await every(*clock, tickPeriod, tick);
}

void LessonClock::refreshElapsed()
{
    if (!m_runningSince)
        return;
    const double running = std::max(0.0, now() - *m_runningSince);
    // With 60 seconds accumulated and run() at 100, a tick at 112.5 gives 72.5; the outer max
    // keeps the shown time from falling.
    setElapsed(std::max(m_elapsed, m_accumulated + running));
}

void LessonClock::stop()
{
    // Must precede clearing m_runningSince: without it the refresh returns early and the time
    // since the last tick would be lost.
    refreshElapsed();
    m_accumulated = m_elapsed;
    m_runningSince.reset();
    m_elapsedLoop.advance();
}

void LessonClock::reset()
{
    setElapsed(0);
    m_accumulated = 0;
}

// ---- the wait the service asked for before a resume

void LessonClock::waitToResume(std::optional<qint64> retryAfterSeconds, double receivedAt)
{
    clearResumeWait();
    if (!retryAfterSeconds)
        return;
    m_resumeWaitDeadline = receivedAt + *retryAfterSeconds;
    refreshResumeWait();
    // A wait that is already over when it arrives stays shown as 0 and needs no loop.
    if (m_resumeWaitRemainingSeconds.value_or(0) < 1)
        return;
    m_resumeWaitLoop.spawn([this] { return resumeWaitTask(); });
}

Task<void> LessonClock::resumeWaitTask()
{
    const std::shared_ptr<Clock> clock = m_clock;
    auto tick = [this] {
        refreshResumeWait();
        return m_resumeWaitRemainingSeconds.value_or(0) != 0;
    };
    co_await every(*clock, tickPeriod, tick);
}

void LessonClock::refreshResumeWait()
{
    if (!m_resumeWaitDeadline)
        return;
    const double remaining = std::max(0.0, *m_resumeWaitDeadline - now());
    // Rounding up shows 0 only once the deadline is reached: for a deadline of 130, the time 129.9
    // still gives 1.
    setResumeWaitRemainingSeconds(static_cast<qint64>(std::ceil(remaining)));
}

void LessonClock::clearResumeWait()
{
    m_resumeWaitLoop.advance();
    m_resumeWaitDeadline.reset();
    setResumeWaitRemainingSeconds(std::nullopt);
}

void LessonClock::setElapsed(double elapsed)
{
    assignAndNotify(this, m_elapsed, elapsed, &LessonClock::elapsedChanged);
}

void LessonClock::setResumeWaitRemainingSeconds(std::optional<qint64> seconds)
{
    assignAndNotify(this, m_resumeWaitRemainingSeconds, seconds,
                    &LessonClock::resumeWaitRemainingSecondsChanged);
}

} // namespace tarvex
