#pragma once

#include "classroom/ClassroomStamp.h"
#include "lesson/LessonConfiguration.h"
#include "support/async/Task.h"

#include <QUuid>

#include <memory>

namespace tarvex {

class CaptionRelay;
class ClassroomBinding;
class ClassroomControlServing;
class ClassroomLedger;
class IntentDelivery;

// Admits a lesson without creating anything on the service: signed in and not busy, what a
// previous lesson left settled, the configuration the one locked for the lesson, and its
// languages offered.
class LessonAdmission
{
public:
    // `intents` and `binding` settle what a previous lesson left; `relay` holds a connection
    // during which no lesson is admitted.
    LessonAdmission(ClassroomLedger &ledger, std::shared_ptr<ClassroomControlServing> api,
                    IntentDelivery &intents, ClassroomBinding &binding, const CaptionRelay &relay);

    // Throws LessonStartFailure, LessonControlWait while the account's classroom is still
    // occupied, ClassroomFailure "CLASSROOM_CONFIGURATION_LOCKED", or a cancellation error.
    Task<void> start(LessonConfiguration configuration, QUuid sessionID);

private:
    // The admission's steps after its gates.
    Task<void> admit(LessonConfiguration configuration, QUuid sessionID, ClassroomStamp stamp);
    // Settles what the previous lesson left: its intent delivered and the
    // account's classroom free; then lets it go.
    Task<void> settlePrevious(ClassroomStamp stamp);

    ClassroomLedger &m_ledger;
    const std::shared_ptr<ClassroomControlServing> m_api;
    IntentDelivery &m_intents;
    ClassroomBinding &m_binding;
    const CaptionRelay &m_relay;
};

} // namespace tarvex
