#pragma once

#include <cstddef>

namespace tarvex {

// How an AsyncStream holds elements that the consumer has not read yet.
struct StreamBuffering
{
    enum class Kind { unbounded, bufferingOldest, bufferingNewest };

    Kind kind = Kind::unbounded;
    std::size_t limit = 0;

    // Keeps every element.
    static StreamBuffering unbounded() { return {Kind::unbounded, 0}; }
    // Keeps the oldest limit elements: a full buffer refuses the new element (or a batch of
    // elements yielded together, as a whole; a batch that finds room is taken whole).
    static StreamBuffering bufferingOldest(std::size_t limit)
    {
        return {Kind::bufferingOldest, limit};
    }
    // Keeps the newest limit elements: a full buffer drops its oldest waiting element.
    static StreamBuffering bufferingNewest(std::size_t limit)
    {
        return {Kind::bufferingNewest, limit};
    }
};

// Why a stream ended, as told to its onTermination callback.
enum class StreamTermination { finished, cancelled };

} // namespace tarvex
