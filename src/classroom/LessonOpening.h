#pragma once

#include "classroom/ClassroomStamp.h"
#include "lesson/CaptionEvent.h"
#include "lesson/CaptionStreamRequest.h"
#include "support/async/AsyncStream.h"
#include "support/async/Task.h"

#include <QString>

#include <exception>
#include <optional>

namespace tarvex {

class ClassroomService;

// Opens the admitted lesson's caption stream: delivers an undelivered intent, reads the
// account's classroom, prepares the lesson audio, gets or creates the classroom, connects,
// resumes or reconnects it for a speech credential, and hands back the stream of the speech
// connection built around it once the connection is ready. A failed opening is undone as far as
// it is still this opening's to undo.
class LessonOpening
{
public:
    explicit LessonOpening(ClassroomService &service);

    // Throws ClassroomFailure "CLASSROOM_STATE_CONFLICT" when the request is not the admitted
    // lesson's, LessonControlWait, LessonStartFailure, or a cancellation error.
    Task<AsyncStream<CaptionEvent>> open(CaptionStreamRequest request);

private:
    // What one opening has done so far, for its clean-up.
    struct Opening
    {
        CaptionStreamRequest request;
        ClassroomStamp stamp;
        std::optional<QString> adoptedClassroomID;
        std::optional<QString> createdClassroomID;
        bool issueAttempted = false;
    };

    // The opening's steps from the delivery of an undelivered intent to the ready connection.
    Task<AsyncStream<CaptionEvent>> openStream(Opening &opening);
    // Undoes a failed opening as far as it is still this opening's to undo, and returns the error
    // the caller receives.
    Task<std::exception_ptr> cleanUp(Opening opening, std::exception_ptr error);

    ClassroomService &m_service;
};

} // namespace tarvex
