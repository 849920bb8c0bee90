#pragma once

namespace tarvex::detail {

// A finished child normally hands control straight back to its parent (symmetric transfer). g++
// makes that a tail call only when optimising, so in debug builds every child that finishes
// without suspending nests its parent one stack level deeper; a loop awaiting many such
// children would overflow the stack. The budget bounds the direct hand-backs within one run of
// executor work; past it the parent is posted to its executor, which unwinds the stack.
class TransferBudget
{
public:
    // Called by executors before each item of work they run.
    static void reset();
    // Whether a direct hand-back is still allowed on this thread (and counts it).
    static bool take();
};

} // namespace tarvex::detail
