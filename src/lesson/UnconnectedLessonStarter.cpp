/*
 * Fails each start alike, whatever isAvailable and the arguments say.
 */
#include "lesson/UnconnectedLessonStarter.h"

#include "lesson/LessonStartFailure.h"
#include "support/async/MainExecutor.h"
#include "support/async/ResumeOn.h"

namespace tarvex {

Task<void> UnconnectedLessonStarter::start(LessonConfiguration, QUuid)
{
    // Hop first, so that the throw below happens on the main executor.
    co_await resumeOn(mainExecutor());
    throw LessonStartFailure(LessonStartFailure::serviceUnavailable);
}

} // namespace tarvex
