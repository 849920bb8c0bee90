#pragma once

#include <QString>

#include <optional>

namespace tarvex {

class DefaultsStore;

// Where the dictionary server listens, "host:port".
struct DictServerAddress
{
    QString host = QStringLiteral("localhost");
    quint16 port = 2628;

    bool operator==(const DictServerAddress &) const = default;

    // The preferences key of the address.
    static const QString preferencesKey;

    // "host:port" with a host name or IPv4 address and a port from 1 to 65535; anything else is
    // refused.
    static std::optional<DictServerAddress> parse(const QString &text);
    // The stored address, or the default (localhost:2628) when none or an unreadable one is stored.
    static DictServerAddress fromPreferences(const DefaultsStore &store);
};

} // namespace tarvex
