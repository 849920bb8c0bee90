#pragma once

#include <optional>

namespace tarvex {

// What AsyncStream::yield did with an element.
template <class T>
struct YieldResult
{
    enum class Kind { enqueued, dropped, terminated };

    Kind kind = Kind::enqueued;
    // With dropped: the element that was dropped (the refused new one, or the oldest waiting one).
    std::optional<T> dropped;

    bool operator==(const YieldResult &) const = default;
};

} // namespace tarvex
