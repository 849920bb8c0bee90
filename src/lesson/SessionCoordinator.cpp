/*
 * Runs one lesson at a time as a phase machine: calls such as start(), pause() and end() change
 * the phase at once and leave the slow work to coroutines. Each stream run has a generation id and
 * a stamp, replaced together, so events and jobs of an earlier run are dropped at their next
 * check. Caption events pass through the merger, and newly final text is queued for saving. A
 * drain or cancel reports back through streamDrained() or streamEnded(), and a lesson that has a
 * record to save reaches the ended phase only once the saver reports it stored.
 */
#include "lesson/SessionCoordinator.h"

#include "lesson/LessonOpenFailure.h"
#include "lesson/SessionPhaseTransitions.h"
#include "support/AssignAndNotify.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/MainExecutor.h"
#include "support/async/SystemClock.h"
#include "support/async/WallClock.h"
#include "support/async/YieldNow.h"

#include <QThread>

#include <algorithm>

namespace tarvex {

namespace {

// Pausing and ending count because a managed stream is still being drained then, and its last
// captions belong to the lesson.
bool isEventAcceptingPhase(SessionPhase phase)
{
    return phase == SessionPhase::live || phase == SessionPhase::pausing ||
           phase == SessionPhase::ending;
}

// Chooses the phase after an interruption: these three notices lead to reconnecting, every other
// one to error.
bool isReconnectNotice(CaptionNotice notice)
{
    return notice == CaptionNotice::networkUnavailable || notice == CaptionNotice::disconnected ||
           notice == CaptionNotice::qaStreamLimitReached;
}

} // namespace

// ---- construction

std::shared_ptr<SessionCoordinator>
SessionCoordinator::create(std::shared_ptr<LessonStarting> starter,
                           std::shared_ptr<CaptionStreaming> captions, std::shared_ptr<Clock> clock,
                           std::shared_ptr<LessonRecordStoring> records, WallTime wallNow,
                           OwnerLookup ownerUserID)
{
    // Built with plain new because make_shared cannot take the custom deleter used below.
    auto *coordinator =
        new SessionCoordinator(Passkey{}, std::move(starter), std::move(captions), std::move(clock),
                               std::move(records), std::move(wallNow), std::move(ownerUserID));
    // The coordinator belongs to the main thread; a last reference dropped elsewhere hands the
    // destruction over to it.
    return std::shared_ptr<SessionCoordinator>(coordinator, [](SessionCoordinator *object) {
        if (QThread::currentThread() == object->thread())
            delete object;
        else
            object->deleteLater();
    });
}

// A null owner lookup, wall time or clock is replaced by a default here, so the rest of the class
// uses them without a check. The lesson clock and the stream are given m_clock, which must
// therefore be declared before both.
SessionCoordinator::SessionCoordinator(Passkey, std::shared_ptr<LessonStarting> starter,
                                       std::shared_ptr<CaptionStreaming> captions,
                                       std::shared_ptr<Clock> clock,
                                       std::shared_ptr<LessonRecordStoring> records,
                                       WallTime wallNow, OwnerLookup ownerUserID)
    : m_canStartOperation([] { return true; }),
      m_ownerUserID(ownerUserID ? std::move(ownerUserID)
                                : OwnerLookup([] { return std::nullopt; })),
      m_starter(std::move(starter)),
      m_saver(std::move(records), wallNow ? std::move(wallNow) : WallTime([wall = WallClock()] {
                  // A clock reading that cannot be converted becomes a default Date instead of an
                  // error.
                  return Date::fromDateTime(wall.now()).value_or(Date{});
              }),
              *this),
      m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>()), m_lessonClock(m_clock),
      m_stream(std::move(captions), m_clock, *this), m_generation(QUuid::createUuid()),
      m_streamRun(mainExecutor()), m_jobs(mainExecutor())
{
    connect(&m_lessonClock, &LessonClock::elapsedChanged, this,
            &SessionCoordinator::elapsedChanged);
    connect(&m_lessonClock, &LessonClock::resumeWaitRemainingSecondsChanged, this,
            &SessionCoordinator::resumeWaitRemainingSecondsChanged);
    // The same signal is forwarded twice because canResume() also depends on the remaining
    // seconds.
    connect(&m_lessonClock, &LessonClock::resumeWaitRemainingSecondsChanged, this,
            &SessionCoordinator::resumeStateChanged);
}

