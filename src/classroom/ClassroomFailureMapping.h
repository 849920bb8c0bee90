#pragma once

#include "classroom/ClassroomFailure.h"
#include "lesson/CaptionNotice.h"
#include "lesson/LessonStartFailure.h"

#include <QString>

#include <exception>

namespace tarvex {

// Turns whatever failed in the classroom control plane (the service, the account, audio capture,
// the speech connection) into what the lesson screens understand. Pure functions of the error's
// type, case, code and status.
class ClassroomFailureMapping
{
public:
    ClassroomFailureMapping() = delete;

    // Why a lesson could not start or resume. Never fails; anything unknown is
    // realServiceUnavailable.
    static LessonStartFailure startFailure(const std::exception_ptr &error);
    // The condition to show with the captions. Never fails; anything unknown is
    // realServiceUnavailable.
    static CaptionNotice notice(const std::exception_ptr &error);
    // The failure an error counts as: itself when it is a ClassroomFailure, otherwise
    // "CONTROL_UNAVAILABLE" without a delay.
    static ClassroomFailure controlFailure(const std::exception_ptr &error);
    // Whether a service code means "try again later" rather than a refusal.
    static bool isWaitCode(const QString &code);
};

} // namespace tarvex
