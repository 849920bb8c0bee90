#pragma once

#include "support/async/AsyncScope.h"
#include "support/async/Clock.h"
#include "support/async/Task.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tarvex {

// The two clocks a lesson shows: the lesson's running time, counted while its stream runs and
// refreshed four times a second, and the countdown of a service's request to wait before the
// lesson is resumed. Both tick on the injected clock, so tests move them by hand.
//
// It lives on the main thread, inside the session coordinator. Each loop runs in its own scope:
// stopping a loop advances that scope, which cancels its job and so ends its sleep at once, and
// a tick, which follows the loop's only suspension, goes on only while its scope still wants it.
class LessonClock : public QObject
{
    Q_OBJECT
public:
    // clock: the monotonic time base; it must not be null.
    explicit LessonClock(std::shared_ptr<Clock> clock);
    ~LessonClock() override;

    double now() const;

    // Lesson seconds so far; never goes backwards while the lesson runs.
    double elapsed() const { return m_elapsed; }
    // Starts counting from now on top of the time already counted.
    void run();
    // Adds the time since run() and stops counting.
    void stop();
    void refreshElapsed();
    // Back to zero for a new lesson.
    void reset();

    // Whole seconds left of the service's requested wait, rounded up; none while there is none.
    const std::optional<qint64> &resumeWaitRemainingSeconds() const
    {
        return m_resumeWaitRemainingSeconds;
    }
    // Counts down retryAfterSeconds from receivedAt; without seconds only clears the countdown.
    void waitToResume(std::optional<qint64> retryAfterSeconds, double receivedAt);
    void refreshResumeWait();
    void clearResumeWait();

signals:
    void elapsedChanged();
    void resumeWaitRemainingSecondsChanged();

private:
    Task<void> elapsedTask();
    Task<void> resumeWaitTask();

    void setElapsed(double elapsed);
    void setResumeWaitRemainingSeconds(std::optional<qint64> seconds);

    const std::shared_ptr<Clock> m_clock;
    double m_elapsed = 0;
    double m_accumulated = 0;
    std::optional<double> m_runningSince;
    std::optional<qint64> m_resumeWaitRemainingSeconds;
    std::optional<double> m_resumeWaitDeadline;
    // Declared last, so that the loops end before the state they tick.
    AsyncScope m_elapsedLoop;
    AsyncScope m_resumeWaitLoop;
};

} // namespace tarvex
