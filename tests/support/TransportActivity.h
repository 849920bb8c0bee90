#pragma once

#include <QtGlobal>

namespace tarvex {

class HttpsTransport;

// Handles the main thread's events until `transport` has shown activity beyond `seen`, a count
// read earlier from its activityCount(): bytes of an exchange have crossed the network since.
// Says whether they did within `timeoutMs`.
bool waitForActivity(const HttpsTransport &transport, quint64 seen, int timeoutMs = 20000);

} // namespace tarvex
