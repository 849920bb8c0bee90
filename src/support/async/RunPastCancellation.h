#pragma once

#include "support/async/PromiseBase.h"

namespace tarvex {

// `co_await runPastCancellation()` at the start of an operation whose own answer to its
// caller's cancellation is part of its contract (a typed "cancelled" failure): from here on the
// operation runs as attemptEvenIfCancelled() runs its task, and whatever it ends with reaches
// the awaiter instead of the awaiter's CancellationError. The awaiter stops at its own next
// wait. Does not suspend. A flag the operation raises is lowered by a guard all the same
// (AsyncScope::lowerOnExit): the mark covers this operation's waits, not its callers'.
inline detail::RunPastCancellation runPastCancellation()
{
    return {};
}

} // namespace tarvex
