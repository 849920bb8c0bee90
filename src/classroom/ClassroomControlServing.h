#pragma once

#include "captions/SonioxCredential.h"
#include "classroom/ClassroomCapabilities.h"
#include "classroom/ClassroomState.h"
#include "support/async/Task.h"

#include <QString>

namespace tarvex {

struct LessonConfiguration;

// How the classroom service reads and drives the account's classroom on the online service. Every
// operation starts and finishes on the main thread and throws ClassroomFailure for a refusal
// (checked values, service replies); failures of the exchange itself pass through unchanged.
class ClassroomControlServing
{
public:
    virtual ~ClassroomControlServing() = default;

    // The account's current classroom.
    virtual Task<ClassroomState> current() = 0;
    // One classroom by its identifier.
    virtual Task<ClassroomState> get(QString classroomID) = 0;
    // The languages offered and whether credentials are issued, not yet checked against a lesson.
    virtual Task<ClassroomCapabilities> capabilities() = 0;
    // A new classroom for the lesson's languages, audio source and text saving.
    virtual Task<ClassroomState> create(LessonConfiguration configuration) = 0;
    // A one-time speech credential; `action` is "connect", "resume" or "reconnect".
    virtual Task<SonioxCredential> issue(QString classroomID, QString action, QString key) = 0;
    // Tells the service of an intent, "pause", "finish" or "heartbeat".
    virtual Task<ClassroomState> notify(QString classroomID, QString intent) = 0;
};

} // namespace tarvex
