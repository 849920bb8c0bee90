#pragma once

#include "cloud/CloudRecordCapabilities.h"
#include "cloud/CloudRecordMetadata.h"
#include "cloud/CloudRecordState.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordSummary.h"
#include "lesson/WordLookupController.h"
#include "library/CloudRecordAPI.h"
#include "library/CloudRecordRunner.h"
#include "library/LocalRecordEdits.h"
#include "library/RecordCloudMerge.h"
#include "library/RecordList.h"
#include "library/RecordSelection.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarvex {

class Clock;
class CloudRecordAPI;
class CourseDirectoryController;
class AccountController;
class LessonRecordStoring;
class LiveCaptionSource;

// The model of the records screen: the searchable list of the signed-in account's lesson
// records, made of the records on this computer and of entries for records that exist only as
// cloud copies; the selected record with a word-lookup controller of its own; the in-memory copy
// of the account's cloud synchronisation state; and the busy flags the update gate reads.
//
// The list holds rows without captions, so that listing and searching many lessons stays cheap;
// a record is read whole only when it is selected or opened. Every asynchronous result is
// dropped, without touching anything, once a newer operation or an account change has made it
// stale, and the controller's work ends with it. How entries and sizes are worded is the records
// view model's. Main thread only; no operation throws.
class RecordsController : public QObject
{
    Q_OBJECT

public:
    // Which local operation failed last.
    enum class Failure { load, rename, remove, course };
    Q_ENUM(Failure)

    // What keeps a change asked for the selected record from being carried out now. The records
    // screen asks each question only while its answer would be carried out, and otherwise says
    // why, rather than taking an answer that would be dropped.
    enum class Obstacle {
        none,
        // Nothing the change could act on: no record selected, no question to answer, or a
        // record the change is not offered for.
        unavailable,
        updateInstalling,
        // A rename, deletion or course choice on this computer is being saved.
        recordChange,
        // A synchronisation or another cloud change runs.
        cloudOperation,
        // No cloud change can start: no signed-in account, or the account is blocked here.
        cloudUnreachable,
        // The record is the running lesson's.
        runningLesson,
        // The cloud copy is deleted, or the service no longer lists it.
        cloudCopyGone,
    };
    Q_ENUM(Obstacle)

    // The pair of a failed local rename, kept for retry().
    struct FailedRename
    {
        QUuid id;
        QString title;
        bool operator==(const FailedRename &) const = default;
    };

    // `session` gives the running lesson's identifier and feeds each record's lookup controller,
    // whose hover delay sleeps on `clock`; both must outlive the controller. Starts the first
    // load at once.
    RecordsController(std::shared_ptr<LessonRecordStoring> store, LiveCaptionSource &session,
                      Clock &clock, QObject *parent = nullptr);
    ~RecordsController() override;

    // Collaborators and the operation gate, set by the composition root after construction.
    void setAccount(AccountController *account);
    void setCloudAPI(std::shared_ptr<CloudRecordAPI> cloudAPI);
    void setCourses(CourseDirectoryController *courses);
    // Asked before a course choice and every cloud change; true while no update installs.
    void setCanStartOperation(std::function<bool()> gate);
    // The gate's answer may have changed: whatever reads it is read again.
    void operationGateChanged() { emit changed(); }

    // Reloads the list from the store, merged with the cloud entries, for the current query.
    void refresh();
    // Shows the record of a list entry in detail, once it is read whole; none clears.
    void select(const std::optional<LessonRecordSummary> &entry);
    // Clears the search text and shows the record with `id`: the record of a lesson just ended.
    void open(const QUuid &id);
    // Repeats what the shown failure was about.
    void retry();
    // The signed-in identity was lost or restored: forgets everything of the former account.
    void accountChanged();
    // Assigns a course of the account's directory, or none, to the selected record.
    void chooseCourse(const std::optional<QString> &courseId);

    // The cloud identifier of the record's cloud copy, bound or by convention, or none.
    std::optional<QString> cloudID(const LessonRecord &record) const;
    // Whether the record stands for a cloud copy the service lists, live or deleted; a record
    // bound to a copy it no longer lists is a local record again.
    bool listedCloudCopy(const LessonRecord &record) const;
    // Whether the selected record may be offered for upload, and so given a course.
    bool canUploadSelection() const;
    // Whether the selected record is one that could be uploaded, and given a course, once no
    // other change runs.
    bool uploadableSelection() const;
    // Whether a download is worth asking for the record: it has a cloud copy that is not
    // deleted and not held here, and no cloud operation runs.
    bool canDownload(const LessonRecord &record) const;
    // Whether the selected record may be deleted from this computer, and its cloud copy from
    // the cloud.
    bool canDeleteSelection() const;
    bool canDeleteCloud() const;
    // What keeps each change of the selected record from starting now; none when it would.
    Obstacle renameObstacle() const;
    Obstacle deleteObstacle() const;
    Obstacle cloudDeleteObstacle() const;
    Obstacle courseObstacle() const;
    // What keeps an answer to the rename conflict from being carried out now.
    Obstacle renameAnswerObstacle() const;
    // Whether an account is signed in, whose cloud records could be acted on.
    bool signedIn() const { return owner().has_value(); }

