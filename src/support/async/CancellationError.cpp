/*
 * Gives every cancellation the same fixed text, with no allocation.
 */
#include "support/async/CancellationError.h"

namespace tarvex {

const char *CancellationError::what() const noexcept
{
    return "cancelled";
}

} // namespace tarvex
