#pragma once

#include "account/AccountController.h"

namespace tarvex {

// Puts a controller into the states that the sign-in and the identity load would reach, for
// tests of what the controller does from there. Built only into the tests.
class AccountControllerProbe
{
public:
    static void setPhase(AccountController &controller, AccountController::Phase phase);
    static void setIdentity(AccountController &controller, DesktopMeResult identity);
    static void setAccess(AccountController &controller, QString token, Date expiresAt);
    static void setLocalBlocked(AccountController &controller, bool blocked);
    static void setSummaryBusy(AccountController &controller, bool busy);
    static void setDevicesBusy(AccountController &controller, bool busy);
    static void setCleanupBusy(AccountController &controller, bool busy);
    // A logout of the family of `refreshToken` whose server call failed, queued for the retry.
    static void queueFamilyCleanup(AccountController &controller, QString refreshToken);
    static qsizetype queuedCleanups(const AccountController &controller);
    static void setGeneration(AccountController &controller, quint64 generation);
    static void setNoticeKey(AccountController &controller, QString key);
    static quint64 generation(const AccountController &controller);
    // What a record detail or page may weigh now.
    static qint64 recordReplyLimit(const AccountController &controller);
    static std::optional<QString> accessToken(const AccountController &controller);
};

} // namespace tarvex
