#include "library/RecordsController.h"

#include "account/DesktopAccountController.h"
#include "lesson/LessonRecordStoreError.h"
#include "lesson/LessonRecordStoring.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/WordLookupController.h"
#include "library/CloudRecordAPI.h"
#include "library/CourseDirectoryController.h"
#include "support/TextSearch.h"
#include "support/UuidText.h"
#include "support/async/Cancellation.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <QHash>
#include <QLocale>

#include <algorithm>

namespace tarvex {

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
        self.m_records.setRows(self.mergeCloud(std::move(*rows), query));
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

QList<LessonRecord> RecordsController::applyCloud(const QList<LessonRecord *> &locals,
                                                  const QString &owner) const
{
    // The first local identifier bound to each cloud identifier, in the bindings' order.
    QHash<QString, QString> boundKeys;
    for (auto binding = m_cloudState.bindings.cbegin(); binding != m_cloudState.bindings.cend();
         ++binding) {
        if (!boundKeys.contains(binding.value()))
            boundKeys.insert(binding.value(), binding.key());
    }

    // The first entry with each identifier, and with each lower-case identifier text, over the
    // local records and then the cloud entries as they are added.
    QList<LessonRecord> cloud;
    QHash<QUuid, qsizetype> byID;
    QHash<QString, qsizetype> byText;
    const auto note = [&](const LessonRecord &record, qsizetype index) {
        if (!byID.contains(record.id))
            byID.insert(record.id, index);
        const QString text = UuidText::lower(record.id);
        if (!byText.contains(text))
            byText.insert(text, index);
    };
    for (qsizetype index = 0; index < locals.size(); ++index)
        note(*locals[index], index);

    for (const CloudRecordMetadata &metadata : m_cloudState.metadata) {
        std::optional<QUuid> localID;
        if (const auto key = boundKeys.constFind(metadata.cloudId); key != boundKeys.cend())
            localID = UuidText::parse(*key);
        qsizetype found = -1;
        if (localID)
            found = byID.value(*localID, -1);
        if (const qsizetype byCloudID = byText.value(metadata.cloudId, -1);
            byCloudID >= 0 && (found < 0 || byCloudID < found))
            found = byCloudID;
        if (found >= 0) {
            // A copy the service has deleted no longer speaks for the record: the local title
            // and course stay, so that a rename here is seen.
            if (!metadata.deletedAt) {
                LessonRecord &entry =
                    found < locals.size() ? *locals[found] : cloud[found - locals.size()];
                entry.title = metadata.title;
                entry.courseId = metadata.courseId;
            }
            continue;
        }
        const auto cached = m_cloudState.caches.constFind(metadata.cloudId);
        const bool hasCache = cached != m_cloudState.caches.cend();
        if (metadata.deletedAt && !hasCache)
            continue;
        try {
            LessonRecord entry =
                metadata.lesson(owner, hasCache ? std::optional(*cached) : std::nullopt, localID);
            note(entry, locals.size() + cloud.size());
            cloud.append(std::move(entry));
        } catch (const LessonRecordStoreError &) {
            // Metadata that forms no record (no identifier, an unreadable start) is not listed.
        }
    }
    return cloud;
}

QList<LessonRecordSummary> RecordsController::mergeCloud(QList<LessonRecordSummary> rows,
                                                         const QString &loadedQuery) const
{
    const std::optional<QString> ownerID = owner();
    if (!ownerID)
        return rows;
    QList<LessonRecord *> locals;
    locals.reserve(rows.size());
    for (LessonRecordSummary &row : rows)
        locals.append(&row.record);
    const QList<LessonRecord> cloud = applyCloud(locals, *ownerID);

    // The store has searched the local records, their captions included, for the query it was
    // given. Should the query have changed since, only a title can be tested here; the screen
    // reloads after every change of the query, and that load searches the captions again.
    const QString query = m_query.trimmed();
    const bool searched = loadedQuery.trimmed() == query;
    QList<LessonRecordSummary> list;
    list.reserve(rows.size() + cloud.size());
    for (LessonRecordSummary &row : rows) {
        if (searched || query.isEmpty() || TextSearch::contains(row.record.title, query))
            list.append(std::move(row));
    }
    for (const LessonRecord &entry : cloud) {
        if (entry.matches(query))
            list.append(LessonRecordSummary::of(entry));
    }
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
        return a.record.startedAt > b.record.startedAt;
    });
    return list;
}

