/*
 * Answers reads, writes and removals from a map keyed by service and account, after checking the
 * switches that make a call wait, throw or lose its secret.
 */
#include "support/FakeSecretBackend.h"

#include "account/SecretBackendFailure.h"

#include <QScopeGuard>

#include <chrono>
#include <thread>

namespace tarvex {

std::optional<QByteArray> FakeSecretBackend::read(const QString &service, const QString &account)
{
    ++readsBegun;
    // Answered however the read ends.
    const auto answered = qScopeGuard([this] { ++readsAnswered; });
    // The exchange takes the hold and clears it in one step, so it delays a single read: with 200
    // set, the first read sleeps 200 ms and the next finds 0.
    if (const int hold = holdNextReadMs.exchange(0); hold > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    if (failReads)
        throw SecretBackendFailure(QStringLiteral("the collection is locked"));
    const auto found = items.constFind(Key(service, account));
    if (found == items.constEnd())
        return std::nullopt;
    return *found;
}

void FakeSecretBackend::write(const QString &service, const QString &account,
                              const QByteArray &secret)
{
    if (failWrites)
        throw SecretBackendFailure(QStringLiteral("the unlock prompt was dismissed"));
    // Counted after the failure check, so a write that throws is left out.
    ++writeCount;
    if (!dropWrites)
        items.insert(Key(service, account), secret);
}

void FakeSecretBackend::remove(const QString &service, const QString &account)
{
    if (failRemoves)
        throw SecretBackendFailure(QStringLiteral("no Secret Service on the bus"));
    items.remove(Key(service, account));
}

} // namespace tarvex
