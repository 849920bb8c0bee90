#pragma once

#include "support/async/Clock.h"

namespace tarvex {

// The boot-time clock: unlike SystemClock it keeps counting while the computer sleeps, and its
// timers (kernel timers on that clock, watched from the main thread) fire on time after a resume.
// now() counts seconds since boot.
class ContinuousClock final : public Clock
{
public:
    double now() const override;

protected:
    void schedule(double deadline, const std::shared_ptr<detail::Suspension> &wake) override;
};

} // namespace tarvex
