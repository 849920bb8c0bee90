#pragma once

#include "account/SecretBackend.h"

namespace tarvex {

// The Secret Service (GNOME Keyring, KWallet) through libsecret's synchronous calls. Items live in
// the default collection under one schema whose attributes are the service and the account.
//
// Each call runs its own GLib main loop until the service has answered, an unlock prompt
// included, on whatever thread makes it: the token store's own thread, never the main thread.
//
// The protection a keychain item would carry ("this device only", "after first unlock", "never
// synchronised") has no Secret Service counterpart: an item is readable whenever its collection is
// unlocked, and whether a collection travels to other machines is the user's affair.
class SecretServiceBackend : public SecretBackend
{
public:
    std::optional<QByteArray> read(const QString &service, const QString &account) override;
    void write(const QString &service, const QString &account, const QByteArray &secret) override;
    void remove(const QString &service, const QString &account) override;
};

} // namespace tarvex
