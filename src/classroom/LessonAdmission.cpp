/*
 * Takes a lesson through the checks that must pass before the ledger binds it. start() refuses
 * what cannot begin, opens a new run and stamps it; admit() then settles a different previous
 * lesson, compares the configuration with the service's capabilities and binds last. A failure on
 * the way therefore leaves the new lesson unbound. The stamp travels through these steps and is
 * asked after their waits on the service.
 */
#include "classroom/LessonAdmission.h"

#include "account/AccountController.h"
#include "classroom/CaptionRelay.h"
#include "classroom/ClassroomBinding.h"
#include "classroom/ClassroomCapabilities.h"
#include "classroom/ClassroomControlServing.h"
#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomFailureMapping.h"
#include "classroom/ClassroomLedger.h"
#include "classroom/IntentDelivery.h"
#include "lesson/LessonStartFailure.h"
#include "support/async/CancellationError.h"
#include "support/async/RunPastCancellation.h"

#include <utility>

namespace tarvex {

LessonAdmission::LessonAdmission(ClassroomLedger &ledger,
                                 std::shared_ptr<ClassroomControlServing> api,
                                 IntentDelivery &intents, ClassroomBinding &binding,
                                 const CaptionRelay &relay)
    : m_ledger(ledger), m_api(std::move(api)), m_intents(intents), m_binding(binding),
      m_relay(relay)
{ }

Task<void> LessonAdmission::start(LessonConfiguration configuration, QUuid sessionID)
{
    // An admission whose caller went away still takes in what it began at the service: an
    // intent it could not deliver is left to the polling.
    co_await runPastCancellation();
    ClassroomLedger &ledger = m_ledger;
    // These refusals come before the run advances, so a start turned away here does not overtake
    // work under way.
    if (!ledger.identity().isSignedIn())
        throw LessonStartFailure(LessonStartFailure::authenticationRequired);
    if (!ledger.activity().admitsLesson() || m_relay.connection())
        throw LessonStartFailure(LessonStartFailure::realServiceUnavailable);
    // Held by the coroutine until it ends, so the start is also marked as ended when the admission
    // throws.
    const AsyncScope::Guard starting =
        ledger.busyWith(&ClassroomBindings::beginStart, &ClassroomBindings::endStart);
    // Must precede the stamp: taken the other way round, this start would find itself overtaken.
    ledger.advanceRun();
    const ClassroomStamp stamp = ledger.stamp(ledger.identity().accountGeneration());
    Task<void> admission = admit(std::move(configuration), sessionID, stamp);
    co_await std::move(admission);
}

Task<void> LessonAdmission::settlePrevious(ClassroomStamp stamp)
{
    ClassroomLedger &ledger = m_ledger;
    if (ledger.classroom().pendingIntent) {
        co_await m_intents.deliver();
        if (!stamp.ownerAlive())
            throw CancellationError();
        // deliver() keeps a refused intent without throwing, so only its absence from the ledger
        // shows that it went through.
        if (ledger.classroom().pendingIntent)
            throw LessonStartFailure(LessonStartFailure::realServiceUnavailable);
    }
    std::optional<ClassroomState> queried;
    try {
        queried = co_await m_binding.query();
        // Stands between the wait and the store, so an answer for an older run or account does not
        // reach the ledger.
        co_await stamp.check();
    } catch (...) {
        throw ClassroomFailureMapping::startFailure(std::current_exception());
    }
    m_binding.storeForLesson(std::move(*queried), stamp);
    // Released only after the new state is stored: a failure above keeps the old binding, and the
    // next start settles it again.
    ledger.apply(ledger.bindings().releaseLesson());
}

Task<void> LessonAdmission::admit(LessonConfiguration configuration, QUuid sessionID,
                                  ClassroomStamp stamp)
{
    ClassroomLedger &ledger = m_ledger;
    const std::shared_ptr<ClassroomControlServing> api = m_api;

    // A previous lesson's binding is still held: what it left must be settled first.
    if (ledger.lesson().sessionID && *ledger.lesson().sessionID != sessionID) {
        Task<void> settling = settlePrevious(stamp);
        co_await std::move(settling);
    }

    // The same session starting again skips the settling and must bring the configuration it is
    // already bound with.
    if (ledger.lesson().configuration && *ledger.lesson().configuration != configuration)
        throw ClassroomFailure(QStringLiteral("CLASSROOM_CONFIGURATION_LOCKED"));

    try {
        const ClassroomCapabilities capabilities = co_await api->capabilities();
        // Inside the try, so a configuration the capabilities reject is mapped like a failed
        // request.
        capabilities.validate(configuration);
    } catch (...) {
        throw ClassroomFailureMapping::startFailure(std::current_exception());
    }
    // Still the account and the run this start began with; a start overtaken by a cancel or an
    // invalidation ends with a cancellation error.
    try {
        co_await stamp.check();
    } catch (const CancellationError &) {
        // Passed on unmapped, so the caller can tell an overtaken start from a failed one.
        throw;
    } catch (...) {
        throw ClassroomFailureMapping::startFailure(std::current_exception());
    }
    // No wait lies between the check and this line, so the account just checked is the one that
    // gets bound.
    ledger.apply(ledger.bindings().admitLesson(sessionID, std::move(configuration),
                                               stamp.accountGeneration()));
    ledger.setLastNotice(std::nullopt);
    ledger.setLastFailure(std::nullopt);
}

} // namespace tarvex
