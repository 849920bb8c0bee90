#include "classroom/ClassroomBinding.h"

#include "account/AccountController.h"
#include "classroom/CaptionRelay.h"
#include "classroom/ClassroomControlServing.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomFailureMapping.h"
#include "classroom/ClassroomLedger.h"
#include "lesson/LessonControlWait.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"

#include <utility>

namespace tarvex {

namespace {

// Whether the service said that the classroom asked about does not exist.
bool isNotFound(const std::exception_ptr &error)
{
    const std::optional<ClassroomFailure> failure = errorAs<ClassroomFailure>(error);
    return failure && failure->code() == u"CLASSROOM_NOT_FOUND";
}

} // namespace

ClassroomBinding::ClassroomBinding(ClassroomLedger &ledger,
                                   std::shared_ptr<ClassroomControlServing> api,
                                   const CaptionRelay &relay)
    : m_ledger(ledger), m_api(std::move(api)), m_relay(relay)
{ }

Task<ClassroomState> ClassroomBinding::query()
{
    ClassroomLedger &ledger = m_ledger;
    const AsyncScope::Stamp alive = ledger.alive();
    // The service may go while a request is under way; the endpoints stay with the request.
    const std::shared_ptr<ClassroomControlServing> api = m_api;
    ClassroomState current = co_await api->current();
    if (!alive.isCurrent())
        throw CancellationError();
    if (current.classroom || !ledger.classroom().id)
        co_return current;
    // The service no longer names the classroom this computer works on as the account's
    // current one, so that classroom is read by its identifier.
    const QString classroomID = *ledger.classroom().id;
    Task<ClassroomState> getting = api->get(classroomID);
    Outcome<ClassroomState> got = co_await attempt(std::move(getting));
    if (got.hasValue())
        co_return got.take();
    if (!alive.isCurrent())
        throw CancellationError();
    if (!isNotFound(got.error()) || ledger.classroom().id != classroomID)
        std::rethrow_exception(got.error());
    // A classroom the service no longer has can take no intent and hold no lesson: kept, it
    // would fail every later start and restoration. It is forgotten, and the account stands as
    // the service describes it, without a classroom.
    ledger.forgetClassroom();
    co_return current;
}

Task<void> ClassroomBinding::restore()
{
    ClassroomLedger &ledger = m_ledger;
    const ClassroomActivity &activity = ledger.activity();
    if (!ledger.identity().isSignedIn() || activity.starting || activity.opening ||
        m_relay.connection() || activity.querying)
        co_return;
    const ClassroomStamp stamp = ledger.stamp(ledger.identity().accountGeneration());
    // The start screen gives up its polling read on every opening, cancel and sign-out.
    const AsyncScope::Guard querying =
        ledger.busyWith(&ClassroomBindings::beginQuery, &ClassroomBindings::endQuery);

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
        if (!stamp.isCurrent())
            co_return;
        ledger.setLastFailure(ClassroomFailureMapping::controlFailure(reply.error()));
        ledger.setControlNotice(ledger.classroom().pendingIntent
                                    ? CaptionNotice::controlNotificationPending
                                    : CaptionNotice::realServiceUnavailable);
        ledger.tellControlChanged();
        co_return;
    }

    ledger.setState(reply.value());
    ledger.tellControlChanged();
    if (!stamp.ownerAlive())
        co_return;
    const std::optional<ClassroomState::Classroom> &classroom = reply.value().classroom;
    const bool adopt =
        classroom && classroom->isOwnedHere() && !classroom->isOver() && !ledger.lesson().sessionID;
    if (adopt)
        ledger.apply(ledger.bindings().adoptClassroom(classroom->id, stamp.accountGeneration()));
    if (ledger.classroom().pendingIntent)
        ledger.setControlNotice(CaptionNotice::controlNotificationPending);
    else if (reply.value().wait)
        ledger.setControlNotice(CaptionNotice::controlPlaneWaiting);
    else
        ledger.setControlNotice(std::nullopt);
    ledger.setLastFailure(std::nullopt);
    ledger.tellControlChanged();
}

void ClassroomBinding::storeForLesson(ClassroomState state, const ClassroomStamp &stamp)
{
    ClassroomLedger &ledger = m_ledger;
    const bool occupied = state.occupancy.has_value();
    const std::optional<qint64> seconds = state.waitSeconds();
    ledger.setState(std::move(state));
    ledger.tellControlChanged();
    if (!stamp.ownerAlive())
        throw CancellationError();
    if (occupied)
        throw LessonControlWait(seconds);
}

} // namespace tarvex
