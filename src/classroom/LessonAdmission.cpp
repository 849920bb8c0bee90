#include "classroom/LessonAdmission.h"

#include "account/AccountController.h"
#include "classroom/ClassroomCapabilities.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomFailureMapping.h"
#include "classroom/ClassroomService.h"
#include "lesson/LessonStartFailure.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"
#include "support/async/RunPastCancellation.h"

namespace tarvex {

LessonAdmission::LessonAdmission(ClassroomService &service) : m_service(service) { }

Task<void> LessonAdmission::start(LessonConfiguration configuration, QUuid sessionID)
{
    // An admission whose caller went away still settles the starting state.
    co_await runPastCancellation();
    ClassroomService &service = m_service;
    if (!service.m_identity.isSignedIn())
        throw LessonStartFailure(LessonStartFailure::authenticationRequired);
    if (!service.m_activity.admitsLesson() || service.m_connection)
        throw LessonStartFailure(LessonStartFailure::realServiceUnavailable);
    service.setStarting(true);
    service.advanceRun();
    const ClassroomStamp stamp = service.stamp(service.m_identity.accountGeneration());
    Task<void> admission = admit(std::move(configuration), sessionID, stamp);
    const Outcome<void> admitted = co_await attempt(std::move(admission));
    if (stamp.ownerAlive())
        service.setStarting(false);
    admitted.get();
}

Task<void> LessonAdmission::settlePrevious(ClassroomStamp stamp)
{
    ClassroomService &service = m_service;
    if (service.m_classroom.pendingIntent) {
        co_await service.m_intents.deliver();
        if (!stamp.ownerAlive())
            throw CancellationError();
        if (service.m_classroom.pendingIntent)
            throw LessonStartFailure(LessonStartFailure::realServiceUnavailable);
    }
    std::optional<ClassroomState> queried;
    try {
        queried = co_await service.m_binding.query();
        co_await stamp.check();
    } catch (...) {
        throw ClassroomFailureMapping::startFailure(std::current_exception());
    }
    service.m_binding.storeForLesson(std::move(*queried), stamp);
    service.releaseLesson();
}

Task<void> LessonAdmission::admit(LessonConfiguration configuration, QUuid sessionID,
                                  ClassroomStamp stamp)
{
    ClassroomService &service = m_service;
    const std::shared_ptr<ClassroomControlServing> api = service.m_api;

    // A previous lesson's binding is still held: what it left must be settled first.
    if (service.m_lesson.sessionID && *service.m_lesson.sessionID != sessionID) {
        Task<void> settling = settlePrevious(stamp);
        co_await std::move(settling);
    }

    if (service.m_lesson.configuration && *service.m_lesson.configuration != configuration)
        throw ClassroomFailure(QStringLiteral("CLASSROOM_CONFIGURATION_LOCKED"));

    try {
        const ClassroomCapabilities capabilities = co_await api->capabilities();
        capabilities.validate(configuration);
    } catch (...) {
        throw ClassroomFailureMapping::startFailure(std::current_exception());
    }
    // Still the account and the run this start began with; a start overtaken by a cancel or an
    // invalidation ends with a cancellation error.
    try {
        co_await stamp.check();
    } catch (const CancellationError &) {
        throw;
    } catch (...) {
        throw ClassroomFailureMapping::startFailure(std::current_exception());
    }
    service.admitLesson(sessionID, std::move(configuration), stamp.accountGeneration());
}

} // namespace tarvex
