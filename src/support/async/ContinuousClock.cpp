/*
 * Reads the boot-time clock and turns a deadline on it into a one-shot kernel timer. schedule()
 * only hands over a factory: the descriptor and its notifier are created on the main thread, which
 * also watches them. Firing and cancellation both end in the notifier's destructor, which closes
 * the descriptor.
 */
#include "support/async/ContinuousClock.h"

#include "support/async/MainThreadTimer.h"
#include "support/async/Suspension.h"

#include <QSocketNotifier>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tarvex {

namespace {

timespec toTimespec(double seconds)
{
    timespec value{};
    double whole = 0;
    const double fraction = std::modf(std::max(0.0, seconds), &whole);
    value.tv_sec = static_cast<time_t>(whole);
    // Rounded up, so that the conversion does not make the timer early: a fraction of 0.5 ns
    // becomes 1 ns.
    value.tv_nsec = static_cast<long>(std::ceil(fraction * 1e9));
    // Rounding up can reach a full second, which tv_nsec may not hold: 1.9999999999 gives
    // 1000000000, carried to 2 s and 0 ns.
    if (value.tv_nsec >= 1000000000L) {
        value.tv_sec += 1;
        value.tv_nsec -= 1000000000L;
    }
    return value;
}

// A one-shot kernel timer at an absolute boot-time deadline; the notifier owns the descriptor.
class BootTimeTimer final : public QSocketNotifier
{
public:
    explicit BootTimeTimer(int fd) : QSocketNotifier(fd, QSocketNotifier::Read), m_fd(fd) { }
    ~BootTimeTimer() override
    {
        // The notifier must stop watching the descriptor before it is closed.
        setEnabled(false);
        ::close(m_fd);
    }

private:
    int m_fd;
};

} // namespace

double ContinuousClock::now() const
{
    timespec value{};
    ::clock_gettime(CLOCK_BOOTTIME, &value);
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_nsec) / 1e9;
}

void ContinuousClock::schedule(double deadline, const std::shared_ptr<detail::Suspension> &wake)
{
    detail::armMainThreadTimer(wake, [deadline, wake]() -> QObject * {
        const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0)
            qFatal("tarvex: no boot-time timer available");
        itimerspec setting{};
        setting.it_value = toTimespec(deadline);
        ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &setting, nullptr);
        auto *timer = new BootTimeTimer(fd);
        QObject::connect(timer, &QSocketNotifier::activated, timer, [timer, fd, wake] {
            std::uint64_t expirations = 0;
            // The descriptor is non-blocking, so a notification without an expiry fails here and
            // leaves the timer waiting.
            if (::read(fd, &expirations, sizeof expirations) != sizeof expirations)
                return;
            timer->setEnabled(false);
            wake->resume();
            // Deferred, because this lambda runs inside the timer's own signal.
            timer->deleteLater();
        });
        return timer;
    });
}

} // namespace tarvex
