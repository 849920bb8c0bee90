/*
 * Keeps the time as a plain number and a list of sleepers, which advance() wakes one by one
 * through takeNextDue(). The mutex is released before resume() and drain() run, because the work
 * they start may call now() or schedule(), which lock it again.
 */
#include "support/async/ManualClock.h"

#include "support/async/MainExecutor.h"
#include "support/async/Suspension.h"

#include <algorithm>

namespace tarvex {

ManualClock::ManualClock(double start) : m_now(start) { }

double ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualClock::schedule(double deadline, const std::shared_ptr<detail::Suspension> &wake)
{
    std::lock_guard lock(m_mutex);
    m_sleepers.push_back({deadline, m_nextOrder++, wake});
}

std::shared_ptr<detail::Suspension> ManualClock::takeNextDue(double limit)
{
    std::lock_guard lock(m_mutex);
    // Cancelled sleepers go first, so that time never stops at their deadlines.
    std::erase_if(m_sleepers, [](const Sleeper &sleeper) { return sleeper.wake->isDone(); });
    const auto next = std::min_element(
        m_sleepers.begin(), m_sleepers.end(), [](const Sleeper &a, const Sleeper &b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
        });
    if (next == m_sleepers.end() || next->deadline > limit)
        return nullptr;
    std::shared_ptr<detail::Suspension> wake = next->wake;
    // A deadline already past must not turn time back: at 5, a sleeper due at 3 leaves the time at
    // 5.
    m_now = std::max(m_now, next->deadline);
    m_sleepers.erase(next);
    return wake;
}

void ManualClock::advance(double seconds)
{
    MainExecutor &main = MainExecutor::instance();
    main.drain();
    double target = 0;
    {
        std::lock_guard lock(m_mutex);
        target = m_now + seconds;
    }
    // Each round searches the list afresh, so sleeps begun by woken work count too: advancing from
    // 0 by 10, a sleeper woken at 4 that sleeps until 7 wakes again within this call.
    while (const std::shared_ptr<detail::Suspension> wake = takeNextDue(target)) {
        wake->resume();
        main.drain();
    }
    {
        std::lock_guard lock(m_mutex);
        m_now = std::max(m_now, target);
    }
    main.drain();
}

int ManualClock::sleeperCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_sleepers.begin(), m_sleepers.end(),
                      [](const Sleeper &sleeper) { return !sleeper.wake->isDone(); }));
}

} // namespace tarvex