// The coordinator's jobs, and those of its parts, end with it.
SessionCoordinator::~SessionCoordinator() = default;

void SessionCoordinator::setCanStartOperation(StartGate gate)
{
    // The gate must be callable, since start() and canResume() call it without testing it.
    m_canStartOperation = std::move(gate);
    emit canStartOperationChanged();
    emit resumeStateChanged();
}

void SessionCoordinator::beginGeneration()
{
    // The id sorts out events and the stamp sorts out jobs, so both have to change together. A
    // stamp taken before this call belongs to the old run.
    m_generation = QUuid::createUuid();
    m_streamRun.advance();
}

// ---- derived state

bool SessionCoordinator::isWaitingToResume() const
{
    // The wait may be known from the lesson's own notice or from the service's latest word, and
    // either is enough.
    return isWaitingPhase(m_phase) && (m_notice == CaptionNotice::controlPlaneWaiting ||
                                       m_serverControlNotice == CaptionNotice::controlPlaneWaiting);
}

bool SessionCoordinator::canResume() const
{
    // A control task means that a pause, resume or end is still under way, so a second resume
    // cannot overlap it. No recorded wait counts as zero seconds left.
    return isWaitingPhase(m_phase) && !m_controlTask && m_starter->isAvailable() &&
           m_canStartOperation() &&
           m_serverControlNotice != CaptionNotice::controlNotificationPending &&
           resumeWaitRemainingSeconds().value_or(0) == 0;
}

QList<CaptionSegment> SessionCoordinator::visibleSegments() const
{
    if (!m_accountContentVisible)
        return {};
    return m_merger.segments().segments();
}

qint64 SessionCoordinator::visibleRevision() const
{
    return m_merger.segments().revision();
}

std::optional<QList<CaptionSegmentList::Change>>
SessionCoordinator::visibleChangesSince(qint64 revision) const
{
    // Hidden content has no list to describe changes to; an empty change list would instead read
    // as nothing having changed.
    if (!m_accountContentVisible)
        return std::nullopt;
    return m_merger.segments().changesSince(revision);
}

// ---- start

bool SessionCoordinator::start(const LessonConfiguration &configuration)
{
    if (!m_canStartOperation())
        return false;
    refreshResumeWait();
    if (!m_starter->isAvailable())
        return false;
    // A lesson in saveFailed is refused too, because it still holds text that has not been stored
    // and retryRecordSave() needs it.
    if (m_phase != SessionPhase::ready && m_phase != SessionPhase::ended)
        return false;
    if (resumeWaitRemainingSeconds().value_or(0) != 0)
        return false;
    // The reason is published while the phase stays as it was, so the caller may simply try again
    // after signing in.
    if (m_stream.controlsClassroom() && !m_ownerUserID()) {
        setFailure(LessonStartFailure::authenticationRequired);
        return false;
    }
    const std::optional<QString> owner = m_ownerUserID();
    setAccountContentVisible(true);
    m_lessonClock.clearResumeWait();
    // Comes before the stamp is taken for the start job below; otherwise that job would belong to
    // the previous run and stop at its first check.
    beginGeneration();
    const QUuid session = QUuid::createUuid();

    // makeStreamRequest() dereferences the configuration and the session id without a check, so
    // both are set before the job that leads there is spawned.
    setConfiguration(configuration);
    setSessionID(session);
    setFailure(std::nullopt);
    m_saver.beginLesson(owner);
    setRecordSaveFailed(false);
    setCompletedRecordID(std::nullopt);
    setCompletionNotice(std::nullopt);
    setNotice(std::nullopt);
    setServerControlNotice(std::nullopt);
    setVerifiedBillableMs(std::nullopt);
    m_lessonClock.reset();
    m_merger.resetPositions();
    setPhase(SessionPhase::starting);

    m_startTask = m_jobs.spawn(
        [this, starter = m_starter, configuration, session, run = m_streamRun.stamp()] {
            return startTask(starter, configuration, session, run);
        });
    return true;
}

