/*
 * Logs each start before awaiting its answer, so held and failed ones count too.
 */
#include "support/ScriptedLessonStarter.h"

namespace tarvex {

Task<void> ScriptedLessonStarter::start(LessonConfiguration configuration, QUuid sessionID)
{
    calls.append({std::move(configuration), sessionID});
    co_await operation.call();
}

} // namespace tarvex
