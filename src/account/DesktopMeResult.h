#pragma once

#include "account/DesktopMembership.h"

#include <QString>

#include <optional>

namespace tarvex {

class JsonObjectReader;

// The reply of GET "me": the signed-in account, this computer's login session and the membership
// report.
struct DesktopMeResult
{
    struct User
    {
        // The account's identifier, the owner of local and cloud records.
        QString id;
        std::optional<QString> name;
        std::optional<QString> email;

        static User read(const JsonObjectReader &reader);
        friend bool operator==(const User &, const User &) = default;
    };

    struct Device
    {
        // The login session; equals the token result's sessionId.
        QString id;
        QString deviceId;
        std::optional<QString> name;
        QString createdAt;
        QString lastSeenAt;
        QString expiresAt;
        QString status;

        static Device read(const JsonObjectReader &reader);
        friend bool operator==(const Device &, const Device &) = default;
    };

    struct Membership
    {
        // "ready" (with data) or "unavailable"; the admission step judges the word.
        QString status;
        std::optional<DesktopMembership> data;
        std::optional<QString> code;

        static Membership read(const JsonObjectReader &reader);
        friend bool operator==(const Membership &, const Membership &) = default;
    };

    User user;
    Device device;
    Membership membership;

    static DesktopMeResult read(const JsonObjectReader &reader);

    friend bool operator==(const DesktopMeResult &, const DesktopMeResult &) = default;
};

} // namespace tarvex