Task<void> SessionCoordinator::startTask(std::shared_ptr<LessonStarting> starter,
                                         LessonConfiguration configuration, QUuid sessionID,
                                         AsyncScope::Stamp run)
{
    Task<std::optional<OpenedStream>> starting =
        admitAndOpen(std::move(starter), std::move(configuration), sessionID, run);
    // The error is taken as a value because co_await is not allowed inside a catch block, and
    // handling the failure has to suspend.
    Outcome<std::optional<OpenedStream>> opened = co_await attempt(std::move(starting));
    if (opened.failed()) {
        Task<void> failing = startFailed(run, opened.error());
        co_await std::move(failing);
        co_return;
    }
    // A stream that arrives for a replaced start is dropped here unread; whoever began the new
    // run has already asked the source to stop it.
    const bool wanted = co_await run.stillWanted();
    if (!wanted || !opened.value())
        co_return;
    // The phase turns live before reading begins, since receive() drops events that come while the
    // lesson is still starting.
    setPhase(SessionPhase::live);
    m_startTask.reset();
    m_saver.markStarted();
    queueRecordSave();
    beginRunning(std::move(opened.value()->stream), opened.value()->request, run);
}

Task<std::optional<SessionCoordinator::OpenedStream>>
SessionCoordinator::admitAndOpen(std::shared_ptr<LessonStarting> starter,
                                 LessonConfiguration configuration, QUuid sessionID,
                                 AsyncScope::Stamp run)
{
    // A stream stopped earlier is fully stopped, with its pause notice, before the service is
    // asked for anything new.
    if (const std::optional<JobHandle<void>> cleanup = m_stream.pendingCleanup())
        co_await cleanup->value();
    // Stops here when end() or interrupt() cancelled the start job during the wait, so the starter
    // is not asked for a lesson that is already over.
    co_await checkCancellation();
    co_await starter->start(configuration, sessionID);
    Task<std::optional<OpenedStream>> opening = openStream(run);
    co_return co_await std::move(opening);
}

Task<void> SessionCoordinator::startFailed(AsyncScope::Stamp run, std::exception_ptr error)
{
    const bool wanted = co_await run.stillWanted();
    if (!wanted)
        co_return;
    const LessonOpenFailure failure(error);
    // Taken before the cleanup is awaited, so the wait is reckoned from the failure itself. With a
    // 10-second wait and 3 seconds of cleanup, the starting point handed over lies 3 seconds back.
    const double failedAt = m_lessonClock.now();
    if (auto cleanup = m_stream.cancel()) {
        co_await cleanup->value();
        // The lesson may have been ended or interrupted during the wait above; its new run then
        // owns the phase and the failure must not be shown.
        const bool stillWanted = co_await run.stillWanted();
        if (!stillWanted)
            co_return;
    }
    // Set before the phase, so whoever hears phaseChanged can already read the reason.
    setFailure(failure.startFailure(m_stream.isManaged()));
    setPhase(SessionPhase::ready);
    if (const auto &wait = failure.wait())
        m_lessonClock.waitToResume(wait->retryAfterSeconds, failedAt);
    // The failed lesson leaves no configuration or session behind, unlike a failed resume, which
    // keeps both for another attempt.
    setConfiguration(std::nullopt);
    setSessionID(std::nullopt);
    m_startTask.reset();
}

Task<std::optional<SessionCoordinator::OpenedStream>>
SessionCoordinator::openStream(AsyncScope::Stamp run)
{
    const bool wanted = co_await run.stillWanted();
    if (!wanted)
        co_return std::nullopt;
    // Built only after the run is confirmed, because a replaced run may have had its session and
    // configuration cleared. The request is copied into the open call and kept, as reading the
    // stream needs it again.
    CaptionStreamRequest request = makeStreamRequest();
    EventStream stream = co_await m_stream.open(request);
    co_return OpenedStream{std::move(stream), std::move(request)};
}

CaptionStreamRequest SessionCoordinator::makeStreamRequest() const
{
    // The cursor and paragraph order come from the merger, so a reopened stream carries on from
    // the text already held. The generation is the one receive() will later demand of each event.
    return CaptionStreamRequest{*m_sessionID,
                                m_generation,
                                *m_configuration,
                                m_merger.nextCursor(),
                                m_merger.nextParagraphOrder(),
                                elapsed()};
}

