#include "library/RecordsController.h"

#include "account/AccountController.h"
#include "lesson/LessonRecordStoreError.h"
#include "lesson/LessonRecordStoring.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/WordLookupController.h"
#include "library/CloudRecordAPI.h"
#include "library/CloudRecordChanges.h"
#include "library/CourseDirectoryController.h"
#include "library/LocalRecordEdits.h"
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

RecordsController::RecordsController(std::shared_ptr<LessonRecordStoring> store,
                                     LiveCaptionSource &session, Clock &clock, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_session(session), m_clock(clock),
      m_cloud(m_store),
      m_records([this](const LessonRecordSummary &entry) { return storageLabel(entry); })
{
    connect(&m_cloud, &CloudRecordRunner::stateChanged, &m_records,
            &RecordListModel::labelsChanged);
    connect(&m_cloud, &CloudRecordRunner::changed, this, &RecordsController::changed);
    connect(&m_cloud, &CloudRecordRunner::landed, this, &RecordsController::refresh);
    // The upload predicate compares records against the running lesson.
    connect(&m_session, &LiveCaptionSource::sessionIDChanged, this, &RecordsController::changed);
    refresh();
}

RecordsController::~RecordsController() = default;

void RecordsController::setAccount(AccountController *account)
{
    m_account = account;
    m_cloud.setAccount(account);
    emit changed();
}

void RecordsController::setCloudAPI(std::shared_ptr<CloudRecordAPI> cloudAPI)
{
    m_cloud.setCloudAPI(std::move(cloudAPI));
}

void RecordsController::setCourses(CourseDirectoryController *courses)
{
    m_courses = courses;
    emit changed();
}

void RecordsController::setCanStartOperation(std::function<bool()> gate)
{
    m_canStartOperation = std::move(gate);
    m_cloud.setCanStartOperation(m_canStartOperation);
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
    return RecordCloudMerge(m_cloud.state(), owner());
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
        const auto metadata = m_cloud.state().metadata.constFind(*cid);
        if (metadata == m_cloud.state().metadata.cend() || !metadata->deletedAt)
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
    m_cloud.reset();
    m_requestID = QUuid::createUuid();
    m_selectionGeneration = QUuid::createUuid();
    m_loadTask.cancel();
    m_records.setRows({});
    setSelection(std::nullopt);
    m_failedRename.reset();
    m_failedDeletion.reset();
    assign(m_mutating, false);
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
        const auto metadata = m_cloud.state().metadata.constFind(*cid);
        if (metadata != m_cloud.state().metadata.cend()) {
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
    if (!m_cloud.capabilities() || !m_cloud.capabilities()->enabled)
        return std::nullopt;
    const QLocale locale = QLocale::system();
    return locale.formattedDataSize(m_cloud.capabilities()->usedBytes, 1,
                                    QLocale::DataSizeSIFormat) +
           QStringLiteral(" / ") +
           locale.formattedDataSize(m_cloud.capabilities()->limits.storageBytes, 1,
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
           !listedCloudCopy(record) && m_cloud.capabilities() && m_cloud.capabilities()->enabled &&
           !m_cloud.busy() && !m_mutating;
}

bool RecordsController::canDownload(const LessonRecord &record) const
{
    const std::optional<QString> cid = cloudID(record);
    if (!cid)
        return false;
    // A copy the service no longer lists, or lists as deleted, has nothing to fetch.
    const auto metadata = m_cloud.state().metadata.constFind(*cid);
    if (metadata == m_cloud.state().metadata.cend() || metadata->deletedAt)
        return false;
    return !m_cloud.state().caches.contains(*cid) && !m_cloud.busy();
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
    const QUuid revision = m_cloud.revision();
    assign(m_mutating, true);
    // The choice rewrites the owner's cloud state; holding the cloud flag keeps a
    // synchronisation or cloud mutation from loading the state before that write and saving
    // its stale copy after it.
    m_cloud.hold();
    QPointer<RecordsController> weak(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    const QPointer<CloudRecordRunner> cloud = &m_cloud;
    spawn(mainExecutor(), [weak, store, cloud, copy = std::move(copy), revision]() -> Task<void> {
        if (!weak)
            co_return;
        Task<LocalRecordEdits::Outcome> assigning =
            LocalRecordEdits::assignCourse(store, cloud, copy, weak->owner(), revision);
        const LocalRecordEdits::Outcome outcome = co_await std::move(assigning);
        if (weak && outcome != LocalRecordEdits::Outcome::superseded)
            weak->courseAssigned(copy, outcome == LocalRecordEdits::Outcome::done);
    });
}

void RecordsController::courseAssigned(LessonRecord copy, bool saved)
{
    if (!saved) {
        // The list and the selection keep what they show; retry() reloads.
        assign(m_mutating, false);
        m_cloud.release();
        assign(m_failure, Failure::course);
        return;
    }
    if (m_selected && m_selected->id == copy.id)
        setSelection(std::move(copy));
    assign(m_mutating, false);
    m_cloud.release();
    refresh();
}

// -- Cloud records ---------------------------------------------------------------------------

void RecordsController::refreshCloud()
{
    m_cloud.synchronise();
}

void RecordsController::resolveRename(bool keepLocal)
{
    m_cloud.resolveRename(keepLocal);
}

void RecordsController::clearRenameConflict()
{
    m_cloud.clearRenameConflict();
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
        m_mutating || !m_cloud.capabilities() || !m_cloud.capabilities()->enabled)
        return;
    if (m_courses && m_courses->invalid(record.courseId))
        return;
    if (!asNew && listedCloudCopy(record))
        return;
    const bool forceNew = asNew && (m_cloud.failureCode() == u"ORIGIN_CONFLICT" ||
                                    m_cloud.failureCode() == u"OPERATION_CONFLICT");
    m_cloud.upload(record, forceNew, asNew);
}

// -- Rename ----------------------------------------------------------------------------------

void RecordsController::renameSelected(const QString &title)
{
    if (!m_canStartOperation() || !m_selected || m_mutating || m_cloud.busy())
        return;
    // Only a live copy whose metadata is known can be renamed in the cloud; a copy whose
    // metadata a full listing dropped is renamed here, where the store reports a record it
    // does not hold.
    if (const std::optional<QString> cid = cloudID(*m_selected)) {
        const auto current = m_cloud.state().metadata.constFind(*cid);
        if (current != m_cloud.state().metadata.cend() && !current->deletedAt) {
            m_cloud.rename(*cid, title, current->revision);
            return;
        }
    }
    assign(m_mutating, true);
    assign(m_failure, std::nullopt);
    m_failedRename = FailedRename{m_selected->id, title};
    const QUuid revision = m_cloud.revision();
    QPointer<RecordsController> weak(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    const QPointer<CloudRecordRunner> cloud = &m_cloud;
    const QUuid id = m_selected->id;
    spawn(mainExecutor(), [weak, store, cloud, id, title, revision]() -> Task<void> {
        if (!weak)
            co_return;
        Task<LocalRecordEdits::Renamed> renaming =
            LocalRecordEdits::rename(store, cloud, id, title, revision);
        LocalRecordEdits::Renamed renamed = co_await std::move(renaming);
        if (weak && renamed.outcome != LocalRecordEdits::Outcome::superseded)
            weak->renamed(id, std::move(renamed));
    });
}

void RecordsController::renamed(const QUuid &id, LocalRecordEdits::Renamed result)
{
    if (result.outcome == LocalRecordEdits::Outcome::failed) {
        assign(m_mutating, false);
        assign(m_failure, Failure::rename);
        return;
    }
    if (m_selected && m_selected->id == id)
        setSelection(result.record ? merge().record(id, std::move(result.record)) : std::nullopt);
    assign(m_mutating, false);
    refresh();
}

// -- Deletion --------------------------------------------------------------------------------

bool RecordsController::canDeleteSelection() const
{
    return m_selected && std::optional(m_selected->id) != m_session.sessionID() && !m_mutating &&
           !m_cloud.busy();
}

bool RecordsController::canDeleteCloud() const
{
    if (!m_selected || m_cloud.busy())
        return false;
    const std::optional<QString> cid = cloudID(*m_selected);
    if (!cid)
        return false;
    // Without metadata there is no revision to name, and the deletion could not be sent.
    const auto current = m_cloud.state().metadata.constFind(*cid);
    return current != m_cloud.state().metadata.cend() && !current->deletedAt;
}

void RecordsController::deleteSelected()
{
    if (!m_canStartOperation() || !m_selected || !canDeleteSelection())
        return;
    assign(m_mutating, true);
    assign(m_failure, std::nullopt);
    m_selectionGeneration = QUuid::createUuid();
    m_failedDeletion = m_selected->id;
    const QUuid revision = m_cloud.revision();
    // The deletion rewrites the owner's stored cloud state; holding the cloud flag keeps a
    // cloud change from saving a copy loaded before that write.
    if (owner())
        m_cloud.hold();
    QPointer<RecordsController> weak(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    const QPointer<CloudRecordRunner> cloud = &m_cloud;
    spawn(mainExecutor(), [weak, store, cloud, record = *m_selected, revision]() -> Task<void> {
        if (!weak)
            co_return;
        const std::optional<QString> ownerID = weak->owner();
        Task<LocalRecordEdits::Outcome> deleting = LocalRecordEdits::remove(
            store, cloud, record, weak->cloudID(record), ownerID, revision);
        const LocalRecordEdits::Outcome outcome = co_await std::move(deleting);
        if (weak && outcome != LocalRecordEdits::Outcome::superseded)
            weak->deleted(record.id, ownerID.has_value(),
                          outcome == LocalRecordEdits::Outcome::done);
    });
}

void RecordsController::deleted(const QUuid &id, bool heldCloud, bool removed)
{
    if (heldCloud)
        m_cloud.release();
    if (!removed) {
        assign(m_mutating, false);
        assign(m_failure, Failure::remove);
        return;
    }
    if (m_selected && m_selected->id == id)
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
    const auto current = m_cloud.state().metadata.constFind(*cid);
    if (current == m_cloud.state().metadata.cend() || current->deletedAt)
        return;
    m_cloud.remove(*cid, current->revision);
}

// -- Download --------------------------------------------------------------------------------

void RecordsController::downloadSelected()
{
    if (!m_selected)
        return;
    const std::optional<QString> cid = cloudID(*m_selected);
    if (!cid)
        return;
    const auto metadata = m_cloud.state().metadata.constFind(*cid);
    if (metadata != m_cloud.state().metadata.cend() && metadata->deletedAt)
        return;
    m_cloud.download(*cid);
}

} // namespace tarvex
