#include "classroom/CaptionRelay.h"

#include "captions/SonioxCaptionConnection.h"
#include "captions/SonioxFailure.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"
#include "support/async/StreamBuffering.h"
#include "support/async/YieldResult.h"

#include <utility>
#include <vector>

namespace tarvex {

namespace {

// Everything the connection has given and the relay not yet taken: its events of one reply come
// together, so they are handed on together.
Task<std::optional<std::vector<CaptionEvent>>> nextEvents(AsyncStream<CaptionEvent> events)
{
    co_return co_await events.nextBatch();
}

} // namespace

CaptionRelay::CaptionRelay(QObject *parent) : QObject(parent), m_jobs(mainExecutor()) { }

AsyncStream<CaptionEvent> CaptionRelay::begin(Connection connection, ClassroomStamp stamp,
                                              CaptionStreamRequest request)
{
    m_connection = connection;
    const AsyncStream<CaptionEvent> output(StreamBuffering::bufferingOldest(eventBuffer));
    m_output = output;
    m_bridge = m_jobs.spawn([this, connection, stamp, request, output]() -> Task<void> {
        Task<void> relaying = relay(connection, stamp, request, output);
        co_await std::move(relaying);
    });
    return output;
}

CaptionRelay::Connection CaptionRelay::takeConnection()
{
    return std::exchange(m_connection, nullptr);
}

JobHandle<void> CaptionRelay::release()
{
    return std::exchange(m_bridge, JobHandle<void>());
}

void CaptionRelay::finishOutput()
{
    if (m_output) {
        m_output->finish();
        m_output.reset();
    }
}

Task<void> CaptionRelay::waitUntilOver() const
{
    const JobHandle<void> bridge = m_bridge;
    Task<void> waiting = waitUntilOver(bridge);
    co_await std::move(waiting);
}

Task<void> CaptionRelay::waitUntilOver(JobHandle<void> bridge)
{
    if (!bridge.isValid())
        co_return;
    // How the relay ended is its own to report.
    static_cast<void>(co_await attempt(bridge.value()));
}

Task<void> CaptionRelay::relay(Connection connection, ClassroomStamp stamp,
                               CaptionStreamRequest request, AsyncStream<CaptionEvent> output)
{
    // The reader is never left waiting: a relay that ends at a wait because its owner went away
    // finishes the stream too. A second finish is a no-op.
    struct FinishOnExit
    {
        AsyncStream<CaptionEvent> stream;
        ~FinishOnExit() { stream.finish(); }
    };
    const FinishOnExit finishing{output};
    const AsyncStream<CaptionEvent> events = connection->events();
    std::exception_ptr error;
    while (true) {
        Outcome<std::optional<std::vector<CaptionEvent>>> batch =
            co_await attempt(nextEvents(events));
        if (batch.failed()) {
            error = batch.error();
            break;
        }
        if (!batch.value()) {
            // Drained: the service finished the connection.
            output.finish();
            co_return;
        }
        if (!stamp.isCurrent()) {
            output.finish();
            co_return;
        }
        // A stream whose reader has gone takes nothing, and that is no fault of the connection.
        if (output.yieldAll(std::move(*batch.value())).kind ==
            YieldResult<std::vector<CaptionEvent>>::Kind::dropped) {
            error = std::make_exception_ptr(SonioxFailure(SonioxFailure::slowConsumer));
            break;
        }
    }

    if (!stamp.isCurrent()) {
        output.finish();
        co_return;
    }
    // The relay's jobs end with their owner, so a relay still running after a wait has an owner
    // to tell.
    co_await connection->cancel();
    emit connectionLost(error);
    const std::optional<QUuid> identity = co_await connection->identity();
    static_cast<void>(output.yield(CaptionEvent{
        request.sessionID, request.generation, request.nextCursor, CaptionEvent::Disconnected{},
        identity, std::nullopt, std::nullopt, std::nullopt}));
    emit disconnectionTold();
    output.finish();
}

} // namespace tarvex