// ---- running: stream, clock, pause and resume

void SessionCoordinator::beginRunning(EventStream stream, const CaptionStreamRequest &request,
                                      const AsyncScope::Stamp &run)
{
    m_merger.forgetConnection();
    m_stream.read(std::move(stream), request, run);
    // Started only now, so the time spent opening the stream does not count as lesson time.
    m_lessonClock.run();
}

// Cuts the lesson off from its stream without cancelling the source; callers that want that do it
// separately. As this begins a new run, stamps for follow-up jobs have to be taken after it.
void SessionCoordinator::invalidateStream()
{
    beginGeneration();
    m_merger.forgetConnection();
    m_stream.stopReading();
}

void SessionCoordinator::setControlTask(std::optional<JobHandle<void>> task)
{
    // canResume() asks only whether a task exists, so swapping one task for another needs no
    // signal.
    const bool changed = m_controlTask.has_value() != task.has_value();
    m_controlTask = std::move(task);
    if (changed)
        emit resumeStateChanged();
}

// Finishes a pause that has nothing to drain, so that a plain stream also passes through pausing
// before it reaches its target phase.
Task<void> SessionCoordinator::settleTask(AsyncScope::Stamp run, SessionPhase target)
{
    // Lets the caller store this job's handle first; the handle is cleared below, and clearing has
    // to come after storing.
    co_await yieldNow();
    const bool wanted = co_await run.stillWanted();
    if (!wanted)
        co_return;
    setControlTask(std::nullopt);
    setPhase(target);
}

bool SessionCoordinator::pause()
{
    if (m_phase != SessionPhase::live)
        return false;
    m_lessonClock.stop();
    setPhase(SessionPhase::pausing);
    // A managed stream keeps its run, so captions still on their way are merged until
    // streamDrained() sets the paused phase. A plain stream cannot be drained and is cut off at
    // once.
    if (m_stream.isManaged()) {
        setControlTask(m_stream.drain(m_streamRun.stamp()));
    } else {
        invalidateStream();
        setControlTask(m_jobs.spawn(
            [this, run = m_streamRun.stamp()] { return settleTask(run, SessionPhase::paused); }));
    }
    return true;
}

bool SessionCoordinator::resume()
{
    refreshResumeWait();
    if (!canResume())
        return false;
    // Remembered for a failure: by the time the job fails, the phase only says resuming.
    const SessionPhase prior = m_phase;
    m_lessonClock.clearResumeWait();
    setPhase(SessionPhase::resuming);
    // Begun before the job takes its stamp, so the job belongs to the new run and anything left
    // from the previous stream is ignored.
    beginGeneration();
    setNotice(std::nullopt);
    setControlTask(
        m_jobs.spawn([this, run = m_streamRun.stamp(), prior] { return resumeTask(run, prior); }));
    return true;
}

Task<void> SessionCoordinator::resumeTask(AsyncScope::Stamp run, SessionPhase priorPhase)
{
    co_await yieldNow();
    Task<std::optional<OpenedStream>> reopening = reopen(run);
    Outcome<std::optional<OpenedStream>> opened = co_await attempt(std::move(reopening));
    if (opened.failed()) {
        Task<void> failing = resumeFailed(run, priorPhase, opened.error());
        co_await std::move(failing);
        co_return;
    }
    const bool wanted = co_await run.stillWanted();
    if (!wanted || !opened.value())
        co_return;
    // Cleared before the phase changes, so listeners to phaseChanged do not find a finished resume
    // still recorded as running.
    setControlTask(std::nullopt);
    setPhase(SessionPhase::live);
    beginRunning(std::move(opened.value()->stream), opened.value()->request, run);
}

// The session goes on under its old id, so the starter is not asked again; only a new stream is
// opened, once the newest cancel has finished.
Task<std::optional<SessionCoordinator::OpenedStream>>
SessionCoordinator::reopen(AsyncScope::Stamp run)
{
    const bool wanted = co_await run.stillWanted();
    if (!wanted)
        co_return std::nullopt;
    if (const std::optional<JobHandle<void>> cleanup = m_stream.pendingCleanup())
        co_await cleanup->value();
    Task<std::optional<OpenedStream>> opening = openStream(run);
    co_return co_await std::move(opening);
}

