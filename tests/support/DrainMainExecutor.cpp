/*
 * Forwards to drain() on the executor that MainExecutor::instance() returns.
 */
#include "DrainMainExecutor.h"

#include "support/async/MainExecutor.h"

namespace tarvex {

void drainMainExecutor()
{
    MainExecutor::instance().drain();
}

} // namespace tarvex
