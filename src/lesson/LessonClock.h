#pragma once

#include "support/async/Clock.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace tarvex {

// The two clocks a lesson shows: the lesson's running time, counted while its stream runs and
// refreshed four times a second, and the countdown of a service's request to wait before the
// lesson is resumed. Both tick on the injected clock, so tests move them by hand.
//
// It lives on the main thread, inside the session coordinator. Its ticking jobs hold it as a
// QPointer: a tick, which follows the loop's only suspension, goes on only while the clock is
// still there; stopping a loop cancels its job, which ends its sleep at once.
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
    static Task<void> elapsedTask(QPointer<LessonClock> weak, std::shared_ptr<Clock> clock);
    static Task<void> resumeWaitTask(QPointer<LessonClock> weak, std::shared_ptr<Clock> clock);

    void setElapsed(double elapsed);
    void setResumeWaitRemainingSeconds(std::optional<qint64> seconds);

    const std::shared_ptr<Clock> m_clock;
    double m_elapsed = 0;
    double m_accumulated = 0;
    std::optional<double> m_runningSince;
    std::optional<JobHandle<void>> m_elapsedTask;
    std::optional<qint64> m_resumeWaitRemainingSeconds;
    std::optional<double> m_resumeWaitDeadline;
    std::optional<JobHandle<void>> m_resumeWaitTask;
};

} // namespace tarvex
