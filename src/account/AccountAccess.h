#pragma once

#include "support/Date.h"

#include <QString>

namespace tarvex {

// The account's access token, held in memory only: what the service's bearer requests carry, when
// it stops being valid, and the session of this login client that a "me" reply must name.
struct AccountAccess
{
    QString token;
    Date expiresAt;
    QString sessionID;
    friend bool operator==(const AccountAccess &, const AccountAccess &) = default;
};

} // namespace tarvex
