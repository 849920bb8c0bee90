#include "lesson/SessionCoordinator.h"

#include "lesson/LessonOpenFailure.h"
#include "lesson/SessionPhaseTransitions.h"
#include "support/AssignAndNotify.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/SystemClock.h"
#include "support/async/WallClock.h"
#include "support/async/YieldNow.h"

#include <QThread>

#include <algorithm>

namespace tarvex {

namespace {

constexpr double finishDeadline = 6;

bool isEventAcceptingPhase(SessionPhase phase)
{
    return phase == SessionPhase::live || phase == SessionPhase::pausing ||
           phase == SessionPhase::ending;
}

bool isReconnectNotice(CaptionNotice notice)
{
    return notice == CaptionNotice::networkUnavailable || notice == CaptionNotice::disconnected ||
           notice == CaptionNotice::qaStreamLimitReached;
}

void cancelJob(std::optional<JobHandle<void>> &job)
{
    if (job)
        job->cancel();
    job.reset();
}

} // namespace

// ---- construction

std::shared_ptr<SessionCoordinator>
SessionCoordinator::create(std::shared_ptr<LessonStarting> starter,
                           std::shared_ptr<CaptionStreaming> captions, std::shared_ptr<Clock> clock,
                           std::shared_ptr<LessonRecordStoring> records, WallTime wallNow,
                           OwnerLookup ownerUserID)
{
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

SessionCoordinator::SessionCoordinator(Passkey, std::shared_ptr<LessonStarting> starter,
                                       std::shared_ptr<CaptionStreaming> captions,
                                       std::shared_ptr<Clock> clock,
                                       std::shared_ptr<LessonRecordStoring> records,
                                       WallTime wallNow, OwnerLookup ownerUserID)
    : m_canStartOperation([] { return true; }),
      m_ownerUserID(ownerUserID ? std::move(ownerUserID)
                                : OwnerLookup([] { return std::nullopt; })),
      m_starter(std::move(starter)), m_captions(std::move(captions)),
      m_managed(dynamic_cast<ManagedCaptionStreaming *>(m_captions.get())),
      m_control(dynamic_cast<ClassroomControlling *>(m_captions.get())),
      m_saver(std::move(records), wallNow ? std::move(wallNow) : WallTime([wall = WallClock()] {
                  return Date::fromDateTime(wall.now()).value_or(Date{});
              }),
              *this),
      m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>()), m_lessonClock(m_clock),
      m_generation(QUuid::createUuid())
{
    connect(&m_lessonClock, &LessonClock::elapsedChanged, this,
            &SessionCoordinator::elapsedChanged);
    connect(&m_lessonClock, &LessonClock::resumeWaitRemainingSecondsChanged, this,
            &SessionCoordinator::resumeWaitRemainingSecondsChanged);
    connect(&m_lessonClock, &LessonClock::resumeWaitRemainingSecondsChanged, this,
            &SessionCoordinator::resumeStateChanged);
}

// Destruction cancels none of the jobs: each holds the coordinator weakly and ends without
// effect once it is gone.
SessionCoordinator::~SessionCoordinator() = default;

void SessionCoordinator::setCanStartOperation(StartGate gate)
{
    m_canStartOperation = std::move(gate);
    emit canStartOperationChanged();
    emit resumeStateChanged();
}

std::shared_ptr<ManagedCaptionStreaming> SessionCoordinator::managedSource() const
{
    if (!m_managed)
        return nullptr;
    return std::shared_ptr<ManagedCaptionStreaming>(m_captions, m_managed);
}

std::shared_ptr<ClassroomControlling> SessionCoordinator::classroomControl() const
{
    if (!m_control)
        return nullptr;
    return std::shared_ptr<ClassroomControlling>(m_captions, m_control);
}

template <class... Params, class... Args>
JobHandle<void> SessionCoordinator::launch(Task<void> (*task)(Weak, Params...), Args &&...args)
{
    return spawn(mainExecutor(),
                 [task, weak = weak_from_this(), ... args = std::forward<Args>(args)]() mutable {
                     return task(weak, std::move(args)...);
                 });
}

// ---- derived state

bool SessionCoordinator::isWaitingToResume() const
{
    return isWaitingPhase(m_phase) && (m_notice == CaptionNotice::controlPlaneWaiting ||
                                       m_serverControlNotice == CaptionNotice::controlPlaneWaiting);
}

bool SessionCoordinator::canResume() const
{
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

// ---- the generation rule

Task<SessionCoordinator *> SessionCoordinator::current(Weak weak, std::optional<QUuid> generation)
{
    if (co_await isCancelled())
        co_return nullptr;
    const auto self = weak.lock();
    if (!self || (generation && self->m_generation != *generation))
        co_return nullptr;
    co_return self.get();
}

// ---- start

bool SessionCoordinator::start(const LessonConfiguration &configuration)
{
    if (!m_canStartOperation())
        return false;
    refreshResumeWait();
    if (!m_starter->isAvailable())
        return false;
    if (m_phase != SessionPhase::ready && m_phase != SessionPhase::ended)
        return false;
    if (resumeWaitRemainingSeconds().value_or(0) != 0)
        return false;
    if (m_control && !m_ownerUserID()) {
        setFailure(LessonStartFailure::authenticationRequired);
        return false;
    }
    const std::optional<QString> owner = m_ownerUserID();
    setAccountContentVisible(true);
    m_lessonClock.clearResumeWait();
    m_generation = QUuid::createUuid();
    const QUuid session = QUuid::createUuid();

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

    m_startTask = launch(&startTask, m_starter, configuration, session, m_generation);
    return true;
}

Task<void> SessionCoordinator::startTask(Weak weak, std::shared_ptr<LessonStarting> starter,
                                         LessonConfiguration configuration, QUuid sessionID,
                                         QUuid generation)
{
    std::exception_ptr error;
    std::optional<EventStream> stream;
    CaptionStreamRequest request;
    try {
        // A stream stopped earlier is fully stopped, with its pause notice, before the service
        // is asked for anything new.
        std::optional<JobHandle<void>> cleanup;
        if (SessionCoordinator *self = co_await current(weak))
            cleanup = self->m_cleanupTask;
        if (cleanup)
            co_await cleanup->value();
        co_await checkCancellation();
        co_await starter->start(configuration, sessionID);
        SessionCoordinator *self = co_await current(weak, generation);
        if (!self)
            co_return;
        request = self->makeStreamRequest(generation);
        stream = co_await openStream(self->m_captions, self->m_managed, request);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await startFailed(weak, generation, error);
        co_return;
    }
    // A stream that arrives for a replaced start is dropped here unread; whoever replaced the
    // generation has already asked the source to stop it.
    SessionCoordinator *self = co_await current(weak, generation);
    if (!self)
        co_return;
    self->setPhase(SessionPhase::live);
    self->m_startTask.reset();
    self->m_saver.markStarted();
    self->queueRecordSave();
    self->beginRunning(std::move(*stream), request);
}

Task<void> SessionCoordinator::startFailed(Weak weak, QUuid generation, std::exception_ptr error)
{
    SessionCoordinator *self = co_await current(weak, generation);
    if (!self)
        co_return;
    const LessonOpenFailure failure(error);
    const double failedAt = self->m_lessonClock.now();
    const bool managed = self->m_managed != nullptr;
    if (auto cleanup = self->cancelManagedStream()) {
        co_await cleanup->value();
        self = co_await current(weak, generation);
        if (!self)
            co_return;
    }
    self->setFailure(failure.startFailure(managed));
    self->setPhase(SessionPhase::ready);
    if (const auto &wait = failure.wait())
        self->m_lessonClock.waitToResume(wait->retryAfterSeconds, failedAt);
    self->setConfiguration(std::nullopt);
    self->setSessionID(std::nullopt);
    self->m_startTask.reset();
}

CaptionStreamRequest SessionCoordinator::makeStreamRequest(QUuid generation) const
{
    return CaptionStreamRequest{*m_sessionID,
                                generation,
                                *m_configuration,
                                m_merger.nextCursor(),
                                m_merger.nextParagraphOrder(),
                                elapsed()};
}

Task<SessionCoordinator::EventStream>
SessionCoordinator::openStream(std::shared_ptr<CaptionStreaming> captions,
                               ManagedCaptionStreaming *managed, CaptionStreamRequest request)
{
    if (managed)
        co_return co_await managed->open(request);
    co_return captions->events(request);
}

// ---- running: stream, clock, pause and resume

void SessionCoordinator::beginRunning(EventStream stream, const CaptionStreamRequest &request)
{
    m_merger.forgetConnection();
    m_acceptsEvents = true;
    setNotice(m_captions->notice(request.configuration));
    m_streamTask = launch(&eventLoopTask, std::move(stream), request);
    m_lessonClock.run();
}

Task<void> SessionCoordinator::eventLoopTask(Weak weak, EventStream stream,
                                             CaptionStreamRequest request)
{
    for (;;) {
        std::optional<CaptionEvent> event;
        try {
            event = co_await stream.next();
        } catch (...) {
            // A stream that ends with an error has ended; what that means for the lesson is
            // decided below exactly as for a stream that ends normally.
        }
        if (!event)
            break;
        // Events for a coordinator that is gone are read and dropped; only a stopped loop stops
        // reading.
        if (SessionCoordinator *self = co_await current(weak))
            self->receive(*event);
        else if (co_await isCancelled())
            co_return;
    }
    SessionCoordinator *self = co_await current(weak, request.generation);
    if (!self)
        co_return;
    self->m_streamTask.reset();
    self->m_acceptsEvents = false;
    if (self->m_managed && self->m_phase == SessionPhase::live)
        self->interrupt(self->m_captions->notice(request.configuration)
                            .value_or(CaptionNotice::networkUnavailable));
}

void SessionCoordinator::refreshElapsed()
{
    m_lessonClock.refreshElapsed();
}

void SessionCoordinator::invalidateStream()
{
    m_acceptsEvents = false;
    m_generation = QUuid::createUuid();
    m_merger.forgetConnection();
    cancelJob(m_streamTask);
}

void SessionCoordinator::setControlTask(std::optional<JobHandle<void>> task)
{
    const bool changed = m_controlTask.has_value() != task.has_value();
    m_controlTask = std::move(task);
    if (changed)
        emit resumeStateChanged();
}

Task<void> SessionCoordinator::settleTask(Weak weak, QUuid generation, SessionPhase target)
{
    co_await yieldNow();
    SessionCoordinator *self = co_await current(weak, generation);
    if (!self)
        co_return;
    self->setControlTask(std::nullopt);
    self->setPhase(target);
}

std::optional<JobHandle<void>> SessionCoordinator::cancelManagedStream()
{
    if (!m_managed)
        return std::nullopt;
    m_cleanupTask = spawn(mainExecutor(), [previous = m_cleanupTask, managed = managedSource(),
                                           control = classroomControl()] {
        return cleanupTask(previous, managed, control);
    });
    return m_cleanupTask;
}

Task<void> SessionCoordinator::cleanupTask(std::optional<JobHandle<void>> previous,
                                           std::shared_ptr<ManagedCaptionStreaming> managed,
                                           std::shared_ptr<ClassroomControlling> control)
{
    // Cleanups form a chain, so the source hears every cancel and pause notice strictly in turn.
    if (previous)
        co_await previous->value();
    co_await managed->cancel();
    if (control)
        co_await control->pauseLesson();
}

bool SessionCoordinator::pause()
{
    if (m_phase != SessionPhase::live)
        return false;
    m_lessonClock.stop();
    setPhase(SessionPhase::pausing);
    if (m_managed) {
        drainStream();
    } else {
        invalidateStream();
        setControlTask(launch(&settleTask, m_generation, SessionPhase::paused));
    }
    return true;
}

bool SessionCoordinator::resume()
{
    refreshResumeWait();
    if (!canResume())
        return false;
    const SessionPhase prior = m_phase;
    m_lessonClock.clearResumeWait();
    setPhase(SessionPhase::resuming);
    m_generation = QUuid::createUuid();
    setNotice(std::nullopt);
    setControlTask(launch(&resumeTask, m_generation, prior));
    return true;
}

Task<void> SessionCoordinator::resumeTask(Weak weak, QUuid generation, SessionPhase priorPhase)
{
    co_await yieldNow();
    std::exception_ptr error;
    std::optional<EventStream> stream;
    CaptionStreamRequest request;
    try {
        SessionCoordinator *self = co_await current(weak, generation);
        if (!self)
            co_return;
        if (auto cleanup = self->m_cleanupTask)
            co_await cleanup->value();
        self = co_await current(weak, generation);
        if (!self)
            co_return;
        request = self->makeStreamRequest(generation);
        stream = co_await openStream(self->m_captions, self->m_managed, request);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await resumeFailed(weak, generation, priorPhase, error);
        co_return;
    }
    SessionCoordinator *self = co_await current(weak, generation);
    if (!self)
        co_return;
    self->setControlTask(std::nullopt);
    self->setPhase(SessionPhase::live);
    self->beginRunning(std::move(*stream), request);
}

Task<void> SessionCoordinator::resumeFailed(Weak weak, QUuid generation, SessionPhase priorPhase,
                                            std::exception_ptr error)
{
    SessionCoordinator *self = co_await current(weak, generation);
    if (!self)
        co_return;
    const LessonOpenFailure failure(error);
    const double failedAt = self->m_lessonClock.now();
    if (auto cleanup = self->cancelManagedStream()) {
        co_await cleanup->value();
        self = co_await current(weak, generation);
        if (!self)
            co_return;
    }
    self->setControlTask(std::nullopt);
    if (const auto &wait = failure.wait()) {
        self->setNotice(CaptionNotice::controlPlaneWaiting);
        self->setPhase(priorPhase == SessionPhase::paused ? SessionPhase::paused
                                                          : SessionPhase::reconnecting);
        self->m_lessonClock.waitToResume(wait->retryAfterSeconds, failedAt);
        co_return;
    }
    self->setNotice(failure.resumeNotice());
    self->setPhase(SessionPhase::error);
}

void SessionCoordinator::refreshResumeWait()
{
    m_lessonClock.refreshResumeWait();
}

// ---- ending, draining and interruption

bool SessionCoordinator::end()
{
    if (m_phase == SessionPhase::ready || m_phase == SessionPhase::ended ||
        m_phase == SessionPhase::ending || m_phase == SessionPhase::saveFailed)
        return false;
    const SessionPhase prior = m_phase;
    m_lessonClock.clearResumeWait();
    cancelJob(m_startTask);
    m_lessonClock.stop();
    setPhase(SessionPhase::ending);
    // A running pause drain completes the end itself: it sees the phase ending.
    if (m_managed && prior == SessionPhase::pausing && m_controlTask)
        return true;
    if (m_controlTask)
        m_controlTask->cancel();
    setControlTask(std::nullopt);
    if (m_managed && prior == SessionPhase::live) {
        drainStream();
        return true;
    }
    invalidateStream();
    auto cleanup = cancelManagedStream();
    setControlTask(launch(&endCompletionTask, cleanup, m_generation, true));
    return true;
}

Task<void> SessionCoordinator::endCompletionTask(Weak weak, std::optional<JobHandle<void>> cleanup,
                                                 QUuid generation, bool yieldFirst)
{
    if (cleanup)
        co_await cleanup->value();
    if (yieldFirst)
        co_await yieldNow();
    SessionCoordinator *self = co_await current(weak, generation);
    if (!self)
        co_return;
    if (const auto control = self->classroomControl()) {
        co_await control->endLesson();
        self = co_await current(weak, generation);
        if (!self)
            co_return;
    }
    self->setControlTask(std::nullopt);
    self->completeEnd();
}

void SessionCoordinator::drainStream()
{
    if (!m_managed)
        return;
    setControlTask(launch(&drainTask, managedSource(), m_streamTask, m_generation));
    m_finishDeadlineTask =
        launch(&finishDeadlineTask, m_clock, m_lessonClock.now() + finishDeadline, m_generation);
}

Task<void> SessionCoordinator::drainTask(Weak weak,
                                         std::shared_ptr<ManagedCaptionStreaming> managed,
                                         std::optional<JobHandle<void>> eventLoop, QUuid generation)
{
    // The lesson stays in an event-accepting phase while the source drains, so its last
    // captions are still merged; the event loop is awaited, not cancelled, for the same reason.
    co_await managed->finish();
    if (eventLoop)
        co_await eventLoop->value();
    SessionCoordinator *self = co_await current(weak, generation);
    if (!self)
        co_return;
    cancelJob(self->m_finishDeadlineTask);
    co_await notifyStoppedControl(weak, generation);
    self = co_await current(weak, generation);
    if (!self)
        co_return;
    self->setControlTask(std::nullopt);
    self->finishDrain();
}

Task<void> SessionCoordinator::finishDeadlineTask(Weak weak, std::shared_ptr<Clock> clock,
                                                  double deadline, QUuid generation)
{
    try {
        co_await clock->sleepUntil(deadline);
    } catch (const CancellationError &) {
        co_return;
    }
    SessionCoordinator *self = co_await current(weak, generation);
    if (!self)
        co_return;
    // The drain's handle stays in place, so an end of a pausing lesson still leaves the
    // completion to this task.
    if (self->m_controlTask)
        self->m_controlTask->cancel();
    self->invalidateStream();
    self->discardProvisionalText();
    self->setNotice(CaptionNotice::finishTimedOut);
    self->m_saver.markInterrupted();
    auto cleanup = self->cancelManagedStream();
    if (cleanup)
        co_await cleanup->value();
    // From here on the generation is the one this task made itself.
    self = co_await current(weak);
    if (!self)
        co_return;
    self->m_finishDeadlineTask.reset();
    co_await notifyStoppedControl(weak, std::nullopt);
    self = co_await current(weak);
    if (!self)
        co_return;
    self->setControlTask(std::nullopt);
    self->finishDrain();
}

Task<void> SessionCoordinator::notifyStoppedControl(Weak weak, std::optional<QUuid> generation)
{
    std::shared_ptr<ClassroomControlling> control;
    bool ending = false;
    if (SessionCoordinator *self = co_await current(weak)) {
        control = self->classroomControl();
        ending = self->m_phase == SessionPhase::ending;
    }
    if (!control)
        co_return;
    if (ending)
        co_await control->endLesson();
    else
        co_await control->pauseLesson();
    SessionCoordinator *self = co_await current(weak, generation);
    if (!self)
        co_return;
    if (const auto controlNotice = control->controlNotice();
        controlNotice && controlNotice != self->m_notice)
        self->setNotice(controlNotice);
}

void SessionCoordinator::finishDrain()
{
    if (m_configuration && m_managed) {
        if (const auto standing = m_captions->notice(*m_configuration)) {
            // The drain did not end cleanly: what was still provisional will never be final.
            setNotice(standing);
            m_saver.markInterrupted();
            discardProvisionalText();
        }
    }
    invalidateStream();
    if (m_phase == SessionPhase::ending)
        completeEnd();
    else if (m_phase == SessionPhase::pausing)
        setPhase(SessionPhase::paused);
}

void SessionCoordinator::completeEnd()
{
    std::optional<CaptionNotice> completion;
    if (m_control && m_control->controlNotice())
        completion = m_control->controlNotice();
    else if (m_saver.isInterrupted())
        completion = m_notice.value_or(CaptionNotice::interrupted);
    setCompletionNotice(completion);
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
    for (auto *task : {&m_startTask, &m_controlTask, &m_finishDeadlineTask}) {
        if (*task)
            (*task)->cancel();
    }
    m_startTask.reset();
    setControlTask(std::nullopt);
    m_finishDeadlineTask.reset();
    m_lessonClock.stop();
    invalidateStream();
    setNotice(notice);
    if (m_managed) {
        m_saver.markInterrupted();
        discardProvisionalText();
    }
    auto cleanup = cancelManagedStream();
    if (prior == SessionPhase::ending) {
        setControlTask(launch(&endCompletionTask, cleanup, m_generation, false));
        return;
    }
    setPhase(isReconnectNotice(notice) ? SessionPhase::reconnecting : SessionPhase::error);
}

// ---- caption merge

void SessionCoordinator::receive(const CaptionEvent &event)
{
    if (m_managed && !m_acceptsEvents)
        return;
    if (!isEventAcceptingPhase(m_phase))
        return;
    if (!m_sessionID || *m_sessionID != event.sessionID)
        return;
    if (event.generation != m_generation)
        return;
    if (m_managed && !event.connectionID)
        return;
    const CaptionMerger::Result result = m_merger.merge(event);
    if (result == CaptionMerger::Result::unchanged)
        return;
    if (result == CaptionMerger::Result::streamEnded) {
        const bool disconnected = std::holds_alternative<CaptionEvent::Disconnected>(event.payload);
        CaptionNotice notice =
            m_managed ? (disconnected ? CaptionNotice::networkUnavailable
                                      : CaptionNotice::realServiceUnavailable)
                      : (disconnected ? CaptionNotice::disconnected : CaptionNotice::failed);
        if (m_configuration) {
            if (const auto standing = m_captions->notice(*m_configuration))
                notice = *standing;
        }
        interrupt(notice);
        return;
    }
    emit visibleSegmentsChanged();
    raiseCaptionRevision();
    if (result == CaptionMerger::Result::mergedFinal)
        queueRecordSave();
}

void SessionCoordinator::discardProvisionalText()
{
    if (!m_merger.discardProvisionalText())
        return;
    emit visibleSegmentsChanged();
    raiseCaptionRevision();
}

// ---- confirmed content and record saving

std::optional<ConfirmedLessonContent> SessionCoordinator::confirmedContent() const
{
    if (!m_sessionID || !m_configuration || !m_configuration->saveText)
        return std::nullopt;
    return ConfirmedLessonContent{*m_sessionID, *m_configuration, m_merger.confirmedSegments()};
}

std::optional<LessonRecord> SessionCoordinator::recordSnapshot() const
{
    return m_saver.snapshot(confirmedContent(), elapsed());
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
    if (m_phase == SessionPhase::saveFailed)
        setPhase(SessionPhase::ending);
    queueRecordSave();
}

void SessionCoordinator::finalRecordSaved(QUuid recordID)
{
    setCompletedRecordID(recordID);
    clearLesson();
    setPhase(SessionPhase::ended);
}

void SessionCoordinator::finalRecordNotSaved()
{
    if (m_phase == SessionPhase::ending)
        setPhase(SessionPhase::saveFailed);
}

// ---- control synchronisation and account changes

void SessionCoordinator::synchronizeControl(std::optional<CaptionNotice> notice,
                                            std::optional<qint64> retryAfterSeconds,
                                            std::optional<QString> billableMs)
{
    setVerifiedBillableMs(std::move(billableMs));
    setServerControlNotice(notice);
    if (!isWaitingPhase(m_phase))
        return;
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
        if (retryAfterSeconds)
            waitSeconds = std::max<qint64>(0, *retryAfterSeconds);
        m_lessonClock.waitToResume(waitSeconds, m_lessonClock.now());
    }
}

void SessionCoordinator::refreshServerState()
{
    if (m_refreshingControl)
        return;
    const auto control = classroomControl();
    if (!control)
        return;
    setRefreshingControl(true);
    launch(&refreshTask, control);
}

Task<void> SessionCoordinator::refreshTask(Weak weak, std::shared_ptr<ClassroomControlling> control)
{
    co_await control->retryPendingControl();
    co_await control->restoreState();
    if (SessionCoordinator *self = co_await current(weak))
        self->setRefreshingControl(false);
}

void SessionCoordinator::invalidateAccount()
{
    if (!m_control)
        return;
    setAccountContentVisible(false);
    raiseCaptionRevision();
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
    if (m_merger.clear())
        emit visibleSegmentsChanged();
    m_lessonClock.reset();
    raiseCaptionRevision();
    ++m_resetRevision;
    emit resetRevisionChanged();
}

// ---- observable setters: each notifies only when the value really changes

void SessionCoordinator::setPhase(SessionPhase phase)
{
    // A change the table does not list is a fault in this class, not a state to recover from.
    Q_ASSERT_X(phase == m_phase || isAllowedPhaseTransition(m_phase, phase), "setPhase",
               qPrintable(QStringLiteral("%1 -> %2").arg(title(m_phase), title(phase))));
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
    if (m_accountContentVisible == visible)
        return;
    m_accountContentVisible = visible;
    emit visibleSegmentsChanged();
}

void SessionCoordinator::raiseCaptionRevision()
{
    ++m_captionRevision;
    emit captionRevisionChanged();
}

} // namespace tarvex
