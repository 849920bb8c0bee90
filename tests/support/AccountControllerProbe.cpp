/*
 * Puts a chosen value straight into an account controller or one of its parts, and reads a few of
 * their internals back. Most setters go through the assign() of the controller or of the part that
 * holds the field. A setter covers one aspect of the state, so a test that needs phase, identity
 * and access to agree has to set all three.
 */
#include "AccountControllerProbe.h"

namespace tarvex {

void AccountControllerProbe::setPhase(AccountController &controller, AccountController::Phase phase)
{
    // Any phase a test starts from, whether or not the controller could reach it from here.
    controller.assign(controller.m_phase, phase);
}

void AccountControllerProbe::setIdentity(AccountController &controller, DesktopMeResult identity)
{
    controller.assign(controller.m_identity, std::optional(std::move(identity)));
}

// The session id is the same fixed text for each token, so tokens set here differ in text and
// expiry alone.
void AccountControllerProbe::setAccess(AccountController &controller, QString token, Date expiresAt)
{
    controller.m_refresh.setAccess(
        AccountController::Access{std::move(token), expiresAt, QStringLiteral("session_1-a")});
}

void AccountControllerProbe::setLocalBlocked(AccountController &controller, bool blocked)
{
    controller.m_cleanup.assign(controller.m_cleanup.m_localBlocked, blocked);
}

void AccountControllerProbe::setSummaryBusy(AccountController &controller, bool busy)
{
    controller.m_identityLoad.assign(controller.m_identityLoad.m_busy, busy);
}

void AccountControllerProbe::setDevicesBusy(AccountController &controller, bool busy)
{
    // Goes through the controller's own assign(), unlike the cleanup and identity-load flags,
    // which use that of their holder.
    controller.assign(controller.m_devices.m_busy, busy);
}

void AccountControllerProbe::setCleanupBusy(AccountController &controller, bool busy)
{
    controller.m_cleanup.assign(controller.m_cleanup.m_busy, busy);
}

void AccountControllerProbe::queueFamilyCleanup(AccountController &controller, QString refreshToken)
{
    AccountCleanupQueue &cleanup = controller.m_cleanup;
    // The flag is kept apart from the list, so the two are set together; appending alone would
    // leave m_hasPending as it was.
    cleanup.m_pending.append(AccountCleanupQueue::FamilyCleanup{std::move(refreshToken)});
    cleanup.assign(cleanup.m_hasPending, true);
}

qsizetype AccountControllerProbe::queuedCleanups(const AccountController &controller)
{
    return controller.m_cleanup.m_pending.size();
}

void AccountControllerProbe::setGeneration(AccountController &controller, quint64 generation)
{
    // The epoch is only moved forward. If it has already reached `generation`, the loop does not
    // run and the epoch is not lowered.
    while (controller.m_operation.epoch() < generation)
        controller.m_operation.advance();
    controller.advanceAccount();
}

void AccountControllerProbe::setNoticeKey(AccountController &controller, QString key)
{
    controller.assign(controller.m_noticeKey, std::optional(std::move(key)));
}

quint64 AccountControllerProbe::generation(const AccountController &controller)
{
    return controller.m_operation.epoch();
}

qint64 AccountControllerProbe::recordReplyLimit(const AccountController &controller)
{
    return controller.m_broker.recordReplyLimit();
}

std::optional<QString> AccountControllerProbe::accessToken(const AccountController &controller)
{
    if (!controller.m_refresh.access())
        return std::nullopt;
    return controller.m_refresh.access()->token;
}

} // namespace tarvex
