#pragma once

#include "support/async/AsyncStream.h"
#include "support/async/Task.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace tarvex::test {

// Reads `stream` into `elements` until the stream ends or `elements` holds `count`: true when it
// ended, false when the count came first and the rest was left waiting, as a reader that hangs
// leaves it. A stream that fails throws its error. `elements` must outlive the reading.
template <typename T, typename Elements>
Task<bool> readStreamInto(AsyncStream<T> stream, Elements &elements, std::size_t count)
{
    while (std::size_t(elements.size()) < count) {
        std::optional<T> element = co_await stream.next();
        if (!element)
            co_return true;
        elements.push_back(std::move(*element));
    }
    co_return false;
}

} // namespace tarvex::test
