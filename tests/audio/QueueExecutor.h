#pragma once

#include "support/async/Executor.h"

#include <deque>
#include <functional>
#include <mutex>

namespace tarvex::test {

// An executor that only keeps what is posted until the test runs it, so that a test decides when
// a conversion pass happens.
class QueueExecutor final : public Executor
{
public:
    void post(std::function<void()> work) override
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }

    // Runs everything posted, including what is posted meanwhile.
    void runAll()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(m_mutex);
                if (m_work.empty())
                    return;
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            work();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
};

} // namespace tarvex::test
