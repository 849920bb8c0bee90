#pragma once

#include "account/DesktopTokenResult.h"
#include "account/RetiredSession.h"
#include "support/async/Task.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvex {

// The long-lived secrets of sign-in: the refresh token of the current session, the token reply of
// a sign-in still waiting for the service's admission, and the installation secret. Every
// operation throws DesktopAuthFailure.
//
// The secret store may keep an operation waiting for as long as the user takes to answer an
// unlock prompt, so the operations are tasks, and the thread that calls them goes on meanwhile.
// Each operation is handed to the store when it is called, not when its task is first awaited,
// and the store carries them out one at a time in the order of the calls, each to its end even
// when no one awaits it: a read called after a write sees what was written, and work that
// changes what is stored takes effect in the order its callers decided it.
class DesktopTokenStoring
{
public:
    virtual ~DesktopTokenStoring() = default;

    // The stored refresh token, or none. Throws keychainRead, also for a stored value that is not
    // a secret value.
    virtual Task<std::optional<QString>> read() = 0;
    // Throws keychainWrite, also for a value that is not a secret value (nothing is touched then).
    virtual Task<void> write(QString refreshToken) = 0;
    // Deletes the refresh token; none stored is no failure. Throws keychainDelete.
    virtual Task<void> remove() = 0;
    // The pending token reply, or none. Throws keychainRead.
    virtual Task<std::optional<DesktopTokenResult>> readPending() = 0;
    // Stores the reply whole and reads it back, with no other operation in between. Throws
    // keychainWrite, or keychainRead when the read-back fails.
    virtual Task<void> writePending(DesktopTokenResult result) = 0;
    // This installation's secret, made and stored on first use and kept for good; a new one is
    // read back before it is handed out, with no other operation in between. Throws
    // keychainRead, keychainWrite or random.
    virtual Task<QString> installationSecret() = 0;
    // Throws keychainDelete.
    virtual Task<void> deletePending() = 0;

    // Ends the stored sign-in as one operation, so that whatever comes after it (the application
    // quitting included) finds no session stored but the logout its family still owes: reads the
    // refresh token, remembers its family's logout, then deletes the pending reply and the refresh
    // token. Never throws: what it could not do is in the result.
    virtual Task<RetiredSession> retire() = 0;
    // The refresh tokens of the families whose logout a retirement remembered and the service has
    // not answered for good yet, oldest first; only the newest are kept. Throws keychainRead.
    virtual Task<QStringList> rememberedLogouts() = 0;
    // The service answered the logout of the family of `refreshToken` for good: it is no longer
    // owed. Throws keychainRead, keychainWrite or keychainDelete.
    virtual Task<void> forgetLogout(QString refreshToken) = 0;
};

} // namespace tarvex
