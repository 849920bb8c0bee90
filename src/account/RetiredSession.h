#pragma once

#include <QString>

#include <optional>

namespace tarvex {

// What the token store did when it ended a stored sign-in in one operation: the refresh token it
// found there, whose family is still to be logged out at the service, and what it could not do.
struct RetiredSession
{
    // The refresh token that was stored, if one was.
    std::optional<QString> refreshToken;
    // The stored token could not be read, so its family stays unknown.
    bool unreadable = false;
    // The family's logout is kept in the store until the service confirms it, so a quit before
    // that does not lose it.
    bool logoutRemembered = false;
    // The refresh token and the pending reply are both gone.
    bool cleared = false;
};

} // namespace tarvex