Task<void> SessionCoordinator::resumeFailed(AsyncScope::Stamp run, SessionPhase priorPhase,
                                            std::exception_ptr error)
{
    // A lesson ended or interrupted meanwhile has moved to another run, and this failure is no
    // longer its concern.
    const bool wanted = co_await run.stillWanted();
    if (!wanted)
        co_return;
    const LessonOpenFailure failure(error);
    const double failedAt = m_lessonClock.now();
    if (auto cleanup = m_stream.cancel()) {
        co_await cleanup->value();
        const bool stillWanted = co_await run.stillWanted();
        if (!stillWanted)
            co_return;
    }
    setControlTask(std::nullopt);
    // Being told to wait is not an error. A lesson resumed from paused returns to paused, one
    // resumed from any other phase goes to reconnecting, and both can be resumed later.
    if (const auto &wait = failure.wait()) {
        setNotice(CaptionNotice::controlPlaneWaiting);
        setPhase(priorPhase == SessionPhase::paused ? SessionPhase::paused
                                                    : SessionPhase::reconnecting);
        m_lessonClock.waitToResume(wait->retryAfterSeconds, failedAt);
        co_return;
    }
    // Without a wait the lesson stops in the error phase, but its text, session and configuration
    // remain, so end() can still save it.
    setNotice(failure.resumeNotice());
    setPhase(SessionPhase::error);
}

// ---- ending, draining and interruption

bool SessionCoordinator::end()
{
    // In ready and ended there is no lesson to end, ending is already on its way, and saveFailed
    // is left through retryRecordSave().
    if (m_phase == SessionPhase::ready || m_phase == SessionPhase::ended ||
        m_phase == SessionPhase::ending || m_phase == SessionPhase::saveFailed)
        return false;
    const SessionPhase prior = m_phase;
    m_lessonClock.clearResumeWait();
    cancelJob(m_startTask);
    m_lessonClock.stop();
    setPhase(SessionPhase::ending);
    // A running pause drain completes the end itself: it sees the phase ending.
    if (m_stream.isManaged() && prior == SessionPhase::pausing && m_controlTask)
        return true;
    // What may still run here is a resume or the settling of a plain pause; neither may set its
    // phase over the ending one.
    if (m_controlTask)
        m_controlTask->cancel();
    setControlTask(std::nullopt);
    // Only a managed stream that is live still has captions to drain. The lesson is then completed
    // in streamDrained(), with the final text included.
    if (m_stream.isManaged() && prior == SessionPhase::live) {
        setControlTask(m_stream.drain(m_streamRun.stamp()));
        return true;
    }
    // Nothing is left to drain, for instance when ending from paused or error, so the run is
    // closed first and the end job gets the stamp of the new one. That job leads to streamEnded().
    invalidateStream();
    setControlTask(m_stream.end(m_streamRun.stamp(), true));
    return true;
}

void SessionCoordinator::drainTimedOut()
{
    // Closing the run first keeps late events from adding new provisional text after the discard.
    // The phase is left alone, as streamDrained() still follows and moves it.
    invalidateStream();
    discardProvisionalText();
    setNotice(CaptionNotice::finishTimedOut);
    m_saver.markInterrupted();
}

void SessionCoordinator::streamDrained()
{
    setControlTask(std::nullopt);
    if (m_configuration) {
        if (const auto standing = m_stream.notice(*m_configuration)) {
            // The drain did not end cleanly: what was still provisional will never be final.
            setNotice(standing);
            m_saver.markInterrupted();
            discardProvisionalText();
        }
    }
    invalidateStream();
    // The phase is read now, not when the drain began: a drain started by pause() completes the
    // end if end() was called in the meantime.
    if (m_phase == SessionPhase::ending)
        completeEnd();
    else if (m_phase == SessionPhase::pausing)
        setPhase(SessionPhase::paused);
}

void SessionCoordinator::streamEnded()
{
    setControlTask(std::nullopt);
    completeEnd();
}

