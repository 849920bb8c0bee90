/*
 * Sends the ledger's pending pause or finish to the service and settles or keeps it by the reply.
 * deliver() makes one attempt; a refusal or a requested wait leads to poll(), whose reads restore
 * the binding and call deliver() again while an intent is pending. finishDetached() first writes a
 * finish into the ledger and then goes the same way. The ledger may be gone or changed after a
 * wait, so deliver() takes a stamp beforehand and asks it before acting on the reply.
 */
#include "classroom/IntentDelivery.h"

#include "account/AccountController.h"
#include "classroom/CaptionRelay.h"
#include "classroom/ClassroomBinding.h"
#include "classroom/ClassroomControlServing.h"
#include "classroom/ClassroomFailureMapping.h"
#include "classroom/ClassroomLedger.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"

#include <QStringList>

#include <utility>

namespace tarvex {

namespace {

// The service's answers that a classroom is not this account's to close, or no longer exists.
const QStringList classroomGone{QStringLiteral("CLIENT_NOT_OWNER"),
                                QStringLiteral("CLASSROOM_NOT_FOUND")};

} // namespace

IntentDelivery::IntentDelivery(ClassroomLedger &ledger,
                               std::shared_ptr<ClassroomControlServing> api,
                               ClassroomBinding &binding, const CaptionRelay &relay,
                               std::shared_ptr<Clock> clock)
    : m_ledger(ledger), m_api(std::move(api)), m_binding(binding), m_relay(relay),
      m_polling(std::move(clock))
{ }

Task<void> IntentDelivery::deliver()
{
    ClassroomLedger &ledger = m_ledger;
    const BoundClassroom &bound = ledger.classroom();
    if (!bound.id) {
        // An intent without a classroom has nothing to address.
        ledger.apply(ledger.bindings().settleIntent());
        co_return;
    }
    if (!bound.pendingIntent || !bound.accountGeneration)
        co_return;
    // Stamped with the generation the classroom was bound under, not the present one, so an intent
    // does not go out for another account.
    const ClassroomStamp stamp = ledger.stamp(*bound.accountGeneration);
    if (!stamp.accountCurrent() || !ledger.identity().isSignedIn()) {
        ledger.setControlNotice(CaptionNotice::controlNotificationPending);
        co_return;
    }
    // Copies, because `bound` refers into the ledger, which may change while the request travels.
    const QString classroomID = *bound.id;
    const QString intent = *bound.pendingIntent;
    const std::shared_ptr<ClassroomControlServing> api = m_api;

    Task<ClassroomState> notifying = api->notify(classroomID, intent);
    Outcome<ClassroomState> reply = co_await attempt(std::move(notifying));
    if (!stamp.ownerAlive())
        co_return;
    if (reply.hasValue()) {
        Task<Outcome<void>> checking = attempt(stamp.checkAccount());
        const Outcome<void> checked = co_await std::move(checking);
        if (!stamp.ownerAlive())
            co_return;
        // A failed check replaces the answer, so a snapshot that arrived too late is dropped
        // instead of stored.
        if (checked.failed())
            reply.setError(checked.error());
    }
    // Someone else took over while the intent travelled: a cancel or an invalidation moved the
    // run, or a newer intent (a finish over a pause) replaced this one and is delivered by
    // whoever wrote it.
    const bool overtaken = !stamp.runCurrent() || ledger.classroom().id != classroomID ||
                           ledger.classroom().pendingIntent != intent;

    if (reply.failed()) {
        // A refusal that no longer concerns this work leaves no failure or notice and starts no
        // polling.
        if (!stamp.accountCurrent() || overtaken)
            co_return;
        ledger.setLastFailure(ClassroomFailureMapping::controlFailure(reply.error()));
        ledger.setControlNotice(CaptionNotice::controlNotificationPending);
        // When this delivery was itself started by a polling's read, schedule() finds that job
        // still valid and does nothing; the running loop goes on.
        poll(stamp.accountGeneration());
        ledger.tellControlChanged();
        co_return;
    }

    if (overtaken)
        co_return;
    // Read before the snapshot is moved into the ledger.
    const bool waits = reply.value().wait.has_value();
    ledger.setState(std::move(reply.value()));
    ledger.tellControlChanged();
    // This check follows a notification, not a wait: whoever was told may have ended the service.
    // The first notification shows the new state with the intent still pending, the second shows
    // it settled.
    if (!stamp.ownerAlive())
        co_return;
    ledger.apply(ledger.bindings().settleIntent());
    ledger.setLastFailure(std::nullopt);
    ledger.setControlNotice(waits ? std::optional(CaptionNotice::controlPlaneWaiting)
                                  : std::nullopt);
    if (waits)
        poll(stamp.accountGeneration());
    ledger.tellControlChanged();
}

void IntentDelivery::poll(quint64 accountGeneration)
{
    const AsyncScope::Stamp alive = m_ledger.alive();
    const auto mayGoOn = [this, alive, accountGeneration] {
        // `alive` is asked first, so the short circuit keeps a late call from reaching a ledger
        // that is gone.
        return alive.isCurrent() && m_ledger.identity().accountGeneration() == accountGeneration &&
               !m_relay.connection();
    };
    // The step before the next read: the wait the service asked for, else the retry delay of
    // the last failure, else the shortest step.
    const auto delay = [this] {
        // Returned unbounded: a requested wait of 2 s is raised by the polling to 5 s before the
        // first read and to at least 10 s after it.
        const std::optional<ClassroomState> &state = m_ledger.state();
        if (state && state->wait)
            return double(state->wait->retryAfterSeconds);
        const std::optional<ClassroomFailure> &failure = m_ledger.lastFailure();
        if (failure && failure->retryAfterSeconds())
            return double(*failure->retryAfterSeconds());
        return ControlWaitPolling::minimumStep;
    };
    const auto read = [this, alive, accountGeneration, mayGoOn]() -> Task<bool> {
        co_await m_binding.restore();
        if ((co_await isCancelled()) || !alive.isCurrent() ||
            m_ledger.identity().accountGeneration() != accountGeneration)
            co_return false;
        // Asked only after the restore, so the delivery works from the ledger as it stands after
        // that read.
        if (m_ledger.classroom().pendingIntent) {
            co_await deliver();
            if (!alive.isCurrent())
                co_return false;
        }
        const std::optional<ClassroomState> &state = m_ledger.state();
        const bool waiting = (state && state->wait) || m_ledger.classroom().pendingIntent;
        // A pending intent keeps the polling going even when the service asks for no wait; a
        // lesson's connection or another account ends it.
        co_return waiting &&mayGoOn();
    };
    m_polling.schedule({mayGoOn, delay, read});
}

Task<void> IntentDelivery::finishDetached(QString classroomID, quint64 generation)
{
    const JobHandle<void> finishing =
        m_ledger.jobs().spawn([this, classroomID, generation]() -> Task<void> {
            Task<void> finished = finishClassroom(classroomID, generation);
            co_await std::move(finished);
        });
    co_await finishing.value();
}

Task<void> IntentDelivery::finishClassroom(QString classroomID, quint64 generation)
{
    // Runs in a job of the ledger, which ends with it: after the wait the ledger is still there.
    ClassroomLedger &ledger = m_ledger;
    // Written first, because deliver() takes the classroom, intent and generation from the ledger
    // and not from arguments.
    ledger.apply(ledger.bindings().handOverForFinish(classroomID, generation));
    co_await deliver();
    // deliver() returns no verdict, so the result is read back from the ledger. The classroom and
    // intent must still be these, or an old answer would forget a newer classroom.
    // CLASSROOM_NOT_FOUND leads on to forgetting; a code outside the list leaves the finish
    // pending.
    if (ledger.classroom().id != classroomID ||
        ledger.classroom().pendingIntent != ClassroomBindings::finishIntent ||
        !ledger.lastFailure() || !classroomGone.contains(ledger.lastFailure()->code()))
        co_return;
    ledger.forgetClassroom(true);
    ledger.tellControlChanged();
}

} // namespace tarvex
