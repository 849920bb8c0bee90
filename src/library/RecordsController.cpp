/*
 * Coordinates the records list, the selected record, edits on this computer and the cloud runner,
 * and decides which operations may start. User actions first pass a check, then either go to the
 * runner or run as a job that raises m_mutating and ends in a completion method. That method
 * updates the selection if it still shows the same record, lowers the flag and, on success,
 * reloads the list. A finished load is compared with the selection, which is patched or read again
 * where they differ. Jobs carry the runner's account epoch, and a superseded one skips its
 * completion method.
 */
#include "library/RecordsController.h"

#include "account/AccountController.h"
#include "lesson/LessonRecordStoring.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/WordLookupController.h"
#include "library/CloudRecordAPI.h"
#include "library/CloudRecordChanges.h"
#include "library/CourseDirectoryController.h"
#include "library/LocalRecordEdits.h"
#include "library/RecordCloudMerge.h"
#include "support/async/MainExecutor.h"

#include <algorithm>
#include <utility>

namespace tarvex {

RecordsController::RecordsController(std::shared_ptr<LessonRecordStoring> store,
                                     LiveCaptionSource &session, Clock &clock, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_session(session), m_cloud(m_store),
      m_list(m_store, [this] { return merge(); }),
      m_selection(m_store, session, clock,
                  [this](const QUuid &id, std::optional<LessonRecord> stored, bool failed,
                         SelectionRead read) { showRead(id, std::move(stored), failed, read); }),
      m_jobs(mainExecutor())
{
    connect(&m_cloud, &CloudRecordRunner::changed, this, &RecordsController::changed);
    connect(&m_cloud, &CloudRecordRunner::landed, this, &RecordsController::refresh);
    connect(&m_list, &RecordList::changed, this, &RecordsController::changed);
    connect(&m_list, &RecordList::loaded, this, &RecordsController::loaded);
    connect(&m_selection, &RecordSelection::changed, this, &RecordsController::changed);
    // The upload predicate compares records against the running lesson.
    connect(&m_session, &LiveCaptionSource::sessionIDChanged, this, &RecordsController::changed);
    // Comes after the connections, so that the end of this first load reaches loaded().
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
    // cloudObstacle() and localObstacle() call the gate without testing it, so it must hold a
    // function.
    m_canStartOperation = std::move(gate);
    m_cloud.setCanStartOperation(m_canStartOperation);
    emit changed();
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
    // Also clears the last failure, so a completion method that reports one must not refresh
    // afterwards. A failing load sets Failure::load again through loaded().
    m_list.refresh();
    assign(m_failure, std::nullopt);
}

void RecordsController::loaded(bool ok)
{
    if (!ok) {
        assign(m_failure, Failure::load);
        return;
    }
    if (!selected())
        return;
    const QList<LessonRecordSummary> &list = m_list.rows();
    const auto entry = std::find_if(
        list.begin(), list.end(), [&](const auto &row) { return row.record.id == selected()->id; });
    // A selected record that the list does not contain, for instance because the query filters it
    // out, stays selected. Comparing summaries leaves out the caption text, which the list does
    // not carry.
    if (entry != list.end() && LessonRecordSummary::of(*selected()) != *entry)
        reselect(*entry);
}

RecordCloudMerge RecordsController::merge() const
{
    // Built anew at each call, so that it sees the present owner; it refers to the cloud state and
    // does not copy it.
    return RecordCloudMerge(m_cloud.state(), owner());
}

// -- Selection -------------------------------------------------------------------------------

void RecordsController::select(const std::optional<LessonRecordSummary> &entry)
{
    // Comes first in both cases: a read started for an earlier pick could otherwise end later and
    // replace this choice, or fill a selection that was just cleared.
    m_selection.supersede();
    if (!entry) {
        m_selection.set(std::nullopt);
        return;
    }
    m_selection.read(entry->record.id, SelectionRead::select);
}

void RecordsController::open(const QUuid &id)
{
    m_selection.supersede();
    // Without a query the list is not filtered, so the opened record is not hidden by an old
    // search. The read goes by identifier and does not wait for the list.
    setQuery(QString());
    refresh();
    m_selection.read(id, SelectionRead::open);
}

void RecordsController::reselect(const LessonRecordSummary &entry)
{
    // A new title or course needs no reading: the captions held are still the record's.
    LessonRecord patched = entry.record;
    patched.segments = selected()->segments;
    // Equal summaries mean that the held captions together with the entry's other fields make up
    // the whole record. If they differ, the entry reports something the held captions do not bear
    // out, and the store has to be read.
    if (LessonRecordSummary::of(patched) == entry) {
        m_selection.set(std::move(patched));
        return;
    }
    // Does not supersede: a pick the user has made meanwhile must stay wanted. showRead() sorts
    // out the case where that pick is shown first.
    m_selection.read(entry.record.id, SelectionRead::reselect);
}

void RecordsController::showRead(const QUuid &id, std::optional<LessonRecord> stored, bool failed,
                                 SelectionRead read)
{
    const bool reselecting = read == SelectionRead::reselect;
    // The selection may have moved on while the store was reading; without this test a late
    // reselect would bring the former record back.
    if (reselecting && (!selected() || selected()->id != id))
        return;
    if (failed) {
        assign(m_failure, Failure::load);
        return;
    }
    // Where the store holds nothing, this can still yield an entry formed from the cloud state, so
    // an empty `stored` alone does not clear the selection.
    std::optional<LessonRecord> record = merge().record(id, std::move(stored));
    // Setting an equal record would close its lookup controller for nothing, and a record that has
    // vanished leaves the display as it is. A select or open read goes on in both cases, and
    // clears the selection if there is no record.
    if (reselecting && (!record || record == selected()))
        return;
    m_selection.set(std::move(record));
    if (!selected() || reselecting)
        return;
    // An opened record is fetched even if it already has captions, provided that its copy is
    // listed as live, is not cached and the runner is idle.
    if (read == SelectionRead::open) {
        if (canDownload(*selected()))
            downloadSelected();
        return;
    }
    // A cloud entry without text is fetched at once, unless its copy is gone.
    if (!selected()->segments.isEmpty())
        return;
    // Missing metadata does not stop the download here, unlike in canDownload(): a record with a
    // binding but no metadata is fetched when picked in the list, but not when opened by
    // identifier.
    if (const std::optional<QString> cid = cloudID(*selected())) {
        const auto metadata = m_cloud.state().metadata.constFind(*cid);
        if (metadata == m_cloud.state().metadata.cend() || !metadata->deletedAt)
            downloadSelected();
    }
}

void RecordsController::retry()
{
    // A failed edit is repeated only on the record it was meant for. If deleting A fails and B is
    // then selected, retry() reloads the list and leaves B alone.
    const std::optional<QUuid> selectedID =
        selected() ? std::optional(selected()->id) : std::nullopt;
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
    // Reads begun for the former account must be dropped before the selection is cleared, or one
    // of them could fill it again.
    m_selection.supersede();
    m_list.clear();
    m_selection.set(std::nullopt);
    m_failedRename.reset();
    m_failedDeletion.reset();
    // An edit whose epoch has ended skips its completion method, which would have lowered this
    // flag. Left raised, it would keep localObstacle() refusing further changes.
    assign(m_mutating, false);
    refresh();
}

// -- Predicates -------------------------------------------------------------------

bool RecordsController::listedCloudCopy(const LessonRecord &record) const
{
    return merge().listedCloudCopy(record);
}

std::optional<QString> RecordsController::cloudID(const LessonRecord &record) const
{
    return merge().cloudID(record);
}

bool RecordsController::uploadableSelection() const
{
    // The account tests come first because the owner comparison below dereferences the identity. A
    // listed copy rules out the upload even if the service has deleted it; uploadSelected() can
    // pass that rule with `asNew`.
    if (!selected() || !m_account || !m_account->identity() || m_account->isSimulated() ||
        m_account->localBlocked())
        return false;
    const LessonRecord &record = *selected();
    return record.ownerUserID == m_account->identity()->user.id &&
           record.status != LessonRecordStatus::recording &&
           std::optional(record.id) != m_session.sessionID() && !record.segments.isEmpty() &&
           !listedCloudCopy(record) && m_cloud.capabilities() && m_cloud.capabilities()->enabled;
}

bool RecordsController::canUploadSelection() const
{
    return uploadableSelection() && !m_cloud.busy() && !m_mutating;
}

std::optional<QString> RecordsController::liveCloudID(const LessonRecord &record) const
{
    // A non-empty result guarantees a metadata entry for that identifier, which renameSelected()
    // and deleteCloudSelected() rely on when they look up the revision.
    const std::optional<QString> cid = cloudID(record);
    if (!cid)
        return std::nullopt;
    // Without metadata there is no revision to name, and no change could be sent.
    const auto current = m_cloud.state().metadata.constFind(*cid);
    if (current == m_cloud.state().metadata.cend() || current->deletedAt)
        return std::nullopt;
    return cid;
}

RecordsController::Obstacle RecordsController::cloudObstacle() const
{
    // The first obstacle found is the one reported: with an update installing and the runner busy,
    // the answer is updateInstalling.
    if (!m_canStartOperation())
        return Obstacle::updateInstalling;
    if (m_cloud.busy())
        return Obstacle::cloudOperation;
    if (!m_cloud.canStart())
        return Obstacle::cloudUnreachable;
    return Obstacle::none;
}

RecordsController::Obstacle RecordsController::localObstacle() const
{
    if (!m_canStartOperation())
        return Obstacle::updateInstalling;
    if (m_mutating)
        return Obstacle::recordChange;
    // Local edits wait for the cloud too, since a course choice and a deletion rewrite the stored
    // cloud state that a running operation may be using.
    if (m_cloud.busy())
        return Obstacle::cloudOperation;
    return Obstacle::none;
}

RecordsController::Obstacle RecordsController::renameObstacle() const
{
    if (!selected())
        return Obstacle::unavailable;
    // Local obstacles apply to both kinds of rename, so a pending local change also holds back one
    // that would go to the cloud.
    if (const Obstacle local = localObstacle(); local != Obstacle::none)
        return local;
    // A live copy is renamed in the cloud, and only where a cloud change can start.
    return liveCloudID(*selected()) ? cloudObstacle() : Obstacle::none;
}

RecordsController::Obstacle RecordsController::deleteObstacle() const
{
    if (!selected())
        return Obstacle::unavailable;
    if (std::optional(selected()->id) == m_session.sessionID())
        return Obstacle::runningLesson;
    return localObstacle();
}

RecordsController::Obstacle RecordsController::cloudDeleteObstacle() const
{
    if (!selected())
        return Obstacle::unavailable;
    if (!liveCloudID(*selected()))
        return Obstacle::cloudCopyGone;
    return cloudObstacle();
}

RecordsController::Obstacle RecordsController::courseObstacle() const
{
    // The course can be chosen only while the record could still be uploaded; once a cloud copy is
    // listed, the answer is unavailable.
    return uploadableSelection() ? localObstacle() : Obstacle::unavailable;
}

RecordsController::Obstacle RecordsController::renameAnswerObstacle() const
{
    return m_cloud.renameConflict() ? cloudObstacle() : Obstacle::unavailable;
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
    // A cached copy has already been fetched, so only an uncached one counts.
    return !m_cloud.state().caches.contains(*cid) && !m_cloud.busy();
}

// -- Course assignment -----------------------------------------------------------------------

void RecordsController::chooseCourse(const std::optional<QString> &courseId)
{
    if (courseObstacle() != Obstacle::none)
        return;
    // The edit works on a copy, so the screen keeps the old course until the store has saved the
    // new one.
    LessonRecord copy = *selected();
    copy.courseId = courseId;
    // Cleared before the search, so that a course missing from the directory, or a directory not
    // yet loaded, leaves no name instead of the former course's name beside the new identifier.
    copy.courseNameSnapshot.reset();
    if (courseId && m_courses && m_courses->directory()) {
        for (const AccountCourse &course : m_courses->directory()->courses) {
            if (course.id == *courseId) {
                copy.courseNameSnapshot = course.name;
                break;
            }
        }
    }
    const AsyncScope::Stamp epoch = m_cloud.epoch();
    assign(m_mutating, true);
    // The choice rewrites the owner's cloud state; holding the cloud flag keeps a
    // synchronisation or cloud mutation from loading the state before that write and saving
    // its stale copy after it.
    m_cloud.hold();
    m_jobs.spawn([this, store = m_store, copy = std::move(copy), epoch]() -> Task<void> {
        Task<LocalRecordEdits::Outcome> assigning =
            LocalRecordEdits::assignCourse(store, m_cloud, copy, owner(), epoch);
        const LocalRecordEdits::Outcome outcome = co_await std::move(assigning);
        // After an account change the flags and the selection belong to the new account, so a
        // superseded edit must not touch them.
        if (outcome != LocalRecordEdits::Outcome::superseded)
            courseAssigned(copy, outcome == LocalRecordEdits::Outcome::done);
    });
}

void RecordsController::courseAssigned(LessonRecord copy, bool saved)
{
    if (!saved) {
        // The list and the selection keep what they show; retry() reloads.
        assign(m_mutating, false);
        // Both ways out release the hold taken in chooseCourse(); a return without it would leave
        // the cloud flag held.
        m_cloud.release();
        assign(m_failure, Failure::course);
        return;
    }
    // The user may have selected another record during the save, and that selection must not be
    // replaced.
    if (selected() && selected()->id == copy.id)
        m_selection.set(std::move(copy));
    assign(m_mutating, false);
    m_cloud.release();
    refresh();
}

// -- Cloud records ---------------------------------------------------------------------------

void RecordsController::refreshCloud()
{
    // Nothing is awaited here: the runner's landed signal, connected to refresh(), brings the
    // outcome into the list.
    m_cloud.synchronise();
}

void RecordsController::resolveRename(bool keepLocal)
{
    m_cloud.resolveRename(keepLocal);
}

// -- Upload ----------------------------------------------------------------------------------

void RecordsController::uploadSelected(bool asNew)
{
    if (!selected() || !m_account || !m_account->identity())
        return;
    const LessonRecord record = *selected();
    // Repeats the main conditions of uploadableSelection() but leaves out the listed copy, which
    // is tested separately below because `asNew` may override it.
    if (record.ownerUserID != m_account->identity()->user.id || m_account->isSimulated() ||
        record.status == LessonRecordStatus::recording ||
        std::optional(record.id) == m_session.sessionID() || record.segments.isEmpty() ||
        m_mutating || !m_cloud.capabilities() || !m_cloud.capabilities()->enabled)
        return;
    // A record whose course the directory reports as invalid is not sent.
    if (m_courses && m_courses->invalid(record.courseId))
        return;
    if (!asNew && listedCloudCopy(record))
        return;
    // Asking for a new copy is forced only after one of these two conflicts. With `asNew` after
    // ORIGIN_CONFLICT both flags are true; after another failure `asNew` is passed on as true and
    // `forceNew` as false.
    const bool forceNew = asNew && (m_cloud.failureCode() == u"ORIGIN_CONFLICT" ||
                                    m_cloud.failureCode() == u"OPERATION_CONFLICT");
    m_cloud.upload(record, forceNew, asNew);
}

// -- Rename ----------------------------------------------------------------------------------

void RecordsController::renameSelected(const QString &title)
{
    if (renameObstacle() != Obstacle::none)
        return;
    // Only a live copy whose metadata is known can be renamed in the cloud; a copy whose
    // metadata a full listing dropped is renamed here, where the store reports a record it
    // does not hold.
    if (const std::optional<QString> cid = liveCloudID(*selected())) {
        // The revision is the one this computer last learned of. The lookup cannot fall back to a
        // default entry, because liveCloudID() has just found the metadata.
        m_cloud.rename(*cid, title, m_cloud.state().metadata.value(*cid).revision);
        return;
    }
    assign(m_mutating, true);
    assign(m_failure, std::nullopt);
    // Recorded before the job starts, so that a failure can be retried with the same title. It may
    // stay set after a success, since retry() looks at m_failure first.
    m_failedRename = FailedRename{selected()->id, title};
    const AsyncScope::Stamp epoch = m_cloud.epoch();
    const QUuid id = selected()->id;
    // No hold is taken, unlike for a course choice or a deletion: this edit is not given the
    // runner and works on the store alone.
    m_jobs.spawn([this, store = m_store, id, title, epoch]() -> Task<void> {
        Task<LocalRecordEdits::Renamed> renaming =
            LocalRecordEdits::rename(store, id, title, epoch);
        LocalRecordEdits::Renamed renamed = co_await std::move(renaming);
        // The local variable hides the method of the same name, hence the explicit `this`.
        if (renamed.outcome != LocalRecordEdits::Outcome::superseded)
            this->renamed(id, std::move(renamed));
    });
}

void RecordsController::renamed(const QUuid &id, LocalRecordEdits::Renamed result)
{
    if (result.outcome == LocalRecordEdits::Outcome::failed) {
        assign(m_mutating, false);
        assign(m_failure, Failure::rename);
        return;
    }
    // The cloud state is laid over the stored record again, so the selection matches what the
    // reloaded list will show. If the store no longer holds the record, the selection is cleared.
    if (selected() && selected()->id == id)
        m_selection.set(result.record ? merge().record(id, std::move(result.record))
                                      : std::nullopt);
    assign(m_mutating, false);
    refresh();
}

// -- Deletion --------------------------------------------------------------------------------

bool RecordsController::canDeleteSelection() const
{
    return deleteObstacle() == Obstacle::none;
}

bool RecordsController::canDeleteCloud() const
{
    // Tells whether there is a live copy to delete and the runner is idle. Whether the deletion
    // may start now is a stricter question, answered by cloudDeleteObstacle(), which also asks the
    // gate and canStart().
    return selected() && !m_cloud.busy() && liveCloudID(*selected());
}

void RecordsController::deleteSelected()
{
    if (deleteObstacle() != Obstacle::none)
        return;
    assign(m_mutating, true);
    assign(m_failure, std::nullopt);
    // A read still under way could otherwise show the record again after its deletion.
    m_selection.supersede();
    m_failedDeletion = selected()->id;
    const AsyncScope::Stamp epoch = m_cloud.epoch();
    // The deletion rewrites the owner's stored cloud state; holding the cloud flag keeps a
    // cloud change from saving a copy loaded before that write.
    if (owner())
        m_cloud.hold();
    // The record is captured by value, because the selection may change while the store works.
    m_jobs.spawn([this, store = m_store, record = *selected(), epoch]() -> Task<void> {
        const std::optional<QString> ownerID = owner();
        Task<LocalRecordEdits::Outcome> deleting =
            LocalRecordEdits::remove(store, m_cloud, record, cloudID(record), ownerID, epoch);
        const LocalRecordEdits::Outcome outcome = co_await std::move(deleting);
        // Passes on whether there was an owner, as the hold is taken only for a signed-in user and
        // must be released only then.
        if (outcome != LocalRecordEdits::Outcome::superseded)
            deleted(record.id, ownerID.has_value(), outcome == LocalRecordEdits::Outcome::done);
    });
}

void RecordsController::deleted(const QUuid &id, bool heldCloud, bool removed)
{
    // Stands before the failure test so that both outcomes give the hold back.
    if (heldCloud)
        m_cloud.release();
    // The record stays selected after a failure, which lets retry() recognise it by
    // m_failedDeletion.
    if (!removed) {
        assign(m_mutating, false);
        assign(m_failure, Failure::remove);
        return;
    }
    if (selected() && selected()->id == id)
        m_selection.set(std::nullopt);
    assign(m_mutating, false);
    refresh();
}

void RecordsController::deleteCloudSelected()
{
    if (cloudDeleteObstacle() != Obstacle::none)
        return;
    // Dereferencing is valid because cloudDeleteObstacle() has returned none, which requires both
    // a selection and a live copy.
    const QString cid = *liveCloudID(*selected());
    m_cloud.remove(cid, m_cloud.state().metadata.value(cid).revision);
}

// -- Download --------------------------------------------------------------------------------

void RecordsController::downloadSelected()
{
    if (!selected())
        return;
    const std::optional<QString> cid = cloudID(*selected());
    if (!cid)
        return;
    const auto metadata = m_cloud.state().metadata.constFind(*cid);
    // Only a copy known to be deleted is refused; one without metadata is still requested. An
    // existing cache is no obstacle here either, so callers that want to avoid a second fetch ask
    // canDownload() first.
    if (metadata != m_cloud.state().metadata.cend() && metadata->deletedAt)
        return;
    m_cloud.download(*cid);
}

} // namespace tarvex