void SessionCoordinator::completeEnd()
{
    // The classroom control's notice comes first. Failing that, an interrupted lesson shows its
    // current notice, or the general one if it has none, and a lesson that ran cleanly shows
    // nothing. This has to be read before clearLesson() wipes the notice.
    std::optional<CaptionNotice> completion = m_stream.controlNotice();
    if (!completion && m_saver.isInterrupted())
        completion = m_notice.value_or(CaptionNotice::interrupted);
    setCompletionNotice(completion);
    // Marked before the save is queued, so that the snapshot taken for it is already that of an
    // ended lesson.
    m_saver.markEnded();
    if (m_saver.canSave(m_configuration)) {
        // The save finishes the lesson once the final record is stored.
        queueRecordSave();
        return;
    }
    clearLesson();
    setPhase(SessionPhase::ended);
}

void SessionCoordinator::interrupt(CaptionNotice notice)
{
    if (m_phase == SessionPhase::ready || m_phase == SessionPhase::ended ||
        m_phase == SessionPhase::saveFailed)
        return;
    const SessionPhase prior = m_phase;
    m_lessonClock.clearResumeWait();
    cancelJob(m_startTask);
    if (m_controlTask)
        m_controlTask->cancel();
    // Otherwise the deadline of a drain given up here could still fire and report a timeout over
    // this notice.
    m_stream.cancelDrainDeadline();
    setControlTask(std::nullopt);
    m_lessonClock.stop();
    invalidateStream();
    setNotice(notice);
    if (m_stream.isManaged()) {
        m_saver.markInterrupted();
        discardProvisionalText();
    }
    // A lesson already ending is not moved to error or reconnecting. Its end carries on without a
    // drain, and streamEnded() completes it.
    if (prior == SessionPhase::ending) {
        setControlTask(m_stream.end(m_streamRun.stamp(), false));
        return;
    }
    // The returned handle can be dropped because the stream keeps it as its pending cleanup, which
    // the next start or resume waits for.
    m_stream.cancel();
    setPhase(isReconnectNotice(notice) ? SessionPhase::reconnecting : SessionPhase::error);
}

// ---- caption merge

void SessionCoordinator::receive(const CaptionEvent &event)
{
    // An event must match both the session and the current generation. After a pause and resume
    // the session is the same, so only the generation tells a late event of the old stream from
    // one of the new.
    if (!isEventAcceptingPhase(m_phase) || !m_sessionID || *m_sessionID != event.sessionID ||
        event.generation != m_generation || !m_stream.accepts(event))
        return;
    const CaptionMerger::Result result = m_merger.merge(event);
    if (result == CaptionMerger::Result::unchanged)
        return;
    if (result == CaptionMerger::Result::streamEnded) {
        // Only a live stream is interrupted by its end. While it drains (pausing or ending), its
        // end, clean or not, is the end of the drain, whose completion takes the source's notice
        // and still pauses or ends the lesson: a connection that gives up on a drain it could not
        // finish in time says so with this event, and the lesson is then paused, not broken.
        if (m_phase == SessionPhase::live)
            interrupt(m_stream.endedNotice(event, m_configuration));
        return;
    }
    emit visibleSegmentsChanged();
    raiseCaptionRevision();
    // Provisional text may still change, so it is shown but does not trigger a save.
    if (result == CaptionMerger::Result::mergedFinal)
        queueRecordSave();
}

void SessionCoordinator::discardProvisionalText()
{
    // Nothing provisional means nothing changed on screen, so no signal is sent.
    if (!m_merger.discardProvisionalText())
        return;
    emit visibleSegmentsChanged();
    raiseCaptionRevision();
}

// ---- confirmed content and record saving

bool SessionCoordinator::keepsText() const
{
    return m_sessionID && m_configuration && m_configuration->saveText;
}

std::optional<ConfirmedLessonContent> SessionCoordinator::confirmedContent() const
{
    if (!keepsText())
        return std::nullopt;
    return ConfirmedLessonContent{*m_sessionID, *m_configuration, m_merger.confirmedSegments()};
}

std::optional<LessonRecord> SessionCoordinator::recordSnapshot() const
{
    return m_saver.snapshot(confirmedContent(), elapsed());
}

