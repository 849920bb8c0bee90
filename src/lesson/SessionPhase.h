#pragma once

#include "lesson/StoredEnum.h"

#include <QString>

namespace tarvex {

// Where the session coordinator stands with the current lesson.
enum class SessionPhase {
    ready,
    starting,
    live,
    pausing,
    paused,
    resuming,
    reconnecting,
    error,
    ending,
    saveFailed,
    ended,
};

// Phases are not stored; their names serve as their identities and in test output.
template <>
struct StoredEnum<SessionPhase>
{
    static constexpr std::array cases{
        std::pair{SessionPhase::ready, "ready"},
        std::pair{SessionPhase::starting, "starting"},
        std::pair{SessionPhase::live, "live"},
        std::pair{SessionPhase::pausing, "pausing"},
        std::pair{SessionPhase::paused, "paused"},
        std::pair{SessionPhase::resuming, "resuming"},
        std::pair{SessionPhase::reconnecting, "reconnecting"},
        std::pair{SessionPhase::error, "error"},
        std::pair{SessionPhase::ending, "ending"},
        std::pair{SessionPhase::saveFailed, "saveFailed"},
        std::pair{SessionPhase::ended, "ended"},
    };
};

// The phase's label, a key of the interface language's table.
QString title(SessionPhase phase);

// Whether the lesson screen, the caption panel and the menu offer to end the lesson.
bool canEndFromControls(SessionPhase phase);

// The phases from which a lesson can be resumed.
bool isWaitingPhase(SessionPhase phase);

} // namespace tarvex
