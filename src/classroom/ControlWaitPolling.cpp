#include "classroom/ControlWaitPolling.h"

#include "account/AccountController.h"
#include "classroom/ClassroomService.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

ControlWaitPolling::ControlWaitPolling(ClassroomService &service)
    : m_service(service), m_scope(mainExecutor())
{ }

void ControlWaitPolling::schedule(quint64 accountGeneration)
{
    if (m_job.isValid())
        return;
    const QUuid token = QUuid::createUuid();
    m_token = token;
    const AsyncScope::Stamp alive = m_service.m_jobs.stamp();
    m_job = m_scope.spawn([this, accountGeneration, token, alive]() -> Task<void> {
        co_await poll(accountGeneration);
        // Only this polling forgets itself: an older one that ends late must not forget a newer
        // one.
        if (alive.isCurrent() && m_token == token) {
            m_job = JobHandle<void>();
            m_token.reset();
        }
    });
}

void ControlWaitPolling::stop()
{
    m_scope.advance();
    m_job = JobHandle<void>();
}

double ControlWaitPolling::delay() const
{
    const ClassroomService &service = m_service;
    if (service.m_state && service.m_state->wait)
        return double(service.m_state->wait->retryAfterSeconds);
    if (service.m_lastFailure && service.m_lastFailure->retryAfterSeconds())
        return double(*service.m_lastFailure->retryAfterSeconds());
    return ClassroomService::pollingMinimumStep;
}

Task<void> ControlWaitPolling::poll(quint64 generation)
{
    ClassroomService &service = m_service;
    const std::shared_ptr<Clock> clock = service.m_clock;
    const AsyncScope::Stamp alive = service.m_jobs.stamp();
    const double deadline = clock->now() + ClassroomService::pollingLifetime;
    const auto mayGoOn = [&] {
        return alive.isCurrent() && service.m_identity.accountGeneration() == generation &&
               !service.m_connection;
    };
    if (!mayGoOn())
        co_return;
    double step = std::clamp(delay(), ClassroomService::pollingMinimumStep,
                             ClassroomService::pollingMaximumStep);
    for (int reads = 0;;) {
        try {
            co_await clock->sleep(step);
        } catch (const CancellationError &) {
            // Stopped by a cancel or an identity invalidation, which own what follows.
            co_return;
        }
        if (clock->now() >= deadline || (co_await isCancelled()) || !alive.isCurrent())
            co_return;
        co_await service.restoreState();
        ++reads;
        if ((co_await isCancelled()) || !alive.isCurrent() ||
            service.m_identity.accountGeneration() != generation)
            co_return;
        if (service.m_classroom.pendingIntent) {
            co_await service.m_intents.deliver();
            if (!alive.isCurrent())
                co_return;
        }
        const bool waiting =
            (service.m_state && service.m_state->wait) || service.m_classroom.pendingIntent;
        if (!waiting || reads == ClassroomService::pollingReads || !mayGoOn())
            co_return;
        // The floor doubles after every read (10, 20, 40 s), so a wait that stays in place is
        // asked about ever less often.
        const double floor = 10 * std::pow(2.0, reads - 1);
        step = std::min(std::max(delay(), floor), ClassroomService::pollingMaximumStep);
    }
}

} // namespace tarvex
