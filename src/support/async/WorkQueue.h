#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace tarvex {

// The FIFO queue behind an executor. The executor asks its thread for a "pass" whenever push()
// says none is scheduled; a pass runs only what was queued when it began, so a task that keeps
// yielding cannot starve the rest of the thread's event loop.
class WorkQueue
{
public:
    // Appends work; returns true when the caller must schedule a pass.
    bool push(std::function<void()> work);
    // Runs the items queued when the pass began.
    void runPass();
    // Runs items until the queue is empty, including items queued meanwhile.
    void runAll();

private:
    bool runOne();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_items;
    bool m_scheduled = false;
};

} // namespace tarvex
