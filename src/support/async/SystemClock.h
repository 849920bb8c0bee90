#pragma once

#include "support/async/Clock.h"

namespace tarvex {

// The monotonic clock (it stops while the computer sleeps), with precise timers on the main
// thread's event loop. now() counts seconds from an arbitrary start.
class SystemClock final : public Clock
{
public:
    double now() const override;

protected:
    void schedule(double deadline, const std::shared_ptr<detail::Suspension> &wake) override;
};

} // namespace tarvex
