#include "classroom/CaptionRelay.h"

#include "captions/SonioxCaptionConnection.h"
#include "captions/SonioxFailure.h"
#include "classroom/ClassroomFailureMapping.h"
#include "classroom/ClassroomService.h"
#include "support/async/Attempt.h"
#include "support/async/YieldResult.h"

#include <utility>

namespace tarvex {

namespace {

Task<std::optional<CaptionEvent>> nextEvent(AsyncStream<CaptionEvent> events)
{
    co_return co_await events.next();
}

// Whether the connection ended because it was cancelled by someone who already told the user
// why (a heartbeat that found the classroom over or the network gone).
bool cancelledWithNotice(const std::exception_ptr &error, bool hasNotice)
{
    const std::optional<SonioxFailure> failure = errorAs<SonioxFailure>(error);
    return failure && failure->value() == SonioxFailure::cancelled && hasNotice;
}

} // namespace

CaptionRelay::CaptionRelay(ClassroomService &service) : m_service(service) { }

void CaptionRelay::begin(Connection connection, ClassroomStamp stamp, CaptionStreamRequest request,
                         AsyncStream<CaptionEvent> output)
{
    m_bridge = m_service.m_jobs.spawn([this, connection, stamp, request, output]() -> Task<void> {
        Task<void> relaying = relay(connection, stamp, request, output);
        co_await std::move(relaying);
    });
}

JobHandle<void> CaptionRelay::release()
{
    return std::exchange(m_bridge, JobHandle<void>());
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
    const AsyncStream<CaptionEvent> events = connection->events();
    std::exception_ptr error;
    while (true) {
        Outcome<std::optional<CaptionEvent>> event = co_await attempt(nextEvent(events));
        if (event.failed()) {
            error = event.error();
            break;
        }
        if (!event.value()) {
            // Drained: the service finished the connection.
            output.finish();
            co_return;
        }
        if (!stamp.isCurrent()) {
            output.finish();
            co_return;
        }
        // A stream whose reader has gone takes nothing, and that is no fault of the connection.
        if (output.yield(std::move(*event.value())).kind ==
            YieldResult<CaptionEvent>::Kind::dropped) {
            error = std::make_exception_ptr(SonioxFailure(SonioxFailure::slowConsumer));
            break;
        }
    }

    if (!stamp.isCurrent()) {
        output.finish();
        co_return;
    }
    co_await connection->cancel();
    if (!stamp.ownerAlive()) {
        output.finish();
        co_return;
    }
    ClassroomService &service = m_service;
    service.setLocalStopped(true);
    if (!cancelledWithNotice(error, service.m_lastNotice.has_value()))
        service.setLastNotice(ClassroomFailureMapping::notice(error));
    const std::optional<QUuid> identity = co_await connection->identity();
    static_cast<void>(output.yield(CaptionEvent{
        request.sessionID, request.generation, request.nextCursor, CaptionEvent::Disconnected{},
        identity, std::nullopt, std::nullopt, std::nullopt}));
    if (stamp.ownerAlive()) {
        // The classroom is paused on the service unless it is to be finished; whoever next
        // delivers intents tells it.
        service.m_intents.requestPause();
        service.setControlNotice(CaptionNotice::controlNotificationPending);
        service.stateChangedCallback();
    }
    output.finish();
}

} // namespace tarvex
