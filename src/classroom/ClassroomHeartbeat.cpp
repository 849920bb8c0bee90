#include "classroom/ClassroomHeartbeat.h"

#include "captions/SonioxCaptionConnection.h"
#include "classroom/CaptionRelay.h"
#include "classroom/ClassroomControlServing.h"
#include "classroom/ClassroomLedger.h"
#include "classroom/IntentDelivery.h"
#include "support/async/Attempt.h"
#include "support/async/Every.h"
#include "support/async/MainExecutor.h"

#include <utility>

namespace tarvex {

ClassroomHeartbeat::ClassroomHeartbeat(ClassroomLedger &ledger,
                                       std::shared_ptr<ClassroomControlServing> api,
                                       const CaptionRelay &relay, IntentDelivery &intents,
                                       std::shared_ptr<Clock> clock)
    : m_ledger(ledger), m_api(std::move(api)), m_relay(relay), m_intents(intents),
      m_clock(std::move(clock)), m_scope(mainExecutor())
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
    ClassroomLedger &ledger = m_ledger;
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
        if (!stamp.isCurrent() || !ledger.classroom().id || !m_relay.connection())
            co_return false;
        const std::shared_ptr<ClassroomControlServing> api = m_api;
        // Every kind of failure counts the same: what matters is whether the service answered.
        Task<ClassroomState> notifying = api->notify(*ledger.classroom().id, intent);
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
            ledger.setState(std::move(reply.value()));
            ledger.tellControlChanged();
            if (!stamp.ownerAlive())
                co_return false;
            if (classroom && classroom->isOver()) {
                ledger.setLastNotice(CaptionNotice::interrupted);
                if (classroom->clientIntent == u"FINISH")
                    ledger.apply(ledger.bindings().recordFinish());
                // The relay sees the connection's events end and reports the lost connection.
                if (const CaptionRelay::Connection connection = m_relay.connection())
                    co_await connection->cancel();
                co_return false;
            }
            failures = 0;
            co_return ++beats < limit;
        }

        if (!stamp.isCurrent())
            co_return false;
        if (++failures < failureLimit)
            co_return ++beats < limit;
        ledger.setLastNotice(CaptionNotice::networkUnavailable);
        if (const CaptionRelay::Connection connection = m_relay.connection()) {
            co_await connection->cancel();
            if (!co_await current())
                co_return false;
        }
        ledger.apply(ledger.bindings().requestPause());
        ledger.setControlNotice(CaptionNotice::controlNotificationPending);
        co_await m_intents.deliver();
        co_return false;
    };
    // The loop sleeps on the clock after the service may have gone.
    const std::shared_ptr<Clock> clock = m_clock;
    co_await every(*clock, period, tick);
}

} // namespace tarvex
