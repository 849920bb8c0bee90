#pragma once

#include "account/DesktopLoginDevices.h"
#include "support/async/Task.h"

#include <optional>

namespace tarvex {

class AccountController;

// The account's login clients as the service lists them, and the user's sign-out of one of them.
class LoginDevicesList
{
public:
    explicit LoginDevicesList(AccountController &owner);

    const std::optional<DesktopLoginDevices> &devices() const { return m_devices; }
    bool isBusy() const { return m_busy; }
    // The account ended: its list goes with it.
    void clear();

    // See AccountController::loadLoginDevices and revokeLoginDevice.
    Task<void> load();
    Task<void> revoke(DesktopLoginDevices::Client client);

private:
    friend class AccountControllerProbe; // tests only

    AccountController &m_owner;
    std::optional<DesktopLoginDevices> m_devices;
    bool m_busy = false;
};

} // namespace tarvex
