#pragma once

#include <coroutine>
#include <functional>
#include <mutex>

namespace tarvex {
class Executor;
}

namespace tarvex::detail {

// One suspended coroutine, resumed exactly once on its own executor: either by the event it waits
// for (resume) or by its job's cancellation (cancel), whichever comes first.
class Suspension
{
public:
    Suspension(Executor *executor, std::coroutine_handle<> handle);

    // Each returns false when the other already won.
    bool resume();
    bool cancel();

    bool isDone() const;
    bool wasCancelled() const;

    // Runs when cancel() wins, on the cancelling thread (for example to stop a timer). Set after
    // the suspension was already decided, it is dropped.
    void setCancelHook(std::function<void()> hook);

private:
    enum class State { pending, resumed, cancelled };
    bool settle(State to);

    Executor *m_executor;
    std::coroutine_handle<> m_handle;
    mutable std::mutex m_mutex;
    State m_state = State::pending;
    std::function<void()> m_cancelHook;
};

} // namespace tarvex::detail
