#pragma once

#include "lesson/CaptionNotice.h"
#include "lesson/LessonControlWait.h"
#include "lesson/LessonStartFailure.h"

#include <exception>
#include <optional>

namespace tarvex {

// What the failure of a lesson's start or resume means for the lesson: a request of the service
// to wait, or the failure a start shows and the notice a resume shows.
class LessonOpenFailure
{
public:
    explicit LessonOpenFailure(std::exception_ptr error);

    // The service's request to wait before the next try, if that is what the failure is.
    const std::optional<LessonControlWait> &wait() const { return m_wait; }
    // What a failed start shows. managed: the caption source is a managed stream.
    LessonStartFailure startFailure(bool managed) const;
    // What a failed resume shows, when the failure is no wait.
    CaptionNotice resumeNotice() const;

private:
    std::exception_ptr m_error;
    std::optional<LessonControlWait> m_wait;
};

} // namespace tarvex
