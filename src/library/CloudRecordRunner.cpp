#include "library/CloudRecordRunner.h"

#include "account/AccountController.h"
#include "lesson/LessonRecordStoreError.h"
#include "lesson/LessonRecordStoring.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"
#include "support/async/Outcome.h"

namespace tarvex {

namespace {

const QString generalNotice = QStringLiteral("暂时无法连接云端，已保存的本机文字仍可阅读。");
const QString disabledNotice = QStringLiteral("云端记录暂未开放，本机记录仍可阅读。");
const QString deletionConflictNotice =
    QStringLiteral("另一台设备刚修改过这份云端记录，请再删除一次。");
const QString discardedNotice = QStringLiteral("云端同步状态无法读取，已清除并重新开始同步。");
const QString revisionConflict = QStringLiteral("REVISION_CONFLICT");

} // namespace

CloudRecordRunner::CloudRecordRunner(std::shared_ptr<LessonRecordStoring> store, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_epoch(mainExecutor())
{ }

void CloudRecordRunner::setAccount(AccountController *account)
{
    m_account = account;
}

bool CloudRecordRunner::canStart() const
{
    return m_canStartOperation() && !m_busy && m_account && m_account->identity() &&
           !m_account->localBlocked() && m_cloudAPI;
}

void CloudRecordRunner::publish(CloudRecordState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit changed();
}

void CloudRecordRunner::hold()
{
    m_changing = true;
    assign(m_busy, true);
}

void CloudRecordRunner::release()
{
    assign(m_busy, false);
}

void CloudRecordRunner::reset()
{
    m_epoch.advance();
    publish(CloudRecordState());
    assign(m_busy, false);
    assign(m_notice, std::nullopt);
    assign(m_capabilities, std::nullopt);
    assign(m_renameConflict, std::nullopt);
    m_staleDeletions.clear();
    // Nothing of the former account's last cloud failure or rename may steer the next
    // account's upload or rename.
    assign(m_failureCode, std::nullopt);
    assign(m_renameCandidate, std::nullopt);
}

Task<CloudRecordState> CloudRecordRunner::storedState(QString owner, AsyncScope::Stamp epoch)
{
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    try {
        Task<CloudRecordState> loading = store->cloudState(owner);
        co_return co_await std::move(loading);
    } catch (const LessonRecordStoreError &error) {
        if (error.value() != LessonRecordStoreError::damagedCloudState)
            throw;
        // Told below; the store has discarded the damaged state and starts afresh.
    }
    if (epoch.isCurrent())
        assign(m_notice, discardedNotice);
    Task<CloudRecordState> reloading = store->cloudState(owner);
    co_return co_await std::move(reloading);
}

// -- The runner ------------------------------------------------------------------------------

void CloudRecordRunner::start(Body body, Kind kind, QString cloudId)
{
    if (!canStart())
        return;
    const QString owner = m_account->identity()->user.id;
    const quint64 generation = m_account->accountGeneration();
    const AsyncScope::Stamp epoch = m_epoch.stamp();
    m_changing = kind != Kind::synchronisation && kind != Kind::download;
    assign(m_busy, true);
    assign(m_notice, std::nullopt);
    assign(m_failureCode, std::nullopt);
    m_epoch.spawn(
        [this, body = std::move(body), kind, cloudId, owner, generation, epoch]() -> Task<void> {
            Task<void> running = run(body, kind, cloudId, owner, generation, epoch);
            co_await std::move(running);
        });
}

Task<void> CloudRecordRunner::run(Body body, Kind kind, QString cloudId, QString owner,
                                  quint64 generation, AsyncScope::Stamp epoch)
{
    const QPointer<AccountController> account = m_account;
    const auto valid = [epoch, account, generation] {
        return epoch.isCurrent() && account && account->accountGeneration() == generation;
    };
    if (!valid())
        co_return;
    // Requests of this client are refused once the account has moved on.
    CloudRun context{m_cloudAPI->bound(generation), owner, valid};
    Task<void> performing =
        perform(std::move(body), kind, cloudId, owner, std::move(context), epoch);
    const Outcome<void> performed = co_await attempt(std::move(performing));
    if (!performed.failed())
        co_return;
    reportFailure(performed.error(), kind, cloudId);
    if (kind != Kind::synchronisation)
        co_return;
    // What the store holds is shown again: the run stored nothing of its own. Where that fails
    // too, the notice already tells of the failure and the list keeps the state it shows.
    Task<CloudRecordState> reloading = storedState(owner, epoch);
    Outcome<CloudRecordState> reloaded = co_await attempt(std::move(reloading));
    if (reloaded.failed())
        co_return;
    publish(std::move(reloaded.value()));
    emit landed();
}

Task<void> CloudRecordRunner::perform(Body body, Kind kind, QString cloudId, QString owner,
                                      CloudRun context, AsyncScope::Stamp epoch)
{
    const std::function<bool()> valid = context.current;
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    Task<CloudRecordState> loading = storedState(owner, epoch);
    CloudRecordState state = co_await std::move(loading);
    if (!valid())
        co_return;
    Task<std::optional<CloudRecordState>> running = body(std::move(state), std::move(context));
    std::optional<CloudRecordState> result = co_await std::move(running);
    if (!valid())
        co_return;
    if (!result) {
        // The body has published what it had; there is nothing to store.
        release();
        co_return;
    }
    Task<void> saving = store->saveCloudState(*result, owner);
    co_await std::move(saving);
    if (!valid())
        co_return;
    if (kind == Kind::deletion)
        m_staleDeletions.remove(cloudId);
    publish(std::move(*result));
    release();
    emit landed();
}

void CloudRecordRunner::reportFailure(const std::exception_ptr &error, Kind kind,
                                      const QString &cloudId)
{
    release();
    if (const std::optional<CloudRecordFailure> failure = errorAs<CloudRecordFailure>(error)) {
        assign(m_failureCode, failure->code());
        assign(m_notice, failure->message());
        if (failure->code() == revisionConflict && kind == Kind::rename) {
            assign(m_renameConflict, failure->current());
        } else if (failure->code() == revisionConflict && kind == Kind::deletion) {
            // Not a choice between two names: the deletion says what happened, and its repeat
            // reads the revision the other device left.
            m_staleDeletions.insert(cloudId);
            assign(m_notice, deletionConflictNotice);
        }
    } else {
        // Transport, broker, store and the client's own errors all read as the cloud being
        // out of reach for now.
        assign(m_failureCode, std::nullopt);
        assign(m_notice, generalNotice);
    }
}

// -- The runs --------------------------------------------------------------------------------

void CloudRecordRunner::synchronise()
{
    if (m_account && m_account->isSimulated())
        return;
    const AsyncScope::Stamp epoch = m_epoch.stamp();
    start(
        [this, epoch](CloudRecordState state, CloudRun context) {
            return CloudRecordChanges::synchronise(
                std::move(state), std::move(context),
                [this, epoch](const CloudRecordCapabilities &capabilities,
                              const CloudRecordState &stored) {
                    return epoch.isCurrent() && publishCapabilities(capabilities, stored);
                });
        },
        Kind::synchronisation);
}

bool CloudRecordRunner::publishCapabilities(const CloudRecordCapabilities &capabilities,
                                            const CloudRecordState &stored)
{
    assign(m_capabilities, capabilities);
    // Record details and pages may be as large as the service's snapshots.
    if (capabilities.limits.snapshotBytes > 0 && m_account)
        m_account->setRecordSnapshotLimit(capabilities.limits.snapshotBytes);
    publish(stored);
    emit landed();
    if (capabilities.enabled)
        return true;
    assign(m_notice, disabledNotice);
    return false;
}

void CloudRecordRunner::upload(const LessonRecord &record, bool forceNew, bool asNew)
{
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    start([store, record, forceNew, asNew](CloudRecordState state, CloudRun context) {
        return CloudRecordChanges::upload(store, record, forceNew, asNew, std::move(state),
                                          std::move(context));
    });
}

void CloudRecordRunner::rename(const QString &cloudId, const QString &title, qint64 revision)
{
    // Kept with the copy and the account epoch, so that "keep my name" can only ever answer
    // the conflict of this very rename.
    assign(m_renameCandidate, RenameCandidate{cloudId, title, m_epoch.epoch()});
    start(
        [cloudId, title, revision](CloudRecordState state, CloudRun context) {
            return CloudRecordChanges::rename(cloudId, title, revision, std::move(state),
                                              std::move(context));
        },
        Kind::rename);
}

void CloudRecordRunner::remove(const QString &cloudId, qint64 revision)
{
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    const bool readFirst = m_staleDeletions.contains(cloudId);
    start(
        [store, cloudId, revision, readFirst](CloudRecordState state, CloudRun context) {
            return CloudRecordChanges::remove(store, cloudId, revision, readFirst, std::move(state),
                                              std::move(context));
        },
        Kind::deletion, cloudId);
}

void CloudRecordRunner::download(const QString &cloudId)
{
    start(
        [cloudId](CloudRecordState state, CloudRun context) {
            return CloudRecordChanges::download(cloudId, std::move(state), std::move(context));
        },
        Kind::download);
}

// -- Rename conflicts ------------------------------------------------------------------------

void CloudRecordRunner::resolveRename(bool keepLocal)
{
    // An answer is never taken without being carried out: while no cloud change may start (an
    // update installing, another cloud operation running, no way to the cloud), the question
    // stands and the records screen says why its answers are off.
    if (!m_renameConflict || !canStart())
        return;
    const CloudRecordMetadata conflict = *m_renameConflict;
    const std::optional<RenameCandidate> candidate = m_renameCandidate;
    assign(m_renameConflict, std::nullopt);
    assign(m_renameCandidate, std::nullopt);
    if (keepLocal && candidate && candidate->cloudId == conflict.cloudId &&
        candidate->accountEpoch == m_epoch.epoch()) {
        rename(conflict.cloudId, candidate->title, conflict.revision);
        return;
    }
    start([conflict](CloudRecordState state,
                     CloudRun) { return CloudRecordChanges::adopt(conflict, std::move(state)); },
          Kind::rename);
}

} // namespace tarvex