    // Brings the owner's cloud synchronisation state up to date with the service.
    void refreshCloud();
    // Uploads the selected record; `asNew` after a conflict makes it a cloud record of its own.
    void uploadSelected(bool asNew);
    // Renames the selected record: its live cloud copy, or else the record on this computer.
    void renameSelected(const QString &title);
    // Answers the revision conflict of a cloud rename: keep the name asked for here, or take
    // the cloud's.
    void resolveRename(bool keepLocal);
    // Removes what this computer holds of the selected record; the cloud copy stays.
    void deleteSelected();
    // Asks the service to delete the selected record's cloud copy; the local record stays.
    void deleteCloudSelected();
    // Fetches the selected record's cloud copy with its captions.
    void downloadSelected();

    const QList<LessonRecordSummary> &records() const { return m_list.rows(); }
    const QString &query() const { return m_list.query(); }
    // Stores the text only; the records screen reloads with refresh().
    void setQuery(const QString &query) { m_list.setQuery(query); }
    bool loading() const { return m_list.loading(); }
    bool mutating() const { return m_mutating; }
    bool cloudBusy() const { return m_cloud.busy(); }
    // Whether a change of the records that the user asked for is still being carried out: a
    // rename, deletion or course choice on this computer, or a cloud change. The quit waits
    // for it, so that what was asked for before the quit is not lost at the store's end.
    bool changing() const { return m_mutating || m_cloud.changing(); }
    const std::optional<QString> &cloudNotice() const { return m_cloud.notice(); }
    const std::optional<QString> &cloudFailureCode() const { return m_cloud.failureCode(); }
    const std::optional<CloudRecordCapabilities> &capabilities() const
    {
        return m_cloud.capabilities();
    }
    const std::optional<CloudRecordMetadata> &renameConflict() const
    {
        return m_cloud.renameConflict();
    }
    // Whether resolveRename() would take an answer now.
    bool canResolveRename() const { return renameAnswerObstacle() == Obstacle::none; }
    // The title of the latest cloud rename asked for, while it may still be kept.
    std::optional<QString> renameCandidate() const { return m_cloud.renameCandidate(); }
    const CloudRecordState &cloudState() const { return m_cloud.state(); }
    const std::optional<Failure> &failure() const { return m_failure; }
    const std::optional<LessonRecord> &selected() const { return m_selection.record(); }
    WordLookupController *lookup() const { return m_selection.lookup(); }

signals:
    void changed();

private:
    friend class RecordsControllerProbe; // tests only

    using SelectionRead = RecordSelection::Read;

    template <class T, class Value>
    void assign(T &field, Value &&value)
    {
        assignAndNotify(this, field, std::forward<Value>(value), &RecordsController::changed);
    }

    std::optional<QString> owner() const;
    // The records seen through the current cloud state and owner.
    RecordCloudMerge merge() const;
    // The record's cloud copy while the service lists it as live: where a rename goes, and
    // what a cloud deletion deletes.
    std::optional<QString> liveCloudID(const LessonRecord &record) const;
    // What keeps a cloud change from starting now.
    Obstacle cloudObstacle() const;
    // What keeps a rename, deletion or course choice on this computer from starting now: they
    // run one at a time, and never beside cloud work.
    Obstacle localObstacle() const;
    // A load of the list has ended: shows a failure, or a new version of the selected record.
    void loaded(bool ok);
    // A read of the selection has ended: shows it, and fetches a cloud copy's text.
    void showRead(const QUuid &id, std::optional<LessonRecord> stored, bool failed,
                  SelectionRead read);
    // The selected record's list entry changed: shows the new version.
    void reselect(const LessonRecordSummary &entry);
    // A course choice, a deletion or a rename on this computer has ended: shows how.
    void courseAssigned(LessonRecord copy, bool saved);
    void deleted(const QUuid &id, bool heldCloud, bool removed);
    void renamed(const QUuid &id, LocalRecordEdits::Renamed result);

    const std::shared_ptr<LessonRecordStoring> m_store;
    LiveCaptionSource &m_session;
    CloudRecordRunner m_cloud;
    QPointer<AccountController> m_account;
    QPointer<CourseDirectoryController> m_courses;
    RecordList m_list;
    RecordSelection m_selection;
    bool m_mutating = false;
    std::function<bool()> m_canStartOperation = [] { return true; };
    std::optional<Failure> m_failure;
    std::optional<FailedRename> m_failedRename;
    std::optional<QUuid> m_failedDeletion;
    // The local edits: they end with the controller.
    AsyncScope m_jobs;
};

} // namespace tarvex
