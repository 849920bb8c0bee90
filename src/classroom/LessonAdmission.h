#pragma once

#include "classroom/ClassroomStamp.h"
#include "lesson/LessonConfiguration.h"
#include "support/async/Task.h"

#include <QUuid>

namespace tarvex {

class ClassroomService;

// Admits a lesson without creating anything on the service: signed in and not busy, what a
// previous lesson left settled, the configuration the one locked for the lesson, and its
// languages offered.
class LessonAdmission
{
public:
    explicit LessonAdmission(ClassroomService &service);

    // Throws LessonStartFailure, LessonControlWait while the account's classroom is still
    // occupied, ClassroomFailure "CLASSROOM_CONFIGURATION_LOCKED", or a cancellation error.
    Task<void> start(LessonConfiguration configuration, QUuid sessionID);

private:
    // The admission's steps after its gates.
    Task<void> admit(LessonConfiguration configuration, QUuid sessionID, ClassroomStamp stamp);
    // Settles what the previous lesson left: its intent delivered and the
    // account's classroom free; then lets it go.
    Task<void> settlePrevious(ClassroomStamp stamp);

    ClassroomService &m_service;
};

} // namespace tarvex
