/*
 * Waits, within a time limit, for a transport's activity count to pass an earlier reading.
 */
#include "TransportActivity.h"

#include "EventWait.h"

#include "support/HttpsTransport.h"

namespace tarvex {

bool waitForActivity(const HttpsTransport &transport, quint64 seen, int timeoutMs)
{
    return waitUntil([&] { return transport.activityCount() > seen; }, timeoutMs);
}

} // namespace tarvex