// Gives the saver only the confirmed segments not yet stored, with the revision they were taken
// at. The saver hands that revision back through recordChangesSaved(): if 7 was taken and 8 is
// reached during the save, 7 is what gets marked.
std::optional<LessonRecordSaver::Changes> SessionCoordinator::recordChanges() const
{
    if (!keepsText())
        return std::nullopt;
    std::optional<LessonRecord> record = m_saver.snapshot(
        ConfirmedLessonContent{*m_sessionID, *m_configuration, m_merger.unsavedConfirmedSegments()},
        elapsed());
    if (!record)
        return std::nullopt;
    return LessonRecordSaver::Changes{std::move(*record), m_merger.confirmedRevision()};
}

void SessionCoordinator::recordChangesSaved(qint64 revision)
{
    m_merger.markConfirmedSaved(revision);
}

void SessionCoordinator::queueRecordSave()
{
    if (!m_saver.canSave(m_configuration))
        return;
    // The saver's job holds it through the coordinator's own ownership, so a running save keeps
    // the coordinator alive until the store has answered.
    m_saver.requestSave(std::shared_ptr<LessonRecordSaver>(weak_from_this().lock(), &m_saver));
}

void SessionCoordinator::retryRecordSave()
{
    if (!m_saver.savesText(m_configuration))
        return;
    // Back to ending, because the outcome is judged from there: success leads to ended, and a
    // further failure can return to saveFailed only from ending.
    if (m_phase == SessionPhase::saveFailed)
        setPhase(SessionPhase::ending);
    queueRecordSave();
}

void SessionCoordinator::finalRecordSaved(QUuid recordID)
{
    // Set outside clearLesson(), which leaves it and the completion notice in place, so both can
    // be read after the end until the next start.
    setCompletedRecordID(recordID);
    clearLesson();
    setPhase(SessionPhase::ended);
}

void SessionCoordinator::finalRecordNotSaved()
{
    // The lesson is not cleared, so the text is still there for retryRecordSave().
    if (m_phase == SessionPhase::ending)
        setPhase(SessionPhase::saveFailed);
}

// ---- control synchronisation and account changes

void SessionCoordinator::synchronizeControl(std::optional<CaptionNotice> notice,
                                            std::optional<qint64> retryAfterSeconds,
                                            std::optional<QString> billableMs)
{
    // The billable time and the service's notice are recorded in every phase; what follows changes
    // the lesson's own notice and wait, and only while it is waiting.
    setVerifiedBillableMs(std::move(billableMs));
    setServerControlNotice(notice);
    if (!isWaitingPhase(m_phase))
        return;
    // Marks notices the service may replace or withdraw. If the lesson shows disconnected and the
    // service reports controlPlaneWaiting, disconnected stays visible, yet the wait is still set
    // below.
    const bool heldByService = m_notice == CaptionNotice::controlPlaneWaiting ||
                               m_notice == CaptionNotice::controlNotificationPending;
    if (!notice) {
        if (heldByService) {
            m_lessonClock.clearResumeWait();
            setNotice(std::nullopt);
        }
        return;
    }
    if (!m_notice || heldByService)
        setNotice(notice);
    if (notice == CaptionNotice::controlPlaneWaiting) {
        std::optional<qint64> waitSeconds;
        // A negative delay becomes 0, so -5 means no wait, while a missing delay stays missing and
        // is passed on as unknown.
        if (retryAfterSeconds)
            waitSeconds = std::max<qint64>(0, *retryAfterSeconds);
        m_lessonClock.waitToResume(waitSeconds, m_lessonClock.now());
    }
}

void SessionCoordinator::refreshServerState()
{
    // One refresh at a time: the flag is set through setRefreshingControl() while the stream's
    // refresh runs.
    if (m_refreshingControl || !m_stream.controlsClassroom())
        return;
    m_stream.refreshControl();
}

void SessionCoordinator::invalidateAccount()
{
    if (!m_stream.controlsClassroom())
        return;
    // Hidden before anything else, so the signals sent by the interruption and the end find no
    // text to show. It stays hidden until the next start.
    setAccountContentVisible(false);
    raiseCaptionRevision();
    // Interrupting first makes the account notice the lesson's own and skips the drain, then end()
    // closes the lesson from the error phase. If it was already ending, interrupt() has restarted
    // the end and end() just returns false.
    interrupt(CaptionNotice::accountInvalidated);
    end();
}

