#include "lesson/LessonOpenFailure.h"

#include "support/async/Outcome.h"

namespace tarvex {

LessonOpenFailure::LessonOpenFailure(std::exception_ptr error) : m_error(std::move(error))
{
    // Every other failure is not a wait; the failure and the notice classify it.
    if (const auto wait = errorAs<LessonControlWait>(m_error))
        m_wait = *wait;
    else if (const auto failure = errorAs<LessonStartFailure>(m_error);
             failure && *failure == LessonStartFailure::controlPlaneWaiting)
        m_wait = LessonControlWait{};
}

LessonStartFailure LessonOpenFailure::startFailure(bool managed) const
{
    if (m_wait)
        return LessonStartFailure::controlPlaneWaiting;
    if (const auto failure = errorAs<LessonStartFailure>(m_error))
        return *failure;
    // Anything the starter cannot name is reported as the service being unavailable.
    return managed ? LessonStartFailure::realServiceUnavailable
                   : LessonStartFailure::serviceUnavailable;
}

CaptionNotice LessonOpenFailure::resumeNotice() const
{
    // Any other failure leaves the service shown as unavailable; a resume can be tried again.
    const auto failure = errorAs<LessonStartFailure>(m_error);
    if (!failure)
        return CaptionNotice::realServiceUnavailable;
    switch (failure->value()) {
    case LessonStartFailure::audioPermissionDenied:
        return CaptionNotice::audioPermissionDenied;
    case LessonStartFailure::audioDeviceUnavailable:
        return CaptionNotice::audioDeviceUnavailable;
    case LessonStartFailure::networkUnavailable:
        return CaptionNotice::networkUnavailable;
    case LessonStartFailure::realServiceUnavailable:
        return CaptionNotice::realServiceUnavailable;
    case LessonStartFailure::unsupportedLanguage:
        return CaptionNotice::unsupportedLanguage;
    default:
        return CaptionNotice::realServiceUnavailable;
    }
}

} // namespace tarvex
