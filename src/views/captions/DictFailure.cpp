/*
 * Gives each kind of failure a fixed message; the strings are literals, so the returned pointer
 * stays valid after the exception is gone.
 */
#include "views/captions/DictFailure.h"

namespace tarvex {

const char *DictFailure::what() const noexcept
{
    switch (m_kind) {
    case Kind::unavailable:
        return "the dictionary server is unavailable";
    case Kind::timedOut:
        return "the dictionary server did not answer in time";
    case Kind::malformedReply:
        return "the dictionary server's answer was malformed or cut off";
    case Kind::replyTooLarge:
        return "the dictionary server's answer was too large";
    case Kind::invalidWord:
        return "the word cannot be looked up";
    }
    // Reached only when m_kind holds a value outside the enumerators.
    return "dictionary look-up failed";
}

} // namespace tarvex
