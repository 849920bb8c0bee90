/*
 * Reads and changes a DesktopAccountController's internal state on behalf of tests. The setters go
 * through the controller's own setPhase(), setGeneration() and assign() instead of writing its
 * fields directly, while the readers take the fields as they are. Each setter makes a single call,
 * so a test that needs a combined state, such as a phase with an identity and an access token,
 * calls several.
 */
#include "DesktopAccountControllerProbe.h"

namespace tarvex {

void DesktopAccountControllerProbe::setPhase(DesktopAccountController &controller,
                                             DesktopAccountController::Phase phase)
{
    controller.setPhase(phase);
}

void DesktopAccountControllerProbe::setIdentity(DesktopAccountController &controller,
                                                DesktopMeResult identity)
{
    // The field is optional and this always fills it; the probe has no way to empty it again.
    controller.assign(controller.m_identity, std::optional(std::move(identity)));
}

void DesktopAccountControllerProbe::setAccess(DesktopAccountController &controller, QString token,
                                              Date expiresAt)
{
    // Token and expiry come from the test, while the last member is the same fixed text at each
    // call.
    controller.assign(controller.m_access,
                      std::optional(DesktopAccountController::Access{
                          std::move(token), expiresAt, QStringLiteral("session_1-a")}));
}

void DesktopAccountControllerProbe::setLocalBlocked(DesktopAccountController &controller,
                                                    bool blocked)
{
    controller.assign(controller.m_localBlocked, blocked);
}

void DesktopAccountControllerProbe::setSummaryBusy(DesktopAccountController &controller, bool busy)
{
    controller.assign(controller.m_summaryBusy, busy);
}

void DesktopAccountControllerProbe::setDevicesBusy(DesktopAccountController &controller, bool busy)
{
    controller.assign(controller.m_devicesBusy, busy);
}

void DesktopAccountControllerProbe::setCleanupBusy(DesktopAccountController &controller, bool busy)
{
    controller.assign(controller.m_cleanupBusy, busy);
}

void DesktopAccountControllerProbe::setGeneration(DesktopAccountController &controller,
                                                  quint64 generation)
{
    controller.setGeneration(generation);
}

void DesktopAccountControllerProbe::setNoticeKey(DesktopAccountController &controller, QString key)
{
    controller.assign(controller.m_noticeKey, std::optional(std::move(key)));
}

quint64 DesktopAccountControllerProbe::generation(const DesktopAccountController &controller)
{
    return controller.m_generation;
}

qint64 DesktopAccountControllerProbe::recordReplyLimit(const DesktopAccountController &controller)
{
    return controller.m_recordReplyLimit;
}

std::optional<QString>
DesktopAccountControllerProbe::accessToken(const DesktopAccountController &controller)
{
    // Without an access there is no token to read. The expiry is not looked at, so an expired
    // token is returned as well.
    if (!controller.m_access)
        return std::nullopt;
    return controller.m_access->token;
}

} // namespace tarvex
