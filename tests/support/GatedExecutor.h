#pragma once

#include "support/async/Executor.h"
#include "support/async/MainExecutor.h"

#include <deque>
#include <functional>
#include <utility>

namespace tarvex {

// An executor for an object's own work (a secret store's calls) that hands it to the main
// executor, or, while held, keeps it until released, as a Secret Service keeps its answers while
// its unlock prompt is open. Used on the main thread only.
class GatedExecutor final : public Executor
{
public:
    void post(std::function<void()> work) override
    {
        if (m_held)
            m_kept.push_back(std::move(work));
        else
            mainExecutor().post(std::move(work));
    }

    void hold() { m_held = true; }
    // Hands what was kept to the main executor, in order, and lets the next work through.
    void release()
    {
        m_held = false;
        for (std::function<void()> &work : std::exchange(m_kept, {}))
            mainExecutor().post(std::move(work));
    }
    qsizetype kept() const { return qsizetype(m_kept.size()); }

private:
    bool m_held = false;
    std::deque<std::function<void()>> m_kept;
};

} // namespace tarvex
