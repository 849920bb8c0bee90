#pragma once

#include "lesson/CaptionStreaming.h"
#include "support/async/Task.h"

namespace tarvex {

// A caption source whose stream is opened, drained and cancelled explicitly.
class ManagedCaptionStreaming : public CaptionStreaming
{
public:
    // Prepares the lesson audio, readies the service-side classroom, connects the speech service
    // and returns once events can flow; every event carries the request's session identifier and
    // generation, and the stream ends when the connection ends. Fails like
    // LessonStarting::start.
    virtual Task<AsyncStream<CaptionEvent>> open(CaptionStreamRequest request) = 0;

    // Stops the lesson audio, lets the service deliver what is pending and ends the event stream.
    // Never fails; a drain that did not end cleanly leaves its reason (such as finishTimedOut)
    // for notice().
    virtual Task<void> finish() = 0;

    // Stops the stream at once without draining. Never fails.
    virtual Task<void> cancel() = 0;
};

} // namespace tarvex