void SessionCoordinator::clearLesson()
{
    m_lessonClock.clearResumeWait();
    setConfiguration(std::nullopt);
    setSessionID(std::nullopt);
    setFailure(std::nullopt);
    setNotice(std::nullopt);
    // The merger reports whether it held anything, so an empty lesson does not announce a change
    // of segments.
    if (m_merger.clear())
        emit visibleSegmentsChanged();
    m_lessonClock.reset();
    raiseCaptionRevision();
    // Raised on each clearing, even of an empty lesson, so a listener can tell one finished lesson
    // from the next.
    ++m_resetRevision;
    emit resetRevisionChanged();
}

// ---- observable setters: each notifies only when the value really changes

void SessionCoordinator::setPhase(SessionPhase phase)
{
    // A change the table does not list is a fault in this class, not a state to recover from.
    Q_ASSERT_X(phase == m_phase || isAllowedPhaseTransition(m_phase, phase), "setPhase",
               qPrintable(QStringLiteral("%1 -> %2").arg(title(m_phase), title(phase))));
    // Both canResume() and isWaitingToResume() read the phase, so their signal follows a real
    // phase change.
    if (assignAndNotify(this, m_phase, phase, &SessionCoordinator::phaseChanged))
        emit resumeStateChanged();
}

void SessionCoordinator::setConfiguration(std::optional<LessonConfiguration> configuration)
{
    assignAndNotify(this, m_configuration, std::move(configuration),
                    &SessionCoordinator::configurationChanged);
}

void SessionCoordinator::setSessionID(std::optional<QUuid> sessionID)
{
    assignAndNotify(this, m_sessionID, sessionID, &SessionCoordinator::sessionIDChanged);
}

void SessionCoordinator::setFailure(std::optional<LessonStartFailure> failure)
{
    assignAndNotify(this, m_failure, failure, &SessionCoordinator::failureChanged);
}

void SessionCoordinator::setNotice(std::optional<CaptionNotice> notice)
{
    if (assignAndNotify(this, m_notice, notice, &SessionCoordinator::noticeChanged))
        emit resumeStateChanged();
}

void SessionCoordinator::setRecordSaveFailed(bool failed)
{
    assignAndNotify(this, m_recordSaveFailed, failed, &SessionCoordinator::recordSaveFailedChanged);
}

void SessionCoordinator::setIsSavingRecord(bool saving)
{
    assignAndNotify(this, m_isSavingRecord, saving, &SessionCoordinator::isSavingRecordChanged);
}

void SessionCoordinator::setCompletedRecordID(std::optional<QUuid> id)
{
    assignAndNotify(this, m_completedRecordID, id, &SessionCoordinator::completedRecordIDChanged);
}

void SessionCoordinator::setCompletionNotice(std::optional<CaptionNotice> notice)
{
    assignAndNotify(this, m_completionNotice, notice, &SessionCoordinator::completionNoticeChanged);
}

void SessionCoordinator::setVerifiedBillableMs(std::optional<QString> billableMs)
{
    assignAndNotify(this, m_verifiedBillableMs, std::move(billableMs),
                    &SessionCoordinator::verifiedBillableMsChanged);
}

void SessionCoordinator::setServerControlNotice(std::optional<CaptionNotice> notice)
{
    // The service's notice can hold back a resume or mark the lesson as waiting, so a change here
    // also affects the resume state.
    if (assignAndNotify(this, m_serverControlNotice, notice,
                        &SessionCoordinator::serverControlNoticeChanged))
        emit resumeStateChanged();
}

void SessionCoordinator::setRefreshingControl(bool refreshing)
{
    assignAndNotify(this, m_refreshingControl, refreshing,
                    &SessionCoordinator::refreshingControlChanged);
}

void SessionCoordinator::setAccountContentVisible(bool visible)
{
    // Compared by hand because the merger has to forget its changes between the assignment and the
    // signal.
    if (m_accountContentVisible == visible)
        return;
    m_accountContentVisible = visible;
    // The visible segments appear or vanish as a whole.
    m_merger.forgetChanges();
    emit visibleSegmentsChanged();
}

void SessionCoordinator::raiseCaptionRevision()
{
    // Counts merges, discards, hiding and clearing alike; unlike visibleRevision() it does not
    // come from the segment list.
    ++m_captionRevision;
    emit captionRevisionChanged();
}

} // namespace tarvex
