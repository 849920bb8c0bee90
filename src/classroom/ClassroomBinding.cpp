#include "classroom/ClassroomBinding.h"

#include "account/AccountController.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomService.h"
#include "lesson/LessonControlWait.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"

namespace tarvex {

namespace {

// Whether the service said that the classroom asked about does not exist.
bool isNotFound(const std::exception_ptr &error)
{
    const std::optional<ClassroomFailure> failure = errorAs<ClassroomFailure>(error);
    return failure && failure->code() == u"CLASSROOM_NOT_FOUND";
}

} // namespace

ClassroomBinding::ClassroomBinding(ClassroomService &service) : m_service(service) { }

Task<ClassroomState> ClassroomBinding::query()
{
    ClassroomService &service = m_service;
    const AsyncScope::Stamp alive = service.m_jobs.stamp();
    // The service may go while a request is under way; the endpoints stay with the request.
    const std::shared_ptr<ClassroomControlServing> api = service.m_api;
    ClassroomState current = co_await api->current();
    if (!alive.isCurrent())
        throw CancellationError();
    if (current.classroom || !service.m_classroom.id)
        co_return current;
    // The service no longer names the classroom this computer works on as the account's
    // current one, so that classroom is read by its identifier.
    const QString classroomID = *service.m_classroom.id;
    Task<ClassroomState> getting = api->get(classroomID);
    Outcome<ClassroomState> got = co_await attempt(std::move(getting));
    if (got.hasValue())
        co_return got.take();
    if (!alive.isCurrent())
        throw CancellationError();
    if (!isNotFound(got.error()) || service.m_classroom.id != classroomID)
        std::rethrow_exception(got.error());
    // A classroom the service no longer has can take no intent and hold no lesson: kept, it
    // would fail every later start and restoration. It is forgotten, and the account stands as
    // the service describes it, without a classroom.
    service.forgetClassroom();
    co_return current;
}

Task<void> ClassroomBinding::restore()
{
    ClassroomService &service = m_service;
    if (!service.m_identity.isSignedIn() || service.m_activity.starting ||
        service.m_activity.opening || service.m_connection || service.m_activity.querying)
        co_return;
    const ClassroomStamp stamp = service.stamp(service.m_identity.accountGeneration());
    service.setQueryBusy(true);

    const auto read = [&]() -> Task<ClassroomState> {
        ClassroomState reply = co_await query();
        if (!stamp.ownerAlive())
            throw CancellationError();
        co_await stamp.checkAccount();
        if (!stamp.runCurrent())
            throw CancellationError();
        co_return reply;
    };
    Outcome<ClassroomState> reply = co_await attempt(read());
    if (!stamp.ownerAlive())
        co_return;

    if (reply.failed()) {
        if (!stamp.isCurrent()) {
            service.setQueryBusy(false);
            co_return;
        }
        service.setLastFailure(ClassroomService::controlFailure(reply.error()));
        service.setControlNotice(service.m_classroom.pendingIntent
                                     ? CaptionNotice::controlNotificationPending
                                     : CaptionNotice::realServiceUnavailable);
        service.stateChangedCallback();
        service.setQueryBusy(false);
        co_return;
    }

    service.setState(reply.value());
    service.stateChangedCallback();
    if (!stamp.ownerAlive())
        co_return;
    const std::optional<ClassroomState::Classroom> &classroom = reply.value().classroom;
    const bool adopt = classroom && classroom->isOwnedHere() && !classroom->isOver() &&
                       !service.m_lesson.sessionID;
    if (adopt)
        service.adoptClassroom(classroom->id, stamp.accountGeneration());
    if (service.m_classroom.pendingIntent)
        service.setControlNotice(CaptionNotice::controlNotificationPending);
    else if (reply.value().wait)
        service.setControlNotice(CaptionNotice::controlPlaneWaiting);
    else
        service.setControlNotice(std::nullopt);
    service.setLastFailure(std::nullopt);
    service.stateChangedCallback();
    if (stamp.ownerAlive())
        service.setQueryBusy(false);
}

void ClassroomBinding::storeForLesson(ClassroomState state, const ClassroomStamp &stamp)
{
    ClassroomService &service = m_service;
    const bool occupied = state.occupancy.has_value();
    const std::optional<qint64> seconds = state.waitSeconds();
    service.setState(std::move(state));
    service.stateChangedCallback();
    if (!stamp.ownerAlive())
        throw CancellationError();
    if (occupied)
        throw LessonControlWait(seconds);
}

} // namespace tarvex
