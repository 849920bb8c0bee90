#pragma once

#include <functional>

namespace tarvex {

// Handles the main thread's events until `condition` holds or `timeoutMs` have passed, and says
// whether it holds. It blocks only while no event is waiting and checks again after each one,
// so a test that waits for a peer on the network runs as fast as the exchange does, where
// QTest::qWaitFor sleeps between its passes.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

} // namespace tarvex
