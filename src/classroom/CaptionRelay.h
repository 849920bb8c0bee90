#pragma once

#include "classroom/ClassroomStamp.h"
#include "lesson/CaptionEvent.h"
#include "lesson/CaptionStreamRequest.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QObject>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>

namespace tarvex {

class SonioxCaptionConnection;

// The lesson's speech connection and the stream of its caption events handed to the
// coordinator. It copies the connection's events into that stream and tells what the end of the
// connection means: a drained connection ends the stream quietly; any other end is told
// (connectionLost), the coordinator is told it was disconnected, and then that is told too
// (disconnectionTold), so that the classroom can be left paused on the service.
class CaptionRelay : public QObject
{
    Q_OBJECT

public:
    using Connection = std::shared_ptr<SonioxCaptionConnection>;

    // Events the connection gives at once are handed on together; once this many wait
    // undelivered in the stream, the next ones end the connection: a reader that falls behind
    // must not make memory grow.
    static constexpr std::size_t eventBuffer = 16;

    explicit CaptionRelay(QObject *parent = nullptr);

    const Connection &connection() const { return m_connection; }
    bool hasOutput() const { return m_output.has_value(); }
    bool isRunning() const { return m_bridge.isValid(); }
    // Holds `connection` and starts its relay for the run and account of `stamp`. The relay
    // reads before the connection starts, so events that come early wait in the returned stream.
    AsyncStream<CaptionEvent> begin(Connection connection, ClassroomStamp stamp,
                                    CaptionStreamRequest request);
    // Lets go of the connection without ending it.
    Connection takeConnection();
    // Lets go of the relay without waiting for it; it ends by itself.
    JobHandle<void> release();
    // Ends the coordinator's event stream once, whichever road (drain, failure, cancel) gets
    // there first.
    void finishOutput();

    // Returns once the current relay, if any, is over, however it ended: whoever waits here
    // only needs it to be done, as the relay reports its own ending.
    Task<void> waitUntilOver() const;
    static Task<void> waitUntilOver(JobHandle<void> bridge);

signals:
    // The connection ended other than by a drain, with `error`; it has been cancelled.
    void connectionLost(std::exception_ptr error);
    // The coordinator has been told the connection is gone.
    void disconnectionTold();

private:
    friend class ClassroomServiceProbe; // tests only

    Task<void> relay(Connection connection, ClassroomStamp stamp, CaptionStreamRequest request,
                     AsyncStream<CaptionEvent> output);

    Connection m_connection;
    std::optional<AsyncStream<CaptionEvent>> m_output;
    JobHandle<void> m_bridge;
    // Never advanced: a relay outlives the run it began in, and ends with its owner.
    AsyncScope m_jobs;
};

} // namespace tarvex
