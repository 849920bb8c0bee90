#include "lesson/LessonOpenFailure.h"

namespace tarvex {

LessonOpenFailure::LessonOpenFailure(std::exception_ptr error) : m_error(std::move(error))
{
    try {
        std::rethrow_exception(m_error);
    } catch (const LessonControlWait &wait) {
        m_wait = wait;
    } catch (const LessonStartFailure &failure) {
        if (failure == LessonStartFailure::controlPlaneWaiting)
            m_wait = LessonControlWait{};
    } catch (...) {
        // Every other failure is not a wait; the failure and the notice classify it.
    }
}

LessonStartFailure LessonOpenFailure::startFailure(bool managed) const
{
    if (m_wait)
        return LessonStartFailure::controlPlaneWaiting;
    try {
        std::rethrow_exception(m_error);
    } catch (const LessonStartFailure &failure) {
        return failure;
    } catch (...) {
        // Anything the starter cannot name is reported as the service being unavailable.
    }
    return managed ? LessonStartFailure::realServiceUnavailable
                   : LessonStartFailure::serviceUnavailable;
}

CaptionNotice LessonOpenFailure::resumeNotice() const
{
    try {
        std::rethrow_exception(m_error);
    } catch (const LessonStartFailure &failure) {
        switch (failure.value()) {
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
            break;
        }
    } catch (...) {
        // Any other failure leaves the service shown as unavailable; a resume can be tried again.
    }
    return CaptionNotice::realServiceUnavailable;
}

} // namespace tarvex
