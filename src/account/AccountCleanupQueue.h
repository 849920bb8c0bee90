#pragma once

#include "account/DesktopAuthServing.h"
#include "account/DesktopCancelInput.h"
#include "account/DesktopTokenStoring.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace tarvex {

// What is left to clean up after a sign-in ended: server calls that did not go through (an open
// browser sign-in request to cancel, a refresh-token family to log out) and stored items on this
// computer that could not be deleted. While the latter stand the account is blocked here; the
// user's retry replays both.
class AccountCleanupQueue : public QObject
{
    Q_OBJECT

public:
    // Logs out the refresh-token family named by one of its tokens. A `remembered` logout is also
    // kept in the store, for a later launch, until the service has answered it for good.
    struct FamilyCleanup
    {
        QString refreshToken;
        bool remembered = false;
        friend bool operator==(const FamilyCleanup &, const FamilyCleanup &) = default;
    };
    using Cleanup = std::variant<DesktopCancelInput, FamilyCleanup>;

    AccountCleanupQueue(std::shared_ptr<DesktopAuthServing> api,
                        std::shared_ptr<DesktopTokenStoring> store, QObject *parent = nullptr);

    // The notice of a computer blocked until its stored items are deleted.
    static QString blockedNotice();

    std::optional<QString> noticeKey() const { return m_noticeKey; }
    bool hasPending() const { return m_hasPending; }
    bool isBusy() const { return m_busy; }
    bool localBlocked() const { return m_localBlocked; }

    // Runs `item` at the service as a job of its own: a clean-up is never its caller's to stop
    // (the refresh that asks for one has usually just been cancelled itself, and the family it
    // names must still be logged out). A failed call is queued for the user's retry, except a
    // remembered logout that the service answered for good.
    Task<void> perform(Cleanup item);
    // The same without waiting for it; returns its job.
    JobHandle<void> performLater(Cleanup item);
    // Deletes both stored items; when one stays, the account is blocked here until a retry
    // deletes it. The deletion is handed to the store at once, after whatever was asked of it
    // before; the job ends once the outcome is known.
    JobHandle<void> clearStored();
    // What a deletion of both stored items came to: when one stays, the account is blocked here
    // until a retry deletes it.
    void settleCleared(bool cleared);
    // The stored token could not be read, so its family could not be logged out.
    void markUnknownFamily();
    void setNoticeKey(QString key) { assign(m_noticeKey, std::optional(std::move(key))); }
    // The user's retry: the stored items first, then the queued server calls. Throws only
    // CancellationError, when its caller gives up.
    Task<void> retry();

signals:
    void changed();

private:
    friend class AccountControllerProbe; // tests only

    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value), &AccountCleanupQueue::changed);
    }
    // The pending admission's deletion, already handed to the store, then the refresh token's;
    // false when an item stays.
    Task<bool> deleteStoredItems(Task<void> pendingDeleted);
    Task<void> call(Cleanup item);

    const std::shared_ptr<DesktopAuthServing> m_api;
    const std::shared_ptr<DesktopTokenStoring> m_store;
    std::optional<QString> m_noticeKey;
    bool m_hasPending = false;
    bool m_busy = false;
    bool m_localBlocked = false;
    bool m_unknownStoredFamily = false;
    QList<Cleanup> m_pending;
    // Never advanced: the calls end only with the queue.
    AsyncScope m_jobs;
};

} // namespace tarvex
