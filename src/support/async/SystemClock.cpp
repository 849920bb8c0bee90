/*
 * Turns deadlines in steady-clock seconds into single-shot timers. Each timer keeps its suspension
 * alive through the captured pointer, resumes it once the deadline has passed, and then deletes
 * itself.
 */
#include "support/async/SystemClock.h"

#include "support/async/MainThreadTimer.h"
#include "support/async/Suspension.h"

#include <QTimer>

#include <chrono>
#include <cmath>

namespace tarvex {

namespace {

// Whole milliseconds, rounded up so that the timer never fires before the deadline.
int millisecondsUntil(double deadline, double now)
{
    // A deadline 0.0101 s away gives 11 ms; one already past gives 0.
    return static_cast<int>(std::ceil(std::max(0.0, deadline - now) * 1000.0));
}

double monotonicNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

double SystemClock::now() const
{
    return monotonicNow();
}

void SystemClock::schedule(double deadline, const std::shared_ptr<detail::Suspension> &wake)
{
    detail::armMainThreadTimer(wake, [deadline, wake]() -> QObject * {
        auto *timer = new QTimer;
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, wake] {
            const double current = monotonicNow();
            // A timeout that comes before the deadline starts the timer again for the rest, at
            // least 1 ms, instead of waking the sleeper early.
            if (current < deadline) {
                timer->start(std::max(1, millisecondsUntil(deadline, current)));
                return;
            }
            wake->resume();
            // Deletion is deferred because this lambda runs inside the timer's own signal.
            timer->deleteLater();
        });
        timer->start(millisecondsUntil(deadline, monotonicNow()));
        return timer;
    });
}

} // namespace tarvex