std::optional<LessonRecord>
RecordsController::mergedRecord(const QUuid &id, std::optional<LessonRecord> stored) const
{
    const std::optional<QString> ownerID = owner();
    if (!ownerID)
        return stored;
    QList<LessonRecord *> locals;
    if (stored)
        locals.append(&*stored);
    const QList<LessonRecord> cloud = applyCloud(locals, *ownerID);
    if (stored)
        return stored;
    for (const LessonRecord &entry : cloud) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

// -- Selection -------------------------------------------------------------------------------

void RecordsController::setSelection(std::optional<LessonRecord> record)
{
    const QPointer<WordLookupController> former = m_lookup;
    if (former)
        former->close();
    m_selected = std::move(record);
    emit changed();
    m_lookup = m_selected ? new WordLookupController(m_session, false, *m_selected, m_clock, this)
                          : nullptr;
    emit changed();
    if (former)
        former->deleteLater();
}

void RecordsController::select(const std::optional<LessonRecordSummary> &entry)
{
    const QUuid generation = QUuid::createUuid();
    m_selectionGeneration = generation;
    if (!entry) {
        setSelection(std::nullopt);
        return;
    }
    loadSelection(*entry, generation, false);
}

void RecordsController::selectRow(int row)
{
    const QList<LessonRecordSummary> &list = m_records.rows();
    select(row >= 0 && row < list.size() ? std::optional(list[row]) : std::nullopt);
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
    loadSelection(entry, m_selectionGeneration, true);
}

void RecordsController::loadSelection(LessonRecordSummary entry, QUuid generation, bool reselect)
{
    QPointer<RecordsController> weak(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    const QUuid id = entry.record.id;
    spawn(mainExecutor(), [weak, store, id, generation, reselect]() -> Task<void> {
        std::optional<LessonRecord> stored;
        bool failed = false;
        try {
            Task<std::optional<LessonRecord>> reading = store->record(id);
            stored = co_await std::move(reading);
        } catch (...) {
            failed = true; // reported below while this selection is still the current one
        }
        if (!weak || weak->m_selectionGeneration != generation)
            co_return;
        RecordsController &self = *weak;
        if (reselect && (!self.m_selected || self.m_selected->id != id))
            co_return;
        if (failed) {
            self.assign(self.m_failure, Failure::load);
            co_return;
        }
        std::optional<LessonRecord> record = self.mergedRecord(id, std::move(stored));
        if (reselect && (!record || record == self.m_selected))
            co_return;
        self.setSelection(std::move(record));
    });
}

void RecordsController::open(const QUuid &id)
{
    const QUuid generation = QUuid::createUuid();
    m_selectionGeneration = generation;
    setQuery(QString());
    refresh();
    QPointer<RecordsController> weak(this);
    const std::shared_ptr<LessonRecordStoring> store = m_store;
    spawn(mainExecutor(), [weak, store, id, generation]() -> Task<void> {
        std::optional<LessonRecord> stored;
        bool failed = false;
        try {
            Task<std::optional<LessonRecord>> reading = store->record(id);
            stored = co_await std::move(reading);
        } catch (...) {
            failed = true; // reported below while this selection is still the current one
        }
        if (!weak || weak->m_selectionGeneration != generation)
            co_return;
        RecordsController &self = *weak;
        if (failed) {
            self.assign(self.m_failure, Failure::load);
            co_return;
        }
        self.setSelection(self.mergedRecord(id, std::move(stored)));
    });
}

void RecordsController::retry()
{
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
    assign(m_mutating, false);
    // Nothing of the former account's last cloud failure or rename may steer the next
    // account's upload or rename.
    assign(m_cloudFailureCode, std::nullopt);
    assign(m_renameCandidate, std::nullopt);
    refresh();
}

// -- Labels and predicates -------------------------------------------------------------------

std::optional<QString> RecordsController::cloudID(const LessonRecord &record) const
{
    const auto bound = m_cloudState.bindings.constFind(UuidText::upper(record.id));
    if (bound != m_cloudState.bindings.cend())
        return *bound;
    const QString text = UuidText::lower(record.id);
    if (m_cloudState.metadata.contains(text))
        return text;
    return std::nullopt;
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
           !cloudID(record) && m_capabilities && m_capabilities->enabled && !m_cloudBusy &&
           !m_mutating;
}

bool RecordsController::canDownload(const LessonRecord &record) const
{
    const std::optional<QString> cid = cloudID(record);
    if (!cid)
        return false;
    const auto metadata = m_cloudState.metadata.constFind(*cid);
    if (metadata != m_cloudState.metadata.cend() && metadata->deletedAt)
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
            Task<CloudRecordState> reading = store->cloudState(*ownerID);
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
        assign(m_cloudBusy, false);
        assign(m_failure, Failure::course);
        co_return;
    }
    if (m_selected && m_selected->id == copy.id)
        setSelection(std::move(copy));
    assign(m_mutating, false);
    assign(m_cloudBusy, false);
    refresh();
}

} // namespace tarvex
