#include "classroom/ClassroomHeartbeat.h"

#include "captions/SonioxCaptionConnection.h"
#include "classroom/ClassroomService.h"
#include "support/async/Attempt.h"
#include "support/async/Every.h"
#include "support/async/MainExecutor.h"

namespace tarvex {

ClassroomHeartbeat::ClassroomHeartbeat(ClassroomService &service)
    : m_service(service), m_scope(mainExecutor())
{ }

void ClassroomHeartbeat::start(ClassroomStamp stamp)
{
    stop();
    m_scope.spawn([this, stamp]() -> Task<void> {
        Task<void> beating = beat(stamp);
        co_await std::move(beating);
    });
}

void ClassroomHeartbeat::stop()
{
    m_scope.advance();
}

Task<void> ClassroomHeartbeat::beat(ClassroomStamp stamp)
{
    ClassroomService &service = m_service;
    // A heartbeat stopped or replaced while its request was under way has nothing to report:
    // finish() stops it while it drains the connection, and a late failure counted here could
    // otherwise cut that drain short and turn a pending finish into a pause.
    const AsyncScope::Stamp heartbeat = m_scope.stamp();
    const auto current = [&]() -> Task<bool> {
        co_return (co_await heartbeat.stillWanted()) && stamp.runCurrent();
    };
    int beats = 0;
    int failures = 0;
    auto tick = [&]() -> Task<bool> {
        if (!stamp.isCurrent() || !service.m_classroom.id || !service.m_connection)
            co_return false;
        const std::shared_ptr<ClassroomControlServing> api = service.m_api;
        // Every kind of failure counts the same: what matters is whether the service answered.
        Task<ClassroomState> notifying =
            api->notify(*service.m_classroom.id, ClassroomService::heartbeatIntent);
        Outcome<ClassroomState> reply = co_await attempt(std::move(notifying));
        if (!co_await current())
            co_return false;
        if (reply.hasValue()) {
            Task<Outcome<void>> checking = attempt(stamp.checkAccount());
            if ((co_await std::move(checking)).failed())
                reply = Outcome<ClassroomState>();
        }

        if (reply.hasValue()) {
            const std::optional<ClassroomState::Classroom> classroom = reply.value().classroom;
            service.setState(std::move(reply.value()));
            service.stateChangedCallback();
            if (!stamp.ownerAlive())
                co_return false;
            if (classroom && classroom->isOver()) {
                service.setLastNotice(CaptionNotice::interrupted);
                if (classroom->clientIntent == u"FINISH")
                    service.setPendingIntent(ClassroomService::finishIntent);
                // The relay sees the connection's events end and reports the lost connection.
                if (const ClassroomService::Connection connection = service.m_connection)
                    co_await connection->cancel();
                co_return false;
            }
            failures = 0;
            co_return ++beats < ClassroomService::heartbeatLimit;
        }

        if (!stamp.isCurrent())
            co_return false;
        if (++failures < ClassroomService::heartbeatFailureLimit)
            co_return ++beats < ClassroomService::heartbeatLimit;
        service.setLastNotice(CaptionNotice::networkUnavailable);
        if (const ClassroomService::Connection connection = service.m_connection) {
            co_await connection->cancel();
            if (!co_await current())
                co_return false;
        }
        service.m_intents.requestPause();
        service.setControlNotice(CaptionNotice::controlNotificationPending);
        co_await service.m_intents.deliver();
        co_return false;
    };
    // The loop sleeps on the clock after the service may have gone.
    const std::shared_ptr<Clock> clock = service.m_clock;
    co_await every(*clock, ClassroomService::heartbeatPeriod, tick);
}

} // namespace tarvex
