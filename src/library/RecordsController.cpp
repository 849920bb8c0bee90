#include "library/RecordsController.h"

#include "account/DesktopAccountController.h"
#include "lesson/LessonRecordStoreError.h"
#include "lesson/LessonRecordStoring.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/WordLookupController.h"
#include "library/CloudRecordAPI.h"
#include "library/CloudRecordChanges.h"
#include "library/CourseDirectoryController.h"
#include "library/RecordCloudMerge.h"
#include "support/TextSearch.h"
#include "support/UuidText.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace tarvex {

namespace {

const QString generalNotice = QStringLiteral("暂时无法连接云端，已保存的本机文字仍可阅读。");
const QString disabledNotice = QStringLiteral("云端记录暂未开放，本机记录仍可阅读。");
const QString deletionConflictNotice =
    QStringLiteral("另一台设备刚修改过这份云端记录，请再删除一次。");
const QString setAsideNotice = QStringLiteral("云端同步状态无法读取，已另存一份并重新开始同步。");
const QString revisionConflict = QStringLiteral("REVISION_CONFLICT");

} // namespace

RecordsController::RecordsController(std::shared_ptr<LessonRecordStoring> store,
                                     LiveCaptionSource &session, Clock &clock, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_session(session), m_clock(clock),
      m_records([this](const LessonRecordSummary &entry) { return storageLabel(entry); })
{
    // The upload predicate compares records against the running lesson.
    connect(&m_session, &LiveCaptionSource::sessionIDChanged, this, &RecordsController::changed);
    refresh();
}

RecordsController::~RecordsController() = default;

void RecordsController::setAccount(DesktopAccountController *account)
{
    m_account = account;
    emit changed();
}

void RecordsController::setCloudAPI(std::shared_ptr<CloudRecordAPI> cloudAPI)
{
    m_cloudAPI = std::move(cloudAPI);
}

void RecordsController::setCourses(CourseDirectoryController *courses)
{
    m_courses = courses;
    emit changed();
}

void RecordsController::setCanStartOperation(std::function<bool()> gate)
{
    m_canStartOperation = std::move(gate);
    emit changed();
}

void RecordsController::setQuery(const QString &query)
{
    assign(m_query, query);
}

QString RecordsController::failureName() const
{
    if (!m_failure)
        return QString();
    switch (*m_failure) {
    case Failure::load:
        return QStringLiteral("load");
    case Failure::rename:
        return QStringLiteral("rename");
    case Failure::remove:
        return QStringLiteral("delete");
    case Failure::course:
        return QStringLiteral("course");
    }
    return QString();
}

std::optional<QString> RecordsController::owner() const
{
    if (!m_account || !m_account->identity())
        return std::nullopt;
    return m_account->identity()->user.id;
}

void RecordsController::setCloudState(CloudRecordState state)
{
    if (m_cloudState == state)
        return;
    m_cloudState = std::move(state);
    m_records.labelsChanged();
    emit changed();
}

// -- The list --------------------------------------------------------------------------------

void RecordsController::refresh()
{
    m_loadTask.cancel();
    const QUuid requestID = QUuid::createUuid();
    m_requestID = requestID;
    const QString query = m_query;
    assign(m_loading, true);
    assign(m_failure, std::nullopt);
    QPointer<RecordsController> weak(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    m_loadTask = spawn(mainExecutor(), [weak, store, requestID, query]() -> Task<void> {
        std::optional<QList<LessonRecordSummary>> rows;
        try {
            Task<QList<LessonRecordSummary>> listing = store->summaries(query);
            rows = co_await std::move(listing);
        } catch (...) {
            // Any failure of the store, an account change during the call included, is a
            // failed load, unless a newer load or an account change has superseded this one.
        }
        const bool cancelled = co_await isCancelled();
        if (!weak || cancelled || weak->m_requestID != requestID)
            co_return;
        RecordsController &self = *weak;
        if (!rows) {
            self.assign(self.m_loading, false);
            self.assign(self.m_failure, Failure::load);
            co_return;
        }
        self.m_records.setRows(self.merge().merged(std::move(*rows), query, self.m_query));
        self.assign(self.m_loading, false);
        if (!self.m_selected)
            co_return;
        const QList<LessonRecordSummary> &list = self.m_records.rows();
        const auto entry = std::find_if(list.begin(), list.end(), [&](const auto &row) {
            return row.record.id == self.m_selected->id;
        });
        if (entry != list.end() && LessonRecordSummary::of(*self.m_selected) != *entry)
            self.reselect(*entry);
    });
}

RecordCloudMerge RecordsController::merge() const
{
    return RecordCloudMerge(m_cloudState, owner());
}

// -- Selection -------------------------------------------------------------------------------

void RecordsController::setSelection(std::optional<LessonRecord> record)
{
    const QPointer<WordLookupController> former = m_lookup;
    if (former)
        former->close();
    m_selected = std::move(record);
    m_lookup = m_selected ? new WordLookupController(m_session, false, *m_selected, m_clock, this)
                          : nullptr;
    emit changed();
    if (former)
        former->deleteLater();
}

void RecordsController::select(const std::optional<LessonRecordSummary> &entry)
{
    m_selectionGeneration = QUuid::createUuid();
    if (!entry) {
        setSelection(std::nullopt);
        return;
    }
    readSelection(entry->record.id, SelectionRead::select);
}

void RecordsController::selectRow(int row)
{
    const QList<LessonRecordSummary> &list = m_records.rows();
    select(row >= 0 && row < list.size() ? std::optional(list[row]) : std::nullopt);
}

void RecordsController::open(const QUuid &id)
{
    m_selectionGeneration = QUuid::createUuid();
    setQuery(QString());
    refresh();
    readSelection(id, SelectionRead::open);
}

void RecordsController::reselect(const LessonRecordSummary &entry)
{
    // A new title or course needs no reading: the captions held are still the record's.
    LessonRecord patched = entry.record;
    patched.segments = m_selected->segments;
    if (LessonRecordSummary::of(patched) == entry) {
        setSelection(std::move(patched));
        return;
    }
    readSelection(entry.record.id, SelectionRead::reselect);
}

void RecordsController::readSelection(QUuid id, SelectionRead read)
{
    QPointer<RecordsController> weak(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    const QUuid generation = m_selectionGeneration;
    spawn(mainExecutor(), [weak, store, id, generation, read]() -> Task<void> {
        std::optional<LessonRecord> stored;
        bool failed = false;
        try {
            Task<std::optional<LessonRecord>> reading = store->record(id);
            stored = co_await std::move(reading);
        } catch (...) {
            failed = true; // reported below while this selection is still the current one
        }
        if (weak && weak->m_selectionGeneration == generation)
            weak->showRead(id, std::move(stored), failed, read);
    });
}

void RecordsController::showRead(const QUuid &id, std::optional<LessonRecord> stored, bool failed,
                                 SelectionRead read)
{
    const bool reselecting = read == SelectionRead::reselect;
    if (reselecting && (!m_selected || m_selected->id != id))
        return;
    if (failed) {
        assign(m_failure, Failure::load);
        return;
    }
    std::optional<LessonRecord> record = merge().record(id, std::move(stored));
    if (reselecting && (!record || record == m_selected))
        return;
    setSelection(std::move(record));
    if (!m_selected || reselecting)
        return;
    if (read == SelectionRead::open) {
        if (canDownload(*m_selected))
            downloadSelected();
        return;
    }
    // A cloud entry without text is fetched at once, unless its copy is gone.
    if (!m_selected->segments.isEmpty())
        return;
    if (const std::optional<QString> cid = cloudID(*m_selected)) {
        const auto metadata = m_cloudState.metadata.constFind(*cid);
        if (metadata == m_cloudState.metadata.cend() || !metadata->deletedAt)
            downloadSelected();
    }
}

void RecordsController::retry()
{
    const std::optional<QUuid> selectedID =
        m_selected ? std::optional(m_selected->id) : std::nullopt;
    if (m_failure == Failure::remove && selectedID == m_failedDeletion) {
        deleteSelected();
        return;
    }
    if (m_failure == Failure::rename && m_failedRename && selectedID == m_failedRename->id) {
        renameSelected(m_failedRename->title);
        return;
    }
    refresh();
}

void RecordsController::accountChanged()
{
    m_accountRevision = QUuid::createUuid();
    m_requestID = QUuid::createUuid();
    m_selectionGeneration = QUuid::createUuid();
    m_loadTask.cancel();
    m_cloudTask.cancel();
    setCloudState(CloudRecordState());
    assign(m_cloudBusy, false);
    assign(m_cloudNotice, std::nullopt);
    assign(m_capabilities, std::nullopt);
    assign(m_renameConflict, std::nullopt);
    m_records.setRows({});
    setSelection(std::nullopt);
    m_failedRename.reset();
    m_failedDeletion.reset();
    m_waitingRenameAnswer.reset();
    m_staleDeletions.clear();
    assign(m_mutating, false);
    // Nothing of the former account's last cloud failure or rename may steer the next
    // account's upload or rename.
    assign(m_cloudFailureCode, std::nullopt);
    assign(m_renameCandidate, std::nullopt);
    refresh();
}

// -- Labels and predicates -------------------------------------------------------------------

bool RecordsController::listedCloudCopy(const LessonRecord &record) const
{
    return merge().listedCloudCopy(record);
}

std::optional<QString> RecordsController::cloudID(const LessonRecord &record) const
{
    return merge().cloudID(record);
}

QString RecordsController::storageLabel(const LessonRecordSummary &entry) const
{
    if (const std::optional<QString> cid = cloudID(entry.record)) {
        const auto metadata = m_cloudState.metadata.constFind(*cid);
        if (metadata != m_cloudState.metadata.cend()) {
            if (metadata->deletedAt)
                return QStringLiteral("本机副本 · 云端已删除");
            return entry.hasCaptions ? QStringLiteral("已上传 · 可离线阅读")
                                     : QStringLiteral("云端 · 尚未下载");
        }
    }
    return entry.record.ownerUserID ? QStringLiteral("本机") : QStringLiteral("旧本机记录");
}

std::optional<QString> RecordsController::cloudCapacityDescription() const
{
    if (!m_capabilities || !m_capabilities->enabled)
        return std::nullopt;
    const QLocale locale = QLocale::system();
    return locale.formattedDataSize(m_capabilities->usedBytes, 1, QLocale::DataSizeSIFormat) +
           QStringLiteral(" / ") +
           locale.formattedDataSize(m_capabilities->limits.storageBytes, 1,
                                    QLocale::DataSizeSIFormat);
}

bool RecordsController::canUploadSelection() const
{
    if (!m_selected || !m_account || !m_account->identity() || m_account->isSimulated() ||
        m_account->localBlocked())
        return false;
    const LessonRecord &record = *m_selected;
    return record.ownerUserID == m_account->identity()->user.id &&
           record.status != LessonRecordStatus::recording &&
           std::optional(record.id) != m_session.sessionID() && !record.segments.isEmpty() &&
           !listedCloudCopy(record) && m_capabilities && m_capabilities->enabled && !m_cloudBusy &&
           !m_mutating;
}

bool RecordsController::canDownload(const LessonRecord &record) const
{
    const std::optional<QString> cid = cloudID(record);
    if (!cid)
        return false;
    // A copy the service no longer lists, or lists as deleted, has nothing to fetch.
    const auto metadata = m_cloudState.metadata.constFind(*cid);
    if (metadata == m_cloudState.metadata.cend() || metadata->deletedAt)
        return false;
    return !m_cloudState.caches.contains(*cid) && !m_cloudBusy;
}

// -- Course assignment -----------------------------------------------------------------------

void RecordsController::chooseCourse(const std::optional<QString> &courseId)
{
    if (!m_canStartOperation() || !m_selected || !canUploadSelection() || m_mutating)
        return;
    LessonRecord copy = *m_selected;
    copy.courseId = courseId;
    copy.courseNameSnapshot.reset();
    if (courseId && m_courses && m_courses->directory()) {
        for (const AccountCourse &course : m_courses->directory()->courses) {
            if (course.id == *courseId) {
                copy.courseNameSnapshot = course.name;
                break;
            }
        }
    }
    const QUuid revision = m_accountRevision;
    assign(m_mutating, true);
    // The choice rewrites the owner's cloud state; holding the cloud flag keeps a
    // synchronisation or cloud mutation from loading the state before that write and saving
    // its stale copy after it.
    assign(m_cloudBusy, true);
    QPointer<RecordsController> weak(this);
    spawn(mainExecutor(), [weak, copy = std::move(copy), revision]() -> Task<void> {
        if (!weak)
            co_return;
        Task<void> assigning = weak->assignCourse(copy, revision);
        co_await std::move(assigning);
    });
}

Task<void> RecordsController::assignCourse(LessonRecord copy, QUuid revision)
{
    QPointer<RecordsController> self(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    const std::optional<QString> ownerID = owner();
    const auto current = [&] { return self && m_accountRevision == revision; };
    bool failed = false;
    try {
        // The pending upload goes before the record takes its new course: an upload must never
        // send the record with the course it had before.
        if (ownerID) {
            Task<CloudRecordState> reading = storedCloudState(*ownerID, revision);
            CloudRecordState state = co_await std::move(reading);
            if (!current())
                co_return;
            if (state.uploads)
                state.uploads->remove(UuidText::upper(copy.id));
            Task<void> writing = store->saveCloudState(state, *ownerID);
            co_await std::move(writing);
            if (!current())
                co_return;
            setCloudState(std::move(state));
        }
        Task<void> saving = store->save(copy);
        co_await std::move(saving);
    } catch (...) {
        failed = true; // every store failure is the course choice's, reported below
    }
    if (!current())
        co_return;
    if (failed) {
        // The list and the selection keep what they show; retry() reloads.
        assign(m_mutating, false);
        cloudWorkEnded();
        assign(m_failure, Failure::course);
        co_return;
    }
    if (m_selected && m_selected->id == copy.id)
        setSelection(std::move(copy));
    assign(m_mutating, false);
    cloudWorkEnded();
    refresh();
}

// -- Cloud synchronisation -------------------------------------------------------------------

void RecordsController::refreshCloud()
{
    if (m_account && m_account->isSimulated())
        return;
    QPointer<RecordsController> weak(this);
    cloudMutation(
        [weak](CloudRecordState state, CloudRun run) {
            return CloudRecordChanges::synchronise(
                std::move(state), std::move(run),
                [weak](const CloudRecordCapabilities &capabilities,
                       const CloudRecordState &stored) {
                    return weak && weak->publishCapabilities(capabilities, stored);
                });
        },
        CloudChange::synchronisation);
}

bool RecordsController::publishCapabilities(const CloudRecordCapabilities &capabilities,
                                            const CloudRecordState &stored)
{
    assign(m_capabilities, capabilities);
    // Record details and pages may be as large as the service's snapshots.
    if (capabilities.limits.snapshotBytes > 0 && m_account)
        m_account->setRecordSnapshotLimit(capabilities.limits.snapshotBytes);
    setCloudState(stored);
    refresh();
    if (capabilities.enabled)
        return true;
    assign(m_cloudNotice, disabledNotice);
    return false;
}

Task<CloudRecordState> RecordsController::storedCloudState(QString ownerID, QUuid revision)
{
    QPointer<RecordsController> self(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    try {
        Task<CloudRecordState> loading = store->cloudState(ownerID);
        co_return co_await std::move(loading);
    } catch (const LessonRecordStoreError &error) {
        if (error.value() != LessonRecordStoreError::damagedCloudState)
            throw;
        // Told below; the store has kept the damaged state in a file and starts afresh.
    }
    if (self && m_accountRevision == revision)
        assign(m_cloudNotice, setAsideNotice);
    Task<CloudRecordState> reloading = store->cloudState(ownerID);
    co_return co_await std::move(reloading);
}

void RecordsController::cloudWorkEnded()
{
    assign(m_cloudBusy, false);
    if (!m_waitingRenameAnswer)
        return;
    // Later, so that the operation that ends publishes all it has first.
    QPointer<RecordsController> weak(this);
    mainExecutor().post([weak] {
        if (weak)
            weak->answerWaitingRename();
    });
}

void RecordsController::reportCloudFailure(const std::exception_ptr &error)
{
    cloudWorkEnded();
    try {
        std::rethrow_exception(error);
    } catch (const CloudRecordFailure &failure) {
        assign(m_cloudFailureCode, failure.code());
        assign(m_cloudNotice, failure.message());
    } catch (...) {
        // Transport, broker, store and the client's own errors all read as the cloud being
        // out of reach for now.
        assign(m_cloudFailureCode, std::nullopt);
        assign(m_cloudNotice, generalNotice);
    }
}

// -- The cloud mutation executor -------------------------------------------------------------

bool RecordsController::canStartCloudMutation() const
{
    return m_canStartOperation() && !m_cloudBusy && m_account && m_account->identity() &&
           !m_account->localBlocked() && m_cloudAPI;
}

void RecordsController::cloudMutation(CloudBody body, CloudChange change, QString cloudId)
{
    if (!canStartCloudMutation())
        return;
    const QString ownerID = m_account->identity()->user.id;
    const quint64 generation = m_account->accountGeneration();
    const QUuid revision = m_accountRevision;
    assign(m_cloudBusy, true);
    assign(m_cloudNotice, std::nullopt);
    assign(m_cloudFailureCode, std::nullopt);
    QPointer<RecordsController> weak(this);
    m_cloudTask = spawn(mainExecutor(),
                        [weak, body = std::move(body), change, cloudId, ownerID, generation,
                         revision]() -> Task<void> {
                            if (!weak)
                                co_return;
                            Task<void> running = weak->runMutation(body, change, cloudId, ownerID,
                                                                   generation, revision);
                            co_await std::move(running);
                        });
}

Task<void> RecordsController::runMutation(CloudBody body, CloudChange change, QString cloudId,
                                          QString ownerID, quint64 generation, QUuid revision)
{
    QPointer<RecordsController> self(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    const QPointer<DesktopAccountController> account = m_account;
    const auto valid = [&] {
        return self && m_accountRevision == revision && account &&
               account->accountGeneration() == generation;
    };
    if (!valid())
        co_return;
    // Requests of this client are refused once the account has moved on.
    CloudRun run{m_cloudAPI->bound(generation), ownerID, valid};
    std::exception_ptr error;
    try {
        Task<CloudRecordState> loading = storedCloudState(ownerID, revision);
        CloudRecordState state = co_await std::move(loading);
        if (!valid())
            co_return;
        Task<std::optional<CloudRecordState>> running = body(std::move(state), std::move(run));
        std::optional<CloudRecordState> result = co_await std::move(running);
        if (!valid())
            co_return;
        if (!result) {
            // The change has published what it had; there is nothing to store.
            cloudWorkEnded();
            co_return;
        }
        Task<void> saving = store->saveCloudState(*result, ownerID);
        co_await std::move(saving);
        if (!valid())
            co_return;
        if (change == CloudChange::deletion)
            m_staleDeletions.remove(cloudId);
        setCloudState(std::move(*result));
        cloudWorkEnded();
        refresh();
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || m_accountRevision != revision)
        co_return;
    reportCloudFailure(error);
    if (change == CloudChange::synchronisation) {
        // What the store holds is shown again: the run stored nothing of its own.
        std::optional<CloudRecordState> reloaded;
        try {
            Task<CloudRecordState> reloading = storedCloudState(ownerID, revision);
            reloaded = co_await std::move(reloading);
        } catch (...) {
            // The notice already tells of the failure; the list keeps the state it shows.
        }
        if (!reloaded || !self || m_accountRevision != revision)
            co_return;
        setCloudState(std::move(*reloaded));
        refresh();
        co_return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CloudRecordFailure &failure) {
        if (failure.code() == revisionConflict && change == CloudChange::rename) {
            assign(m_renameConflict, failure.current());
        } else if (failure.code() == revisionConflict && change == CloudChange::deletion) {
            // Not a choice between two names: the deletion says what happened, and its repeat
            // reads the revision the other device left.
            m_staleDeletions.insert(cloudId);
            assign(m_cloudNotice, deletionConflictNotice);
        }
    } catch (...) {
        // Reported above; nothing else follows from it.
    }
}

// -- Upload ----------------------------------------------------------------------------------

QString RecordsController::uploadSizeDescription() const
{
    if (!m_selected)
        return QString();
    try {
        const qint64 size = CloudContent::freeze(*m_selected).canonicalJSON().toUtf8().size();
        return QLocale::system().formattedDataSize(size, 1, QLocale::DataSizeSIFormat);
    } catch (const LessonRecordStoreError &) {
        return QString(); // a record that cannot be uploaded has no upload size
    }
}

void RecordsController::uploadSelected(bool asNew)
{
    if (!m_selected || !m_account || !m_account->identity())
        return;
    const LessonRecord record = *m_selected;
    if (record.ownerUserID != m_account->identity()->user.id || m_account->isSimulated() ||
        record.status == LessonRecordStatus::recording ||
        std::optional(record.id) == m_session.sessionID() || record.segments.isEmpty() ||
        m_mutating || !m_capabilities || !m_capabilities->enabled)
        return;
    if (m_courses && m_courses->invalid(record.courseId))
        return;
    if (!asNew && listedCloudCopy(record))
        return;
    const bool forceNew = asNew && (m_cloudFailureCode == u"ORIGIN_CONFLICT" ||
                                    m_cloudFailureCode == u"OPERATION_CONFLICT");
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    cloudMutation([store, record, forceNew, asNew](CloudRecordState state, CloudRun run) {
        return CloudRecordChanges::upload(store, record, forceNew, asNew, std::move(state),
                                          std::move(run));
    });
}

// -- Rename ----------------------------------------------------------------------------------

void RecordsController::renameSelected(const QString &title)
{
    if (!m_canStartOperation() || !m_selected || m_mutating || m_cloudBusy)
        return;
    // Only a live copy whose metadata is known can be renamed in the cloud; a copy whose
    // metadata a full listing dropped is renamed here, where the store reports a record it
    // does not hold.
    if (const std::optional<QString> cid = cloudID(*m_selected)) {
        const auto current = m_cloudState.metadata.constFind(*cid);
        if (current != m_cloudState.metadata.cend() && !current->deletedAt) {
            renameCloud(*cid, title, current->revision);
            return;
        }
    }
    assign(m_mutating, true);
    assign(m_failure, std::nullopt);
    m_failedRename = FailedRename{m_selected->id, title};
    const QUuid revision = m_accountRevision;
    QPointer<RecordsController> weak(this);
    spawn(mainExecutor(), [weak, record = *m_selected, title, revision]() -> Task<void> {
        if (!weak)
            co_return;
        Task<void> renaming = weak->renameLocally(record, title, revision);
        co_await std::move(renaming);
    });
}

Task<void> RecordsController::renameLocally(LessonRecord record, QString title, QUuid revision)
{
    QPointer<RecordsController> self(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    std::optional<LessonRecord> renamed;
    bool failed = false;
    try {
        Task<void> renaming = store->rename(record.id, title);
        co_await std::move(renaming);
        Task<std::optional<LessonRecord>> reading = store->record(record.id);
        renamed = co_await std::move(reading);
    } catch (...) {
        failed = true; // the store's refusal or failure is the rename's, reported below
    }
    if (!self || m_accountRevision != revision)
        co_return;
    if (failed) {
        assign(m_mutating, false);
        assign(m_failure, Failure::rename);
        co_return;
    }
    if (m_selected && m_selected->id == record.id)
        setSelection(renamed ? merge().record(record.id, std::move(renamed)) : std::nullopt);
    assign(m_mutating, false);
    refresh();
}

void RecordsController::renameCloud(const QString &cloudId, const QString &title, qint64 revision)
{
    // Kept with the copy and the account epoch, so that "keep my name" can only ever answer
    // the conflict of this very rename.
    assign(m_renameCandidate, RenameCandidate{cloudId, title, m_accountRevision});
    cloudMutation(
        [cloudId, title, revision](CloudRecordState state, CloudRun run) {
            return CloudRecordChanges::rename(cloudId, title, revision, std::move(state),
                                              std::move(run));
        },
        CloudChange::rename);
}

void RecordsController::resolveRename(bool keepLocal)
{
    if (!m_renameConflict)
        return;
    const bool startsNow = canStartCloudMutation();
    // Only running cloud work is waited for. Whatever else keeps a cloud change from starting
    // (an update installing, no signed-in account) leaves the question standing: an answer is
    // never taken without being carried out.
    if (!startsNow && !m_cloudBusy)
        return;
    const CloudRecordMetadata conflict = *m_renameConflict;
    const std::optional<RenameCandidate> candidate = m_renameCandidate;
    assign(m_renameConflict, std::nullopt);
    assign(m_renameCandidate, std::nullopt);
    if (startsNow)
        answerRename(conflict, candidate, keepLocal);
    else
        m_waitingRenameAnswer = RenameAnswer{conflict, candidate, keepLocal};
}

void RecordsController::answerRename(const CloudRecordMetadata &conflict,
                                     const std::optional<RenameCandidate> &candidate,
                                     bool keepLocal)
{
    if (keepLocal && candidate && candidate->cloudId == conflict.cloudId &&
        candidate->accountRevision == m_accountRevision) {
        renameCloud(conflict.cloudId, candidate->title, conflict.revision);
        return;
    }
    cloudMutation(
        [conflict](CloudRecordState state, CloudRun) {
            return CloudRecordChanges::adopt(conflict, std::move(state));
        },
        CloudChange::rename);
}

void RecordsController::answerWaitingRename()
{
    // Answered already, or another cloud operation started first: its end answers it.
    if (!m_waitingRenameAnswer || m_cloudBusy)
        return;
    const RenameAnswer answer = *std::exchange(m_waitingRenameAnswer, std::nullopt);
    if (canStartCloudMutation()) {
        answerRename(answer.conflict, answer.candidate, answer.keepLocal);
        return;
    }
    // Nothing may carry the answer out now (an update began to install meanwhile): the question
    // is put again rather than dropped.
    if (!m_renameConflict) {
        assign(m_renameConflict, answer.conflict);
        assign(m_renameCandidate, answer.candidate);
    }
}

void RecordsController::clearRenameConflict()
{
    assign(m_renameConflict, std::nullopt);
}

// -- Deletion --------------------------------------------------------------------------------

bool RecordsController::canDeleteSelection() const
{
    return m_selected && std::optional(m_selected->id) != m_session.sessionID() && !m_mutating &&
           !m_cloudBusy;
}

bool RecordsController::canDeleteCloud() const
{
    if (!m_selected || m_cloudBusy)
        return false;
    const std::optional<QString> cid = cloudID(*m_selected);
    if (!cid)
        return false;
    // Without metadata there is no revision to name, and the deletion could not be sent.
    const auto current = m_cloudState.metadata.constFind(*cid);
    return current != m_cloudState.metadata.cend() && !current->deletedAt;
}

void RecordsController::deleteSelected()
{
    if (!m_canStartOperation() || !m_selected || !canDeleteSelection())
        return;
    assign(m_mutating, true);
    assign(m_failure, std::nullopt);
    m_selectionGeneration = QUuid::createUuid();
    m_failedDeletion = m_selected->id;
    const QUuid revision = m_accountRevision;
    // The deletion rewrites the owner's stored cloud state; holding the cloud flag keeps a
    // cloud change from saving a copy loaded before that write.
    if (owner())
        assign(m_cloudBusy, true);
    QPointer<RecordsController> weak(this);
    spawn(mainExecutor(), [weak, record = *m_selected, revision]() -> Task<void> {
        if (!weak)
            co_return;
        Task<void> deleting = weak->deleteLocally(record, revision);
        co_await std::move(deleting);
    });
}

Task<void> RecordsController::deleteLocally(LessonRecord record, QUuid revision)
{
    QPointer<RecordsController> self(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    const std::optional<QString> cid = cloudID(record);
    const std::optional<QString> ownerID = owner();
    const auto current = [&] { return self && m_accountRevision == revision; };
    bool failed = false;
    try {
        if (ownerID) {
            // The stored state is changed, not the published one: pending uploads and deletion
            // keys live only in the store until the service confirms them. What it holds of the
            // lesson goes first: the downloaded copy, the frozen copy of a pending upload, and,
            // where no listed cloud copy stands for the record any more, its origin and binding.
            Task<CloudRecordState> loading = storedCloudState(*ownerID, revision);
            CloudRecordState state = co_await std::move(loading);
            if (!current())
                co_return;
            const QString localKey = UuidText::upper(record.id);
            bool changed = cid && state.caches.remove(*cid) > 0;
            if (state.uploads && state.uploads->remove(localKey) > 0)
                changed = true;
            if (!cid || !state.metadata.contains(*cid)) {
                if (state.origins.remove(localKey) > 0)
                    changed = true;
                if (state.bindings.remove(localKey) > 0)
                    changed = true;
            }
            if (changed) {
                Task<void> saving = store->saveCloudState(state, *ownerID);
                co_await std::move(saving);
                if (!current())
                    co_return;
            }
            setCloudState(std::move(state));
        }
        if (cid) {
            Task<std::optional<LessonRecord>> reading = store->record(record.id);
            const std::optional<LessonRecord> held = co_await std::move(reading);
            if (held) {
                Task<void> deleting = store->remove(record.id);
                co_await std::move(deleting);
            }
        } else {
            Task<void> deleting = store->remove(record.id);
            co_await std::move(deleting);
        }
    } catch (...) {
        failed = true; // every store failure is the deletion's, reported below
    }
    if (!current())
        co_return;
    if (ownerID)
        cloudWorkEnded();
    if (failed) {
        assign(m_mutating, false);
        assign(m_failure, Failure::remove);
        co_return;
    }
    if (m_selected && m_selected->id == record.id)
        setSelection(std::nullopt);
    assign(m_mutating, false);
    refresh();
}

void RecordsController::deleteCloudSelected()
{
    if (!m_selected)
        return;
    const std::optional<QString> cid = cloudID(*m_selected);
    if (!cid)
        return;
    const auto current = m_cloudState.metadata.constFind(*cid);
    if (current == m_cloudState.metadata.cend() || current->deletedAt)
        return;
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    const QString cloudId = *cid;
    const qint64 revision = current->revision;
    const bool readFirst = m_staleDeletions.contains(cloudId);
    cloudMutation(
        [store, cloudId, revision, readFirst](CloudRecordState state, CloudRun run) {
            return CloudRecordChanges::remove(store, cloudId, revision, readFirst, std::move(state),
                                              std::move(run));
        },
        CloudChange::deletion, cloudId);
}

// -- Download --------------------------------------------------------------------------------

void RecordsController::downloadSelected()
{
    if (!m_selected)
        return;
    const std::optional<QString> cid = cloudID(*m_selected);
    if (!cid)
        return;
    const auto metadata = m_cloudState.metadata.constFind(*cid);
    if (metadata != m_cloudState.metadata.cend() && metadata->deletedAt)
        return;
    const QString cloudId = *cid;
    cloudMutation([cloudId](CloudRecordState state, CloudRun run) {
        return CloudRecordChanges::download(cloudId, std::move(state), std::move(run));
    });
}

} // namespace tarvex
