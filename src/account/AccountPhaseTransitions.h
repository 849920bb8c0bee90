#pragma once

#include "account/AccountController.h"

namespace tarvex {

// Whether the account controller may move from one phase to another. The table is the one place
// that says which phase changes exist; the controller checks every change against it.
bool isAllowedAccountPhaseTransition(AccountController::Phase from, AccountController::Phase to);

} // namespace tarvex
