/*
 * Builds the list of login clients from a JSON reply: the outer read() passes each element of
 * "clients" to Client::read() and keeps their order.
 */
#include "account/DesktopLoginDevices.h"

#include "support/StrictJson.h"

namespace tarvex {

DesktopLoginDevices::Client DesktopLoginDevices::Client::read(const JsonObjectReader &reader)
{
    // The values fill the fields by position, so their order must follow the header's; two swapped
    // QString fields would still compile.
    return Client{
        reader.string(QStringLiteral("id")),
        reader.string(QStringLiteral("kind")),
        reader.optionalString(QStringLiteral("name")),
        reader.string(QStringLiteral("admittedAt")),
        reader.string(QStringLiteral("lastVerifiedAt")),
        reader.string(QStringLiteral("expiresAt")),
        reader.string(QStringLiteral("status")),
        reader.boolean(QStringLiteral("isCurrent")),
        reader.boolean(QStringLiteral("canRevoke")),
    };
}

DesktopLoginDevices DesktopLoginDevices::read(const JsonObjectReader &reader)
{
    QList<Client> clients;
    for (const JsonObjectReader &client : reader.objects(QStringLiteral("clients")))
        clients.append(Client::read(client));
    // activeCount is the service's own figure, not a count of the list made here.
    return DesktopLoginDevices{
        reader.integer(QStringLiteral("maxActiveClients")),
        reader.integer(QStringLiteral("activeCount")),
        clients,
    };
}

} // namespace tarvex
