#pragma once

#include "support/async/Task.h"

class QNetworkReply;

namespace tarvex {

// `co_await awaitReply(reply)`: returns once the reply has finished (at once when it already
// has); the caller then reads the reply's status and body. Await it on the reply's own (main)
// thread. Cancelling the job ends the wait at once with CancellationError and aborts the reply
// on the main thread; a reply destroyed before it finished ends the wait the same way.
Task<void> awaitReply(QNetworkReply *reply);

} // namespace tarvex
