#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarvex {

// The system's secret store as the token store needs it: one item per service and account,
// read, replaced and deleted. The calls block until the store has answered, which may take as
// long as the user takes over an unlock prompt; the token store makes them one at a time, away
// from the main thread.
//
// Every operation throws SecretBackendFailure when the store cannot be used: no store running, a
// locked collection, a refused unlock prompt. There is no fallback to anything less safe.
class SecretBackend
{
public:
    virtual ~SecretBackend() = default;

    // The secret of the item, or none when there is no such item.
    virtual std::optional<QByteArray> read(const QString &service, const QString &account) = 0;
    // Creates the item or replaces its secret; afterwards exactly one item matches.
    virtual void write(const QString &service, const QString &account,
                       const QByteArray &secret) = 0;
    // Deletes the item; an item that is not there is already deleted.
    virtual void remove(const QString &service, const QString &account) = 0;
};

} // namespace tarvex
