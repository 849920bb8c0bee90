/*
 * Changes the cancelled flag and the handler list under one mutex, so a handler is either stored
 * for cancel() to take or run by the call that adds it. Handlers run outside the lock, so one may
 * call back into the job without deadlock.
 */
#include "support/async/Job.h"

#include <algorithm>

namespace tarvex::detail {

void Job::cancel()
{
    std::vector<std::pair<HandlerId, std::function<void()>>> handlers;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled.load())
            return;
        m_cancelled.store(true);
        handlers.swap(m_handlers);
    }
    for (auto &entry : handlers)
        entry.second();
}

bool Job::isCancelled() const
{
    return m_cancelled.load();
}

Job::HandlerId Job::addCancellationHandler(std::function<void()> handler)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancelled.load()) {
            const HandlerId id = m_nextId++;
            m_handlers.emplace_back(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

void Job::removeCancellationHandler(HandlerId id)
{
    // 0 stands for a handler that ran at once and was never stored; stored ids start at 1.
    if (id == 0)
        return;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_handlers, [id](const auto &entry) { return entry.first == id; });
}

} // namespace tarvex::detail
