#pragma once

#include "account/DesktopAccountController.h"

namespace tarvex {

// Puts a controller into the states that the sign-in and the identity load would reach, for
// tests of what the controller does from there. Built only into the tests.
class DesktopAccountControllerProbe
{
public:
    static void setPhase(DesktopAccountController &controller,
                         DesktopAccountController::Phase phase);
    static void setIdentity(DesktopAccountController &controller, DesktopMeResult identity);
    static void setAccess(DesktopAccountController &controller, QString token, Date expiresAt);
    static void setLocalBlocked(DesktopAccountController &controller, bool blocked);
    static void setSummaryBusy(DesktopAccountController &controller, bool busy);
    static void setDevicesBusy(DesktopAccountController &controller, bool busy);
    static void setCleanupBusy(DesktopAccountController &controller, bool busy);
    static void setGeneration(DesktopAccountController &controller, quint64 generation);
    static void setNoticeKey(DesktopAccountController &controller, QString key);
    static quint64 generation(const DesktopAccountController &controller);
    // What a record detail or page may weigh now.
    static qint64 recordReplyLimit(const DesktopAccountController &controller);
    static std::optional<QString> accessToken(const DesktopAccountController &controller);
};

} // namespace tarvex
