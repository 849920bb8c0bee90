#include "classroom/IntentDelivery.h"

#include "account/AccountController.h"
#include "classroom/ClassroomService.h"
#include "support/async/Attempt.h"

#include <QStringList>

#include <utility>

namespace tarvex {

namespace {

// The service's answers that a classroom is not this account's to close, or no longer exists.
const QStringList classroomGone{QStringLiteral("CLIENT_NOT_OWNER"),
                                QStringLiteral("CLASSROOM_NOT_FOUND")};

} // namespace

IntentDelivery::IntentDelivery(ClassroomService &service) : m_service(service) { }

void IntentDelivery::requestPause()
{
    const bool finishing = m_service.m_classroom.pendingIntent == ClassroomService::finishIntent;
    m_service.setPendingIntent(finishing ? ClassroomService::finishIntent
                                         : ClassroomService::pauseIntent);
}

Task<void> IntentDelivery::deliver()
{
    ClassroomService &service = m_service;
    if (!service.m_classroom.id) {
        // An intent without a classroom has nothing to address.
        service.setPendingIntent(std::nullopt);
        co_return;
    }
    if (!service.m_classroom.pendingIntent || !service.m_classroom.accountGeneration)
        co_return;
    const ClassroomStamp stamp = service.stamp(*service.m_classroom.accountGeneration);
    if (!stamp.accountCurrent() || !service.m_identity.isSignedIn()) {
        service.setControlNotice(CaptionNotice::controlNotificationPending);
        co_return;
    }
    const QString classroomID = *service.m_classroom.id;
    const QString intent = *service.m_classroom.pendingIntent;
    const std::shared_ptr<ClassroomControlServing> api = service.m_api;

    Task<ClassroomState> notifying = api->notify(classroomID, intent);
    Outcome<ClassroomState> reply = co_await attempt(std::move(notifying));
    if (!stamp.ownerAlive())
        co_return;
    if (reply.hasValue()) {
        Task<Outcome<void>> checking = attempt(stamp.checkAccount());
        const Outcome<void> checked = co_await std::move(checking);
        if (!stamp.ownerAlive())
            co_return;
        if (checked.failed())
            reply.setError(checked.error());
    }
    // Someone else took over while the intent travelled: a cancel or an invalidation moved the
    // run, or a newer intent (a finish over a pause) replaced this one and is delivered by
    // whoever wrote it.
    const bool overtaken = !stamp.runCurrent() || service.m_classroom.id != classroomID ||
                           service.m_classroom.pendingIntent != intent;

    if (reply.failed()) {
        if (!stamp.accountCurrent() || overtaken)
            co_return;
        service.setLastFailure(ClassroomService::controlFailure(reply.error()));
        service.setControlNotice(CaptionNotice::controlNotificationPending);
        service.m_polling.schedule(stamp.accountGeneration());
        service.stateChangedCallback();
        co_return;
    }

    if (overtaken)
        co_return;
    const bool waits = reply.value().wait.has_value();
    service.setState(std::move(reply.value()));
    service.stateChangedCallback();
    if (!stamp.ownerAlive())
        co_return;
    service.setPendingIntent(std::nullopt);
    service.setLastFailure(std::nullopt);
    service.setControlNotice(waits ? std::optional(CaptionNotice::controlPlaneWaiting)
                                   : std::nullopt);
    if (waits)
        service.m_polling.schedule(stamp.accountGeneration());
    service.stateChangedCallback();
}

Task<void> IntentDelivery::finishDetached(QString classroomID, quint64 generation)
{
    const JobHandle<void> finishing =
        m_service.m_jobs.spawn([this, classroomID, generation]() -> Task<void> {
            Task<void> finished = finishClassroom(classroomID, generation);
            co_await std::move(finished);
        });
    co_await finishing.value();
}

Task<void> IntentDelivery::finishClassroom(QString classroomID, quint64 generation)
{
    ClassroomService &service = m_service;
    const AsyncScope::Stamp alive = service.m_jobs.stamp();
    service.setServerClassroomID(classroomID);
    service.m_classroom.accountGeneration = generation;
    service.setPendingIntent(ClassroomService::finishIntent);
    co_await deliver();
    if (!alive.isCurrent() || service.m_classroom.id != classroomID ||
        service.m_classroom.pendingIntent != ClassroomService::finishIntent ||
        !service.m_lastFailure || !classroomGone.contains(service.m_lastFailure->code()))
        co_return;
    service.setPendingIntent(std::nullopt);
    service.setServerClassroomID(std::nullopt);
    if (service.m_controlNotice == CaptionNotice::controlNotificationPending)
        service.setControlNotice(std::nullopt);
    service.stateChangedCallback();
}

} // namespace tarvex
