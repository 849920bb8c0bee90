#pragma once

#include "classroom/ControlWaitPolling.h"
#include "support/async/Task.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace tarvex {

class CaptionRelay;
class ClassroomBinding;
class ClassroomControlServing;
class ClassroomLedger;
class Clock;

// Tells the service of the pause or finish still pending for the classroom this computer works
// on: sent once per delivery, kept when the service refuses it, dropped when the service answers.
// A refusal, or an answer that asks the client to wait, starts the control-wait polling, which
// reads the account's classroom again now and then and delivers the intent after each read.
class IntentDelivery
{
public:
    // `binding` reads the account's classroom for the polling; `relay` holds the lesson's
    // connection, which ends the polling; `clock` is the boot-time clock it sleeps on.
    IntentDelivery(ClassroomLedger &ledger, std::shared_ptr<ClassroomControlServing> api,
                   ClassroomBinding &binding, const CaptionRelay &relay,
                   std::shared_ptr<Clock> clock);

    const ControlWaitPolling &polling() const { return m_polling; }
    // Sends the pending intent once for the classroom this computer works on. A refusal keeps it
    // pending, shows controlNotificationPending and starts the polling. Throws only
    // CancellationError, when its caller gives up.
    Task<void> deliver();
    // Starts the polling for `accountGeneration` unless it already runs.
    void poll(quint64 accountGeneration);
    // Cancels a running polling; whatever it still has under way drops its result.
    void stopPolling() { m_polling.stop(); }
    // Binds a classroom this computer made or took over under `generation` and tells the service
    // to finish it, once, in a job of its own: a caller that went away must not make the finish
    // count as undelivered. A classroom the service says is not ours, or no longer has, is
    // forgotten: there is nothing left to close, and an intent it can never take would hold back
    // every later lesson.
    Task<void> finishDetached(QString classroomID, quint64 generation);

private:
    Task<void> finishClassroom(QString classroomID, quint64 generation);

    ClassroomLedger &m_ledger;
    const std::shared_ptr<ClassroomControlServing> m_api;
    ClassroomBinding &m_binding;
    const CaptionRelay &m_relay;
    ControlWaitPolling m_polling;
};

} // namespace tarvex
