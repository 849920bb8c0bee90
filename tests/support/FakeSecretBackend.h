#pragma once

#include "account/SecretBackend.h"

#include <QMap>
#include <QPair>

#include <atomic>

namespace tarvex {

// A secret store in memory that can be told to fail as the Secret Service does (no service, a
// locked collection, a refused prompt) or to lose what it is given.
class FakeSecretBackend : public SecretBackend
{
public:
    using Key = QPair<QString, QString>;

    std::optional<QByteArray> read(const QString &service, const QString &account) override;
    void write(const QString &service, const QString &account, const QByteArray &secret) override;
    void remove(const QString &service, const QString &account) override;

    // The items by (service, account); tests seed and inspect them directly.
    QMap<Key, QByteArray> items;
    // Make every call of that kind throw SecretBackendFailure.
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    // Writes report success and keep nothing.
    bool dropWrites = false;
    // Writes that reached the store, dropped ones included.
    int writeCount = 0;

    // The next read keeps its caller waiting this long before it answers, as a read does while
    // the keyring's unlock prompt is open. The store's own thread may make the read while the
    // test watches these from its own.
    std::atomic<int> holdNextReadMs{0};
    std::atomic<int> readsBegun{0};
    std::atomic<int> readsAnswered{0};
};

} // namespace tarvex
