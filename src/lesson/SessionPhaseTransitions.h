#pragma once

#include "lesson/SessionPhase.h"

namespace tarvex {

// Whether the session coordinator may move from one phase to another. The table is the one place
// that says which phase changes exist; the coordinator checks every change against it.
bool isAllowedPhaseTransition(SessionPhase from, SessionPhase to);

} // namespace tarvex
