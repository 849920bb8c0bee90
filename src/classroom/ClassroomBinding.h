#pragma once

#include "classroom/ClassroomStamp.h"
#include "classroom/ClassroomState.h"
#include "support/async/Task.h"

#include <memory>

namespace tarvex {

class CaptionRelay;
class ClassroomControlServing;
class ClassroomLedger;

// Keeps the snapshot of the account's classroom and the classroom this computer works on in
// line with the service: reads the snapshot, adopts a classroom the service says this computer
// owns and is still going, and restores it after a sign-in.
class ClassroomBinding
{
public:
    // `relay` holds the lesson's connection, during which nothing is restored.
    ClassroomBinding(ClassroomLedger &ledger, std::shared_ptr<ClassroomControlServing> api,
                     const CaptionRelay &relay);

    // The account's current classroom, or the one this computer works on when the service names
    // none. Changes nothing, except that a classroom the service says does not exist is
    // forgotten and the account's state without it returned.
    Task<ClassroomState> query();
    // Reads the account's classroom and adopts it when the service says this computer owns it
    // and it is still going; then sets the control notice from what remains to be done. Does
    // nothing while signed out, while a lesson starts, opens or runs, or while a read is under
    // way. Throws only CancellationError, when its caller gives up.
    Task<void> restore();
    // Stores a snapshot read for a lesson's start or opening; throws LessonControlWait while it
    // says the account's classroom is still occupied, and CancellationError when the service
    // went meanwhile.
    void storeForLesson(ClassroomState state, const ClassroomStamp &stamp);

private:
    ClassroomLedger &m_ledger;
    const std::shared_ptr<ClassroomControlServing> m_api;
    const CaptionRelay &m_relay;
};

} // namespace tarvex
