#pragma once

#include "support/async/Task.h"

#include <QString>
#include <QtGlobal>

namespace tarvex {

class ClassroomService;

// The pause or finish this computer still has to tell the service of, for the classroom it works
// on: recorded here, sent once per delivery, kept when the service refuses it (which starts the
// control-wait polling), dropped when the service answers.
class IntentDelivery
{
public:
    explicit IntentDelivery(ClassroomService &service);

    // Records a pause, unless a finish the user already asked for is waiting: a pause never
    // replaces a finish.
    void requestPause();
    // Sends the pending intent once for the classroom this computer works on. A refusal keeps it
    // pending, shows controlNotificationPending and starts the polling. Never throws.
    Task<void> deliver();
    // Binds a classroom this computer made or took over under `generation` and tells the service
    // to finish it, once, in a job of its own: a caller that went away must not make the finish
    // count as undelivered. A classroom the service says is not ours, or no longer has, is
    // forgotten: there is nothing left to close, and an intent it can never take would hold back
    // every later lesson.
    Task<void> finishDetached(QString classroomID, quint64 generation);

private:
    Task<void> finishClassroom(QString classroomID, quint64 generation);

    ClassroomService &m_service;
};

} // namespace tarvex
