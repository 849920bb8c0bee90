/*
 * Queues work from any thread and runs it outside the lock, so a running item may push more.
 * m_scheduled stays true from the push that requests a pass until runPass() begins or runAll()
 * finds the queue empty.
 */
#include "support/async/WorkQueue.h"

#include "support/async/TransferBudget.h"

namespace tarvex {

bool WorkQueue::push(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(work));
    if (m_scheduled)
        return false;
    m_scheduled = true;
    return true;
}

bool WorkQueue::runOne()
{
    std::function<void()> work;
    {
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            return false;
        work = std::move(m_items.front());
        m_items.pop_front();
    }
    detail::TransferBudget::reset();
    work();
    return true;
}

void WorkQueue::runPass()
{
    std::size_t count = 0;
    {
        std::lock_guard lock(m_mutex);
        // Work pushed from now on schedules a pass of its own.
        m_scheduled = false;
        count = m_items.size();
    }
    for (std::size_t i = 0; i < count && runOne(); ++i) { }
}

void WorkQueue::runAll()
{
    while (runOne()) { }
    // An item pushed after the last runOne() keeps the flag set, leaving it to the pass already
    // requested.
    std::lock_guard lock(m_mutex);
    if (m_items.empty())
        m_scheduled = false;
}

} // namespace tarvex
