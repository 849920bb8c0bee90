#pragma once

#include <functional>

namespace tarvex {

// Runs work later, one item at a time, in the order it was posted (FIFO).
// post() may be called from any thread and never runs the work inside the call itself.
// Posted work must not throw.
class Executor
{
public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> work) = 0;
};

} // namespace tarvex
