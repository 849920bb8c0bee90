#pragma once

#include "support/async/Executor.h"
#include "support/async/WorkQueue.h"

namespace tarvex {

// The executor of the Qt main (GUI) thread. Work runs from the main thread's event loop, or
// from drain().
class MainExecutor final : public Executor
{
public:
    static MainExecutor &instance();

    void post(std::function<void()> work) override;

    // Runs queued work on the calling thread, which must be the main thread, until the queue is
    // empty (work queued meanwhile included). Meant for tests and ManualClock; never call it from
    // inside a task.
    void drain();

private:
    MainExecutor() = default;

    WorkQueue m_queue;
};

// The main thread's executor.
Executor &mainExecutor();

} // namespace tarvex
