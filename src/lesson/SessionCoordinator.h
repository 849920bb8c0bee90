#pragma once

#include "lesson/CaptionEvent.h"
#include "lesson/CaptionMerger.h"
#include "lesson/CaptionNotice.h"
#include "lesson/CaptionSegment.h"
#include "lesson/CaptionSegmentList.h"
#include "lesson/CaptionStreamRequest.h"
#include "lesson/CaptionStreaming.h"
#include "lesson/ClassroomControlling.h"
#include "lesson/ConfirmedLessonContent.h"
#include "lesson/LessonClock.h"
#include "lesson/LessonConfiguration.h"
#include "lesson/LessonControlWait.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordSaver.h"
#include "lesson/LessonRecordStoring.h"
#include "lesson/LessonStartFailure.h"
#include "lesson/LessonStarting.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/ManagedStreamLifecycle.h"
#include "lesson/SessionPhase.h"
#include "support/Date.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/Clock.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QObject>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

// Runs one lesson at a time, from its start to its saved record: admits the lesson with the
// starter, opens, drains and cancels the caption stream, merges its events into the lesson's
// segments, keeps the lesson clock, and saves the lesson's final text as a record.
//
// Everything happens on the main thread. The coordinator's waiting is done by jobs in its scope,
// which end with it; after every suspension they go on only while their job is not cancelled and
// the stream run they were made for is still the current one. Every new stream generation begins
// a new run; that is how a late answer of a replaced start, resume or drain is dropped.
//
// Build it with create(): the record save, once begun, keeps it alive until the store has
// answered.
//
// Its parts: the caption merge (CaptionMerger), the record's saving (LessonRecordSaver), the
// lesson clock with the resume countdown (LessonClock) and the stream's opening, cancels, drain
// and classroom notices (ManagedStreamLifecycle); LessonOpenFailure says what a failed start or
// resume means. Every phase change is one that SessionPhaseTransitions lists.
class SessionCoordinator : public LiveCaptionSource,
                           public std::enable_shared_from_this<SessionCoordinator>,
                           private LessonRecordSaver::Lesson,
                           private ManagedStreamLifecycle::Lesson
{
    Q_OBJECT
    Q_PROPERTY(tarvex::SessionPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(StartGate canStartOperation READ canStartOperation WRITE setCanStartOperation NOTIFY
                   canStartOperationChanged)
    Q_PROPERTY(std::optional<tarvex::LessonConfiguration> configuration READ configuration NOTIFY
                   configurationChanged)
    Q_PROPERTY(std::optional<QUuid> sessionID READ sessionID NOTIFY sessionIDChanged)
    Q_PROPERTY(std::optional<tarvex::LessonStartFailure> failure READ failure NOTIFY failureChanged)
    Q_PROPERTY(qint64 resetRevision READ resetRevision NOTIFY resetRevisionChanged)
    Q_PROPERTY(qint64 captionRevision READ captionRevision NOTIFY captionRevisionChanged)
    Q_PROPERTY(std::optional<tarvex::CaptionNotice> notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(bool recordSaveFailed READ recordSaveFailed NOTIFY recordSaveFailedChanged)
    Q_PROPERTY(bool isSavingRecord READ isSavingRecord NOTIFY isSavingRecordChanged)
    Q_PROPERTY(std::optional<QUuid> completedRecordID READ completedRecordID NOTIFY
                   completedRecordIDChanged)
    Q_PROPERTY(std::optional<tarvex::CaptionNotice> completionNotice READ completionNotice NOTIFY
                   completionNoticeChanged)
    Q_PROPERTY(std::optional<qint64> resumeWaitRemainingSeconds READ resumeWaitRemainingSeconds
                   NOTIFY resumeWaitRemainingSecondsChanged)
    Q_PROPERTY(std::optional<QString> verifiedBillableMs READ verifiedBillableMs NOTIFY
                   verifiedBillableMsChanged)
    Q_PROPERTY(std::optional<tarvex::CaptionNotice> serverControlNotice READ serverControlNotice
                   NOTIFY serverControlNoticeChanged)
    Q_PROPERTY(bool refreshingControl READ refreshingControl NOTIFY refreshingControlChanged)
    Q_PROPERTY(bool isWaitingToResume READ isWaitingToResume NOTIFY resumeStateChanged)
    Q_PROPERTY(bool canResume READ canResume NOTIFY resumeStateChanged)
    Q_PROPERTY(QList<tarvex::CaptionSegment> visibleSegments READ visibleSegments NOTIFY
                   visibleSegmentsChanged)

public:
    using StartGate = std::function<bool()>;
    using WallTime = std::function<Date()>;
    using OwnerLookup = std::function<std::optional<QString>()>;

    // clock: the monotonic time base of the lesson clock, the resume wait and the drain deadline;
    // none means the system's monotonic clock. records: none means no record is ever saved.
    // wallNow: none means the current date and time. ownerUserID: none means never an owner.
    static std::shared_ptr<SessionCoordinator>
    create(std::shared_ptr<LessonStarting> starter, std::shared_ptr<CaptionStreaming> captions,
           std::shared_ptr<Clock> clock = nullptr,
           std::shared_ptr<LessonRecordStoring> records = nullptr, WallTime wallNow = {},
           OwnerLookup ownerUserID = {});
    ~SessionCoordinator() override;

    SessionPhase phase() const override { return m_phase; }
    const StartGate &canStartOperation() const { return m_canStartOperation; }
    void setCanStartOperation(StartGate gate);
    std::optional<LessonConfiguration> configuration() const override { return m_configuration; }
    std::optional<QUuid> sessionID() const override { return m_sessionID; }
    const std::optional<LessonStartFailure> &failure() const { return m_failure; }
    qint64 resetRevision() const { return m_resetRevision; }
    qint64 captionRevision() const { return m_captionRevision; }
    const std::optional<CaptionNotice> &notice() const { return m_notice; }
    double elapsed() const { return m_lessonClock.elapsed(); }
    bool recordSaveFailed() const { return m_recordSaveFailed; }
    bool isSavingRecord() const { return m_isSavingRecord; }
    const std::optional<QUuid> &completedRecordID() const { return m_completedRecordID; }
    const std::optional<CaptionNotice> &completionNotice() const { return m_completionNotice; }
    const std::optional<qint64> &resumeWaitRemainingSeconds() const
    {
        return m_lessonClock.resumeWaitRemainingSeconds();
    }
    const std::optional<QString> &verifiedBillableMs() const { return m_verifiedBillableMs; }
    const std::optional<CaptionNotice> &serverControlNotice() const
    {
        return m_serverControlNotice;
    }
    bool refreshingControl() const { return m_refreshingControl; }

    // The wall-clock date at which the current lesson started, or none before it has.
    std::optional<Date> recordStartedAt() const { return m_saver.startedAt(); }
    // Whether the caption stream is one whose lifetime the service manages.
    bool hasManagedStream() const { return m_stream.isManaged(); }
    // Whether the caption stream also controls a classroom, whose state can be asked again.
    bool controlsClassroom() const { return m_stream.controlsClassroom(); }

    bool isWaitingToResume() const;
    bool canResume() const;

    // The lesson's segments while they may be shown for the signed-in account, else none.
    QList<CaptionSegment> visibleSegments() const override;
    qint64 visibleRevision() const override;
    std::optional<QList<CaptionSegmentList::Change>>
    visibleChangesSince(qint64 revision) const override;

    // The final text of the current lesson, as it is saved.
    std::optional<ConfirmedLessonContent> confirmedContent() const;
    // The record of the current lesson as it is to be stored now.
    std::optional<LessonRecord> recordSnapshot() const;
    // What the next save writes: that record with only the captions whose final text changed
    // since the last save the store took, and how far those changes go.
    std::optional<LessonRecordSaver::Changes> recordChanges() const override;

    bool start(const LessonConfiguration &configuration);
    bool pause();
    bool resume();
    bool end();
    void interrupt(CaptionNotice notice) override;
    void refreshResumeWait() { m_lessonClock.refreshResumeWait(); }
    void refreshElapsed() { m_lessonClock.refreshElapsed(); }
    void retryRecordSave();
    void refreshServerState();
    void synchronizeControl(std::optional<CaptionNotice> notice,
                            std::optional<qint64> retryAfterSeconds,
                            std::optional<QString> billableMs);
    void invalidateAccount();

    // Merges one event of the running stream into the lesson's segments.
    void receive(const CaptionEvent &event) override;

signals:
    void canStartOperationChanged();
    void failureChanged();
    void resetRevisionChanged();
    void captionRevisionChanged();
    void noticeChanged();
    void elapsedChanged();
    void recordSaveFailedChanged();
    void isSavingRecordChanged();
    void completedRecordIDChanged();
    void completionNoticeChanged();
    void resumeWaitRemainingSecondsChanged();
    void verifiedBillableMsChanged();
    void serverControlNoticeChanged();
    void refreshingControlChanged();
    void resumeStateChanged();

private:
    struct Passkey
    { };

public:
    SessionCoordinator(Passkey, std::shared_ptr<LessonStarting> starter,
                       std::shared_ptr<CaptionStreaming> captions, std::shared_ptr<Clock> clock,
                       std::shared_ptr<LessonRecordStoring> records, WallTime wallNow,
                       OwnerLookup ownerUserID);

private:
    using EventStream = AsyncStream<CaptionEvent>;

    // A stream opened for a start or a resume, with the request it was opened with.
    struct OpenedStream
    {
        EventStream stream;
        CaptionStreamRequest request;
    };

    // A new stream generation, and with it a new run: the work of the earlier one is stale.
    void beginGeneration();

    Task<void> startTask(std::shared_ptr<LessonStarting> starter, LessonConfiguration configuration,
                         QUuid sessionID, AsyncScope::Stamp run);
    Task<std::optional<OpenedStream>> admitAndOpen(std::shared_ptr<LessonStarting> starter,
                                                   LessonConfiguration configuration,
                                                   QUuid sessionID, AsyncScope::Stamp run);
    Task<void> startFailed(AsyncScope::Stamp run, std::exception_ptr error);
    Task<void> resumeTask(AsyncScope::Stamp run, SessionPhase priorPhase);
    Task<std::optional<OpenedStream>> reopen(AsyncScope::Stamp run);
    Task<void> resumeFailed(AsyncScope::Stamp run, SessionPhase priorPhase,
                            std::exception_ptr error);
    // Opens the stream of the run `run`; none when the run was replaced meanwhile.
    Task<std::optional<OpenedStream>> openStream(AsyncScope::Stamp run);
    Task<void> settleTask(AsyncScope::Stamp run, SessionPhase target);

    CaptionStreamRequest makeStreamRequest() const;
    // Whether the current lesson's final text is saved: it runs and its configuration says so.
    bool keepsText() const;
    void beginRunning(EventStream stream, const CaptionStreamRequest &request,
                      const AsyncScope::Stamp &run);
    void invalidateStream();
    void completeEnd();
    void queueRecordSave();
    void discardProvisionalText();
    void clearLesson();
    void setControlTask(std::optional<JobHandle<void>> task);

    // What the record saver hears of its saving.
    void recordChangesSaved(qint64 revision) override;
    void setIsSavingRecord(bool saving) override;
    void setRecordSaveFailed(bool failed) override;
    void finalRecordSaved(QUuid recordID) override;
    void finalRecordNotSaved() override;

    // What the stream's lifecycle tells.
    void drainTimedOut() override;
    void streamDrained() override;
    void streamEnded() override;

    void setPhase(SessionPhase phase);
    void setConfiguration(std::optional<LessonConfiguration> configuration);
    void setSessionID(std::optional<QUuid> sessionID);
    void setFailure(std::optional<LessonStartFailure> failure);
    void setNotice(std::optional<CaptionNotice> notice) override;
    void setCompletedRecordID(std::optional<QUuid> id);
    void setCompletionNotice(std::optional<CaptionNotice> notice);
    void setVerifiedBillableMs(std::optional<QString> billableMs);
    void setServerControlNotice(std::optional<CaptionNotice> notice);
    void setRefreshingControl(bool refreshing) override;
    void setAccountContentVisible(bool visible);
    void raiseCaptionRevision();

    SessionPhase m_phase = SessionPhase::ready;
    StartGate m_canStartOperation;
    std::optional<LessonConfiguration> m_configuration;
    std::optional<QUuid> m_sessionID;
    std::optional<LessonStartFailure> m_failure;
    qint64 m_resetRevision = 0;
    CaptionMerger m_merger;
    bool m_accountContentVisible = true;
    OwnerLookup m_ownerUserID;
    qint64 m_captionRevision = 0;
    std::optional<CaptionNotice> m_notice;
    bool m_recordSaveFailed = false;
    bool m_isSavingRecord = false;
    std::optional<QUuid> m_completedRecordID;
    std::optional<CaptionNotice> m_completionNotice;
    std::optional<QString> m_verifiedBillableMs;
    std::optional<CaptionNotice> m_serverControlNotice;
    bool m_refreshingControl = false;
    const std::shared_ptr<LessonStarting> m_starter;
    LessonRecordSaver m_saver;
    const std::shared_ptr<Clock> m_clock;
    LessonClock m_lessonClock;
    ManagedStreamLifecycle m_stream;
    std::optional<JobHandle<void>> m_startTask;
    std::optional<JobHandle<void>> m_controlTask;
    // The stream generation, which the stream's events carry; receive() drops the events of
    // any other.
    QUuid m_generation;
    // Advanced with every new generation; no job runs in it, its stamps only say whether a
    // job's run is still the current one.
    AsyncScope m_streamRun;
    AsyncScope m_jobs;
};

} // namespace tarvex
