/*
 * Counts hand-backs per thread: after reset(), take() returns true 64 times, then false until the
 * next reset().
 */
#include "support/async/TransferBudget.h"

namespace tarvex::detail {

namespace {

constexpr int maximumDirectTransfers = 64;
thread_local int directTransfers = 0;

} // namespace

void TransferBudget::reset()
{
    directTransfers = 0;
}

bool TransferBudget::take()
{
    return ++directTransfers <= maximumDirectTransfers;
}

} // namespace tarvex::detail
