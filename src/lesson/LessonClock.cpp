#include "lesson/LessonClock.h"

#include "support/AssignAndNotify.h"
#include "support/async/Every.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

constexpr double tickPeriod = 0.25;

void stopJob(std::optional<JobHandle<void>> &job)
{
    if (job)
        job->cancel();
    job.reset();
}

} // namespace

LessonClock::LessonClock(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) { }

// Destruction cancels neither loop: each holds the clock weakly and ends once it is gone.
LessonClock::~LessonClock() = default;

double LessonClock::now() const
{
    return m_clock->now();
}

// ---- the lesson's running time

void LessonClock::run()
{
    m_runningSince = now();
    m_elapsedTask = spawn(mainExecutor(), [weak = QPointer(this), clock = m_clock] {
        return elapsedTask(weak, clock);
    });
}

Task<void> LessonClock::elapsedTask(QPointer<LessonClock> weak, std::shared_ptr<Clock> clock)
{
    auto tick = [weak] {
        if (!weak)
            return false;
        weak->refreshElapsed();
        return true;
    };
    co_await every(*clock, tickPeriod, tick);
}

void LessonClock::refreshElapsed()
{
    if (!m_runningSince)
        return;
    const double running = std::max(0.0, now() - *m_runningSince);
    setElapsed(std::max(m_elapsed, m_accumulated + running));
}

void LessonClock::stop()
{
    refreshElapsed();
    m_accumulated = m_elapsed;
    m_runningSince.reset();
    stopJob(m_elapsedTask);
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
    if (m_resumeWaitRemainingSeconds.value_or(0) < 1)
        return;
    m_resumeWaitTask = spawn(mainExecutor(), [weak = QPointer(this), clock = m_clock] {
        return resumeWaitTask(weak, clock);
    });
}

Task<void> LessonClock::resumeWaitTask(QPointer<LessonClock> weak, std::shared_ptr<Clock> clock)
{
    auto tick = [weak] {
        if (!weak)
            return false;
        weak->refreshResumeWait();
        if (weak->m_resumeWaitRemainingSeconds.value_or(0) == 0) {
            weak->m_resumeWaitTask.reset();
            return false;
        }
        return true;
    };
    co_await every(*clock, tickPeriod, tick);
}

void LessonClock::refreshResumeWait()
{
    if (!m_resumeWaitDeadline)
        return;
    const double remaining = std::max(0.0, *m_resumeWaitDeadline - now());
    setResumeWaitRemainingSeconds(static_cast<qint64>(std::ceil(remaining)));
}

void LessonClock::clearResumeWait()
{
    stopJob(m_resumeWaitTask);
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
