#pragma once

#include <exception>

namespace tarvex {

// Thrown where a cancelled job stops: a sleep, checkCancellation(), a cancelled adapter wait, and
// the resumption after any wait (see attempt() for the exceptions).
// It is the normal end of a cancelled job, never reported as an unawaited error.
class CancellationError : public std::exception
{
public:
    const char *what() const noexcept override;
};

} // namespace tarvex
