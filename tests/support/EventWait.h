#pragma once

#include <functional>

namespace tarvex {

// Handles the main thread's events until `condition` holds or `timeoutMs` have passed, and says
// whether it holds. It checks again after every event, and at least every two milliseconds, so
// a test that waits for a peer on the network runs as fast as the exchange does, where
// QTest::qWaitFor sleeps 10 ms between its passes.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

} // namespace tarvex
