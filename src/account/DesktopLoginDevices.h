#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tarvex {

class JsonObjectReader;

// The account's login clients as the service lists them.
struct DesktopLoginDevices
{
    struct Client
    {
        // What is sent to revoke this client.
        QString id;
        QString kind;
        std::optional<QString> name;
        QString admittedAt;
        QString lastVerifiedAt;
        QString expiresAt;
        QString status;
        bool isCurrent = false;
        bool canRevoke = false;

        static Client read(const JsonObjectReader &reader);
        friend bool operator==(const Client &, const Client &) = default;
    };

    qint64 maxActiveClients = 0;
    qint64 activeCount = 0;
    QList<Client> clients;

    static DesktopLoginDevices read(const JsonObjectReader &reader);

    friend bool operator==(const DesktopLoginDevices &, const DesktopLoginDevices &) = default;
};

} // namespace tarvex
