#pragma once

#include "account/DesktopActivationResult.h"
#include "account/DesktopCancelInput.h"
#include "account/DesktopExchangeInput.h"
#include "account/DesktopMeResult.h"
#include "account/DesktopRefreshInput.h"
#include "account/DesktopStartInput.h"
#include "account/DesktopStartResult.h"
#include "account/DesktopTokenResult.h"
#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"
#include "support/async/Task.h"

#include <QString>

namespace tarvex {

// How the account controller reaches the service: the sign-in endpoints, and every request it
// sends on the account's behalf. Operations start and finish on the main thread.
class DesktopAuthServing
{
public:
    virtual ~DesktopAuthServing() = default;

    // Each throws DesktopAuthFailure.
    virtual Task<DesktopStartResult> start(DesktopStartInput input) = 0;
    virtual Task<DesktopTokenResult> exchange(DesktopExchangeInput input) = 0;
    virtual Task<DesktopTokenResult> refresh(DesktopRefreshInput input) = 0;
    virtual Task<void> cancel(DesktopCancelInput input) = 0;
    virtual Task<void> logout(QString refreshToken) = 0;
    // `commit` false asks whether this computer has been admitted; true asks for the admission.
    virtual Task<DesktopActivationResult> activation(QString accessToken, bool commit) = 0;
    virtual Task<DesktopMeResult> me(QString accessToken) = 0;

    // Sends a request built whole by the caller and returns the JSON reply whatever its status.
    // Throws DesktopAuthFailure::malformedResponse for a reply that is too large, not JSON or
    // from another address, and HttpsFailure, unchanged, when the exchange itself fails.
    virtual Task<HttpsReply> authenticated(HttpsRequest request) = 0;
};

} // namespace tarvex
