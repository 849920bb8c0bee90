#pragma once

#include "classroom/ClassroomStamp.h"
#include "lesson/CaptionEvent.h"
#include "lesson/CaptionStreamRequest.h"
#include "support/async/AsyncStream.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <memory>

namespace tarvex {

class ClassroomService;
class SonioxCaptionConnection;

// Copies the lesson connection's caption events into the stream handed to the coordinator, and
// decides what the end of the connection means for the lesson: a drained connection ends the
// stream quietly; any other end tells the coordinator it was disconnected and leaves the
// classroom paused on the service, unless it is to be finished.
class CaptionRelay
{
public:
    using Connection = std::shared_ptr<SonioxCaptionConnection>;

    explicit CaptionRelay(ClassroomService &service);

    // Starts the relay of `connection` for the run and account of `stamp`. It reads before the
    // connection starts, so events that come early wait in `output`.
    void begin(Connection connection, ClassroomStamp stamp, CaptionStreamRequest request,
               AsyncStream<CaptionEvent> output);
    bool isRunning() const { return m_bridge.isValid(); }
    // Lets go of the relay without waiting for it; it ends by itself.
    JobHandle<void> release();

    // Returns once the current relay, if any, is over, however it ended: whoever waits here
    // only needs it to be done, as the relay reports its own ending.
    Task<void> waitUntilOver() const;
    static Task<void> waitUntilOver(JobHandle<void> bridge);

private:
    Task<void> relay(Connection connection, ClassroomStamp stamp, CaptionStreamRequest request,
                     AsyncStream<CaptionEvent> output);

    ClassroomService &m_service;
    JobHandle<void> m_bridge;
};

} // namespace tarvex
