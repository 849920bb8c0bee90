#pragma once

#include "lesson/LessonRecordStoring.h"
#include "support/async/Task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

// The record store as the signed-in account sees it: records of other owners are hidden, the
// cloud state is reachable only for the signed-in owner, and a change of the signed-in account
// while an operation waited for the wrapped store ends that operation with CancellationError.
// It keeps no state of its own besides the wrapped store, which close() lets go of.
//
// Called from the main thread, where it reads the owner as each operation starts and, for a
// reading, again once the wrapped store has answered. The work itself is handed to the wrapped
// store at once, with no turn of the main thread before it: a quit that comes right after an
// operation started finds it there, and it is carried out before the store ends. A rename or a
// deletion is looked up, checked against the owner and carried out in one step of the wrapped
// store, so nothing the main thread does in between can leave it half done.
class AccountScopedLessonRecordStore final : public LessonRecordStoring
{
public:
    // owner() gives the signed-in user's identifier, or none.
    AccountScopedLessonRecordStore(std::shared_ptr<LessonRecordStoring> base,
                                   std::function<std::optional<QString>()> owner);

    // Lets go of the wrapped store as its owner ends, whoever still holds this one (a job
    // cancelled on the way out holds it until the job's end, which may come only after the
    // event loop has returned): the wrapped store, with the thread it runs, ends with its owner.
    // The operations already handed to it finish there; every later one fails with
    // RecordStoreFailure.
    void close();

    Task<CloudRecordState> cloudState(QString owner) override;
    Task<void> saveCloudState(CloudRecordState state, QString owner) override;
    // Passed on to the wrapped store.
    Task<void> prepare() override;
    // Passed on unchanged: the record carries its owner, and the wrapped store refuses to
    // overwrite another owner's record.
    Task<void> save(LessonRecord record) override;
    Task<QList<LessonRecord>> records(QString query) override;
    Task<QList<LessonRecordSummary>> summaries(QString query) override;
    Task<std::optional<LessonRecord>> record(QUuid id) override;
    // Another owner's record is as good as missing: notFound.
    Task<void> rename(QUuid id, QString title) override;
    Task<void> remove(QUuid id) override;

private:
    // The wrapped store, while it is not closed.
    LessonRecordStoring &base() const;
    // Fails with CancellationError unless `owner` is signed in.
    void requireOwner(const QString &owner) const;
    // The records the signed-in owner may see now.
    RecordFilter visibleNow() const;

    std::shared_ptr<LessonRecordStoring> m_base;
    std::function<std::optional<QString>()> m_owner;
};

} // namespace tarvex
