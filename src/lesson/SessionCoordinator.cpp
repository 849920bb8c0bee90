#include "lesson/SessionCoordinator.h"

#include "support/AssignAndNotify.h"
#include "support/CanonicalText.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Every.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/SystemClock.h"
#include "support/async/WallClock.h"
#include "support/async/YieldNow.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <QLocale>
#include <QThread>

#include <cmath>
#include <limits>

namespace tarvex {

namespace {

constexpr double clockPeriod = 0.25;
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

bool isValidPosition(qint64 value)
{
    return value >= 0 && value != std::numeric_limits<qint64>::max();
}

bool isNonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

bool holdsFinalText(const CaptionSegment &segment)
{
    return segment.sourceConfirmed || isNonEmpty(segment.sourceConfirmedPrefix) ||
           segment.translationConfirmed || isNonEmpty(segment.translationConfirmedPrefix);
}

bool startsWithUtf8(const QString &text, const QString &prefix)
{
    return text.toUtf8().startsWith(prefix.toUtf8());
}

// Texts that differ only in how their characters are composed are the same text.
bool sameText(const QString &a, const QString &b)
{
    return a == b || CanonicalText::equivalent(a, b);
}

// One side of a segment, seen through references so that both sides share one set of rules.
struct SegmentSide
{
    QString &text;
    bool &confirmed;
    qint64 &revision;
    std::optional<QString> &confirmedPrefix;
};

SegmentSide sideOf(CaptionSegment &segment, CaptionEvent::Side side)
{
    if (side == CaptionEvent::Side::source)
        return {segment.source, segment.sourceConfirmed, segment.sourceRevision,
                segment.sourceConfirmedPrefix};
    return {segment.translation, segment.translationConfirmed, segment.translationRevision,
            segment.translationConfirmedPrefix};
}

// Applies a side's new text unless it would move the side backwards: final text is never
// rewritten, revisions only rise, and the final prefix only grows. Returns whether it applied.
bool applySide(SegmentSide side, const CaptionEvent::Text &text)
{
    if (side.confirmed)
        return false;
    const bool newer = text.revision > side.revision;
    const bool confirmsSame =
        text.revision == side.revision && text.confirmed && sameText(text.text, side.text);
    if (!newer && !confirmsSame)
        return false;
    if (text.confirmedPrefix) {
        const QString &prefix = *text.confirmedPrefix;
        if (!startsWithUtf8(text.text, prefix))
            return false;
        if (!startsWithUtf8(prefix, side.confirmedPrefix.value_or(QString())))
            return false;
        if (text.confirmed && !sameText(prefix, text.text))
            return false;
    } else if (side.confirmedPrefix) {
        return false;
    }
    side.text = text.text;
    side.revision = text.revision;
    side.confirmed = text.confirmed;
    side.confirmedPrefix = text.confirmedPrefix;
    return true;
}

bool hasParagraphAudioStart(const std::optional<CaptionParagraphMetadata> &paragraph)
{
    return paragraph && paragraph->sourceAudioStartMs.has_value();
}

bool hasPairAudioStart(const std::optional<CaptionPairMetadata> &pair)
{
    return pair && pair->sourceAudioStartMs.has_value();
}

// The record's title: its start in the user's locale, medium date and short time.
QString recordTitle(Date startedAt)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    if (!format)
        return QLocale().toString(startedAt.toDateTime().toLocalTime(), QLocale::ShortFormat);
    icu::UnicodeString text;
    format->format(startedAt.secondsSince1970() * 1000.0, text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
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
      m_records(std::move(records)),
      m_wallNow(wallNow ? std::move(wallNow) : WallTime([wall = WallClock()] {
          return Date::fromDateTime(wall.now()).value_or(Date{});
      })),
      m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      m_generation(QUuid::createUuid())
{ }

// Destruction cancels none of the jobs: each holds the coordinator weakly and ends without
// effect once it is gone.
SessionCoordinator::~SessionCoordinator() = default;

void SessionCoordinator::setCanStartOperation(StartGate gate)
{
    m_canStartOperation = std::move(gate);
    emit canStartOperationChanged();
    emit resumeStateChanged();
}

double SessionCoordinator::now() const
{
    return m_clock->now();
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
           m_resumeWaitRemainingSeconds.value_or(0) == 0;
}

QList<CaptionSegment> SessionCoordinator::visibleSegments() const
{
    if (!m_accountContentVisible)
        return {};
    return m_rawSegments.segments();
}

// ---- the generation rule

Task<SessionCoordinator *> SessionCoordinator::current(Weak weak, QUuid generation)
{
    if (co_await isCancelled())
        co_return nullptr;
    const auto self = weak.lock();
    if (!self || self->m_generation != generation)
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
    if (m_resumeWaitRemainingSeconds.value_or(0) != 0)
        return false;
    if (m_control && !m_ownerUserID()) {
        setFailure(LessonStartFailure::authenticationRequired);
        return false;
    }
    m_recordOwnerUserID = m_ownerUserID();
    setAccountContentVisible(true);
    clearResumeWait();
    m_generation = QUuid::createUuid();
    const QUuid session = QUuid::createUuid();

    setConfiguration(configuration);
    setSessionID(session);
    setFailure(std::nullopt);
    m_recordStartedAt.reset();
    m_recordEndedAt.reset();
    setRecordSaveFailed(false);
    setCompletedRecordID(std::nullopt);
    setCompletionNotice(std::nullopt);
    m_recordInterrupted = false;
    setNotice(std::nullopt);
    setServerControlNotice(std::nullopt);
    setVerifiedBillableMs(std::nullopt);
    setElapsed(0);
    m_accumulated = 0;
    m_nextCursor = 0;
    m_nextParagraphOrder = 0;
    setPhase(SessionPhase::starting);

    m_startTask = spawn(mainExecutor(), [weak = weak_from_this(), starter = m_starter,
                                         configuration, session, generation = m_generation] {
        return startTask(weak, starter, configuration, session, generation);
    });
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
        if (const auto self = weak.lock())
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
    self->m_recordStartedAt = self->m_wallNow();
    self->queueRecordSave();
    self->beginRunning(std::move(*stream), request);
}

Task<void> SessionCoordinator::startFailed(Weak weak, QUuid generation, std::exception_ptr error)
{
    SessionCoordinator *self = co_await current(weak, generation);
    if (!self)
        co_return;
    const auto wait = controlWait(error);
    const double failedAt = self->now();
    const bool managed = self->m_managed != nullptr;
    if (auto cleanup = self->cancelManagedStream()) {
        co_await cleanup->value();
        self = co_await current(weak, generation);
        if (!self)
            co_return;
    }
    if (wait) {
        self->setFailure(LessonStartFailure::controlPlaneWaiting);
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const LessonStartFailure &failure) {
            self->setFailure(failure);
        } catch (...) {
            // Anything the starter cannot name is reported as the service being unavailable.
            self->setFailure(managed ? LessonStartFailure::realServiceUnavailable
                                     : LessonStartFailure::serviceUnavailable);
        }
    }
    self->setPhase(SessionPhase::ready);
    if (wait)
        self->applyControlWait(*wait, failedAt);
    self->setConfiguration(std::nullopt);
    self->setSessionID(std::nullopt);
    self->m_startTask.reset();
}

std::optional<LessonControlWait> SessionCoordinator::controlWait(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LessonControlWait &wait) {
        return wait;
    } catch (const LessonStartFailure &failure) {
        if (failure == LessonStartFailure::controlPlaneWaiting)
            return LessonControlWait{};
    } catch (...) {
        // Every other failure is not a wait; the caller classifies it.
    }
    return std::nullopt;
}

CaptionStreamRequest SessionCoordinator::makeStreamRequest(QUuid generation) const
{
    return CaptionStreamRequest{*m_sessionID, generation,           *m_configuration,
                                m_nextCursor, m_nextParagraphOrder, m_elapsed};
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
    m_activeConnectionID.reset();
    m_acceptsEvents = true;
    setNotice(m_captions->notice(request.configuration));
    m_runningSince = now();
    m_streamTask = spawn(mainExecutor(),
                         [weak = weak_from_this(), stream = std::move(stream), request]() mutable {
                             return eventLoopTask(weak, std::move(stream), request);
                         });
    m_clockTask = spawn(mainExecutor(), [weak = weak_from_this(), clock = m_clock] {
        return clockTask(weak, clock);
    });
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
        if (co_await isCancelled())
            co_return;
        if (const auto self = weak.lock())
            self->receive(*event);
    }
    if (co_await isCancelled())
        co_return;
    const auto self = weak.lock();
    if (!self || self->m_generation != request.generation)
        co_return;
    self->m_streamTask.reset();
    self->m_acceptsEvents = false;
    if (self->m_managed && self->m_phase == SessionPhase::live)
        self->interrupt(self->m_captions->notice(request.configuration)
                            .value_or(CaptionNotice::networkUnavailable));
}

Task<void> SessionCoordinator::clockTask(Weak weak, std::shared_ptr<Clock> clock)
{
    auto tick = [weak] {
        const auto self = weak.lock();
        if (!self)
            return false;
        self->refreshElapsed();
        return true;
    };
    co_await every(*clock, clockPeriod, tick);
}

void SessionCoordinator::refreshElapsed()
{
    if (!m_runningSince)
        return;
    const double running = std::max(0.0, now() - *m_runningSince);
    setElapsed(std::max(m_elapsed, m_accumulated + running));
}

void SessionCoordinator::stopClock()
{
    refreshElapsed();
    m_accumulated = m_elapsed;
    m_runningSince.reset();
    if (m_clockTask)
        m_clockTask->cancel();
    m_clockTask.reset();
}

void SessionCoordinator::invalidateStream()
{
    m_acceptsEvents = false;
    m_generation = QUuid::createUuid();
    m_activeConnectionID.reset();
    if (m_streamTask)
        m_streamTask->cancel();
    m_streamTask.reset();
}

void SessionCoordinator::setControlTask(std::optional<JobHandle<void>> task)
{
    const bool changed = m_controlTask.has_value() != task.has_value();
    m_controlTask = std::move(task);
    if (changed)
        emit resumeStateChanged();
}

void SessionCoordinator::settle(SessionPhase target)
{
    setControlTask(
        spawn(mainExecutor(), [weak = weak_from_this(), generation = m_generation, target] {
            return settleTask(weak, generation, target);
        }));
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
    stopClock();
    setPhase(SessionPhase::pausing);
    if (m_managed) {
        drainStream();
    } else {
        invalidateStream();
        settle(SessionPhase::paused);
    }
    return true;
}

bool SessionCoordinator::resume()
{
    refreshResumeWait();
    if (!canResume())
        return false;
    const SessionPhase prior = m_phase;
    clearResumeWait();
    setPhase(SessionPhase::resuming);
    m_generation = QUuid::createUuid();
    setNotice(std::nullopt);
    setControlTask(spawn(mainExecutor(), [weak = weak_from_this(), generation = m_generation,
                                          prior] { return resumeTask(weak, generation, prior); }));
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
    const auto wait = controlWait(error);
    const double failedAt = self->now();
    if (auto cleanup = self->cancelManagedStream()) {
        co_await cleanup->value();
        self = co_await current(weak, generation);
        if (!self)
            co_return;
    }
    self->setControlTask(std::nullopt);
    if (wait) {
        self->setNotice(CaptionNotice::controlPlaneWaiting);
        self->setPhase(priorPhase == SessionPhase::paused ? SessionPhase::paused
                                                          : SessionPhase::reconnecting);
        self->applyControlWait(*wait, failedAt);
        co_return;
    }
    CaptionNotice notice = CaptionNotice::realServiceUnavailable;
    try {
        std::rethrow_exception(error);
    } catch (const LessonStartFailure &failure) {
        switch (failure.value()) {
        case LessonStartFailure::audioPermissionDenied:
            notice = CaptionNotice::audioPermissionDenied;
            break;
        case LessonStartFailure::audioDeviceUnavailable:
            notice = CaptionNotice::audioDeviceUnavailable;
            break;
        case LessonStartFailure::networkUnavailable:
            notice = CaptionNotice::networkUnavailable;
            break;
        case LessonStartFailure::realServiceUnavailable:
            notice = CaptionNotice::realServiceUnavailable;
            break;
        case LessonStartFailure::unsupportedLanguage:
            notice = CaptionNotice::unsupportedLanguage;
            break;
        default:
            break;
        }
    } catch (...) {
        // Any other failure leaves the service shown as unavailable; a resume can be tried again.
    }
    self->setNotice(notice);
    self->setPhase(SessionPhase::error);
}

// ---- resume wait

void SessionCoordinator::refreshResumeWait()
{
    if (!m_resumeWaitDeadline)
        return;
    const double remaining = std::max(0.0, *m_resumeWaitDeadline - now());
    setResumeWaitRemainingSeconds(static_cast<qint64>(std::ceil(remaining)));
}

void SessionCoordinator::clearResumeWait()
{
    if (m_resumeWaitTask)
        m_resumeWaitTask->cancel();
    m_resumeWaitTask.reset();
    m_resumeWaitDeadline.reset();
    setResumeWaitRemainingSeconds(std::nullopt);
}

void SessionCoordinator::applyControlWait(const LessonControlWait &wait, double receivedAt)
{
    clearResumeWait();
    if (!wait.retryAfterSeconds)
        return;
    m_resumeWaitDeadline = receivedAt + *wait.retryAfterSeconds;
    refreshResumeWait();
    if (m_resumeWaitRemainingSeconds.value_or(0) < 1)
        return;
    m_resumeWaitTask = spawn(mainExecutor(),
                             [weak = weak_from_this(), clock = m_clock, generation = m_generation] {
                                 return tickTask(weak, clock, generation);
                             });
}

Task<void> SessionCoordinator::tickTask(Weak weak, std::shared_ptr<Clock> clock, QUuid generation)
{
    auto tick = [weak, generation]() -> Task<bool> {
        SessionCoordinator *self = co_await current(weak, generation);
        if (!self)
            co_return false;
        self->refreshResumeWait();
        if (self->m_resumeWaitRemainingSeconds.value_or(0) == 0) {
            self->m_resumeWaitTask.reset();
            co_return false;
        }
        co_return true;
    };
    co_await every(*clock, clockPeriod, tick);
}

// ---- ending, draining and interruption

bool SessionCoordinator::end()
{
    if (m_phase == SessionPhase::ready || m_phase == SessionPhase::ended ||
        m_phase == SessionPhase::ending || m_phase == SessionPhase::saveFailed)
        return false;
    const SessionPhase prior = m_phase;
    clearResumeWait();
    if (m_startTask)
        m_startTask->cancel();
    m_startTask.reset();
    stopClock();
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
    setControlTask(
        spawn(mainExecutor(), [weak = weak_from_this(), cleanup, generation = m_generation] {
            return endCompletionTask(weak, cleanup, generation, true);
        }));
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
    const QUuid generation = m_generation;
    setControlTask(spawn(mainExecutor(), [weak = weak_from_this(), managed = managedSource(),
                                          eventLoop = m_streamTask, generation] {
        return drainTask(weak, managed, eventLoop, generation);
    }));
    m_finishDeadlineTask = spawn(mainExecutor(), [weak = weak_from_this(), clock = m_clock,
                                                  deadline = now() + finishDeadline, generation] {
        return finishDeadlineTask(weak, clock, deadline, generation);
    });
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
    if (self->m_finishDeadlineTask)
        self->m_finishDeadlineTask->cancel();
    self->m_finishDeadlineTask.reset();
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
    self->m_recordInterrupted = true;
    auto cleanup = self->cancelManagedStream();
    if (cleanup)
        co_await cleanup->value();
    // From here on the generation is the one this task made itself.
    if (co_await isCancelled())
        co_return;
    auto strong = weak.lock();
    if (!strong)
        co_return;
    strong->m_finishDeadlineTask.reset();
    strong.reset();
    co_await notifyStoppedControl(weak, std::nullopt);
    strong = weak.lock();
    if (!strong)
        co_return;
    strong->setControlTask(std::nullopt);
    strong->finishDrain();
}

Task<void> SessionCoordinator::notifyStoppedControl(Weak weak, std::optional<QUuid> generation)
{
    std::shared_ptr<ClassroomControlling> control;
    bool ending = false;
    if (const auto self = weak.lock()) {
        control = self->classroomControl();
        ending = self->m_phase == SessionPhase::ending;
    }
    if (!control)
        co_return;
    if (ending)
        co_await control->endLesson();
    else
        co_await control->pauseLesson();
    SessionCoordinator *self = generation ? co_await current(weak, *generation) : weak.lock().get();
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
            m_recordInterrupted = true;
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
    else if (m_recordInterrupted)
        completion = m_notice.value_or(CaptionNotice::interrupted);
    setCompletionNotice(completion);
    m_recordEndedAt = m_wallNow();
    if (m_records && m_configuration && m_configuration->saveText && m_recordStartedAt) {
        // The save task finishes the lesson once the final record is stored.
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
    clearResumeWait();
    for (auto *task : {&m_startTask, &m_controlTask, &m_finishDeadlineTask}) {
        if (*task)
            (*task)->cancel();
    }
    m_startTask.reset();
    setControlTask(std::nullopt);
    m_finishDeadlineTask.reset();
    stopClock();
    invalidateStream();
    setNotice(notice);
    if (m_managed) {
        m_recordInterrupted = true;
        discardProvisionalText();
    }
    auto cleanup = cancelManagedStream();
    if (prior == SessionPhase::ending) {
        setControlTask(
            spawn(mainExecutor(), [weak = weak_from_this(), cleanup, generation = m_generation] {
                return endCompletionTask(weak, cleanup, generation, false);
            }));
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
    if (!isValidPosition(event.cursor))
        return;
    if (m_managed && !event.connectionID)
        return;
    if (!m_activeConnectionID)
        m_activeConnectionID = event.connectionID;
    else if (event.connectionID != m_activeConnectionID)
        return;
    m_nextCursor = std::max(m_nextCursor, event.cursor + 1);

    const auto *text = std::get_if<CaptionEvent::Text>(&event.payload);
    if (!text) {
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
    if (!isValidPosition(text->order))
        return;
    m_nextParagraphOrder = std::max(m_nextParagraphOrder, text->order + 1);

    const auto index = m_rawSegments.indexOf(text->id);
    CaptionSegment segment;
    if (index) {
        segment = m_rawSegments.segments().at(*index);
    } else {
        segment.id = text->id;
        segment.order = text->order;
        segment.timestamp = text->timestamp;
    }
    if ((!hasParagraphAudioStart(segment.paragraph) && hasParagraphAudioStart(event.paragraph)) ||
        (!hasPairAudioStart(segment.pair) && hasPairAudioStart(event.pair)))
        segment.timestamp = text->timestamp;
    if (event.paragraph)
        segment.paragraph = event.paragraph;
    if (!applySide(sideOf(segment, text->language), *text))
        return;
    if (!segment.receivedAt && event.receivedAt)
        segment.receivedAt = event.receivedAt;
    if (event.pair)
        segment.pair = event.pair;

    const bool final = holdsFinalText(segment);
    if (index)
        m_rawSegments.replace(*index, std::move(segment));
    else
        m_rawSegments.insert(std::move(segment));
    emit visibleSegmentsChanged();
    raiseCaptionRevision();
    if (final)
        queueRecordSave();
}

// ---- confirmed content and record saving

std::optional<ConfirmedLessonContent> SessionCoordinator::confirmedContent() const
{
    if (!m_sessionID || !m_configuration || !m_configuration->saveText)
        return std::nullopt;
    QList<CaptionSegment> segments;
    for (const CaptionSegment &original : m_rawSegments.segments()) {
        if (!holdsFinalText(original))
            continue;
        CaptionSegment segment = original;
        if (segment.sourceConfirmedPrefix) {
            segment.source = *segment.sourceConfirmedPrefix;
            segment.sourceConfirmed = true;
        } else if (!segment.sourceConfirmed) {
            segment.source.clear();
            segment.sourceRevision = -1;
        }
        if (segment.translationConfirmedPrefix) {
            segment.translation = *segment.translationConfirmedPrefix;
            segment.translationConfirmed =
                segment.translationConfirmed || !segment.translationConfirmedPrefix->isEmpty();
        } else if (!segment.translationConfirmed) {
            segment.translation.clear();
            segment.translationRevision = -1;
        }
        segments.append(std::move(segment));
    }
    return ConfirmedLessonContent{*m_sessionID, *m_configuration, std::move(segments)};
}

std::optional<LessonRecord> SessionCoordinator::recordSnapshot() const
{
    auto content = confirmedContent();
    if (!content || !m_recordStartedAt)
        return std::nullopt;
    LessonRecord record;
    record.id = content->sessionID;
    record.title = recordTitle(*m_recordStartedAt);
    record.startedAt = *m_recordStartedAt;
    record.endedAt = m_recordEndedAt;
    record.duration = m_elapsed;
    record.configuration = content->configuration;
    if (!m_recordEndedAt)
        record.status = LessonRecordStatus::recording;
    else
        record.status =
            m_recordInterrupted ? LessonRecordStatus::interrupted : LessonRecordStatus::completed;
    record.segments = std::move(content->segments);
    record.ownerUserID = m_recordOwnerUserID;
    record.courseId = content->configuration.courseId;
    record.courseNameSnapshot = content->configuration.courseNameSnapshot;
    return record;
}

void SessionCoordinator::queueRecordSave()
{
    if (!m_records || !m_configuration || !m_configuration->saveText || !m_recordStartedAt)
        return;
    m_recordNeedsSave = true;
    if (m_recordTask)
        return; // the running save picks up the newer state when its store write returns
    setIsSavingRecord(true);
    m_recordTask =
        spawn(mainExecutor(), [weak = weak_from_this(), records = m_records, lesson = m_sessionID] {
            return saveTask(weak, records, lesson);
        });
}

Task<void> SessionCoordinator::saveTask(Weak weak, std::shared_ptr<LessonRecordStoring> records,
                                        std::optional<QUuid> lesson)
{
    // Once begun, the save keeps the coordinator alive until the store has answered, so the
    // lesson's final text is never lost between a request and its write.
    const auto self = weak.lock();
    if (!self)
        co_return;
    while (self->m_recordNeedsSave) {
        if (self->m_sessionID != lesson)
            break;
        self->m_recordNeedsSave = false;
        const auto snapshot = self->recordSnapshot();
        if (!snapshot)
            break;
        bool saved = true;
        try {
            co_await records->save(*snapshot);
        } catch (...) {
            // Every store failure counts alike: the flag shows it, and the next request (new
            // final text, the end, or the user's retry) saves the newest state.
            saved = false;
        }
        if (self->m_sessionID != lesson)
            break;
        if (saved) {
            self->setRecordSaveFailed(false);
            if (self->m_recordEndedAt && snapshot->endedAt && !self->m_recordNeedsSave) {
                self->setCompletedRecordID(snapshot->id);
                self->clearLesson();
                self->setPhase(SessionPhase::ended);
            }
        } else {
            self->setRecordSaveFailed(true);
            if (self->m_phase == SessionPhase::ending && self->m_recordEndedAt)
                self->setPhase(SessionPhase::saveFailed);
        }
    }
    self->m_recordTask.reset();
    self->setIsSavingRecord(false);
}

void SessionCoordinator::retryRecordSave()
{
    if (!m_records || !m_configuration || !m_configuration->saveText)
        return;
    if (m_phase == SessionPhase::saveFailed)
        setPhase(SessionPhase::ending);
    queueRecordSave();
}

void SessionCoordinator::discardProvisionalText()
{
    QList<CaptionSegment> kept;
    for (const CaptionSegment &original : m_rawSegments.segments()) {
        if (!holdsFinalText(original))
            continue;
        CaptionSegment segment = original;
        if (segment.sourceConfirmed)
            segment.source = segment.sourceConfirmedPrefix.value_or(segment.source);
        else
            segment.source = segment.sourceConfirmedPrefix.value_or(QString());
        if (segment.translationConfirmedPrefix)
            segment.translation = *segment.translationConfirmedPrefix;
        else if (!segment.translationConfirmed)
            segment.translation.clear();
        kept.append(std::move(segment));
    }
    if (kept == m_rawSegments.segments())
        return;
    setSegments(CaptionSegmentList(std::move(kept)));
    raiseCaptionRevision();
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
            clearResumeWait();
            setNotice(std::nullopt);
        }
        return;
    }
    if (!m_notice || heldByService)
        setNotice(notice);
    if (notice == CaptionNotice::controlPlaneWaiting) {
        LessonControlWait wait;
        if (retryAfterSeconds)
            wait.retryAfterSeconds = std::max<qint64>(0, *retryAfterSeconds);
        applyControlWait(wait, now());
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
    spawn(mainExecutor(),
          [weak = weak_from_this(), control] { return refreshTask(weak, control); });
}

Task<void> SessionCoordinator::refreshTask(Weak weak, std::shared_ptr<ClassroomControlling> control)
{
    co_await control->retryPendingControl();
    co_await control->restoreState();
    if (const auto self = weak.lock())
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
    clearResumeWait();
    setConfiguration(std::nullopt);
    setSessionID(std::nullopt);
    setFailure(std::nullopt);
    setNotice(std::nullopt);
    setSegments(CaptionSegmentList());
    m_nextCursor = 0;
    m_nextParagraphOrder = 0;
    setElapsed(0);
    m_accumulated = 0;
    raiseCaptionRevision();
    ++m_resetRevision;
    emit resetRevisionChanged();
}

// ---- observable setters: each notifies only when the value really changes

void SessionCoordinator::setPhase(SessionPhase phase)
{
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

void SessionCoordinator::setElapsed(double elapsed)
{
    assignAndNotify(this, m_elapsed, elapsed, &SessionCoordinator::elapsedChanged);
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

void SessionCoordinator::setResumeWaitRemainingSeconds(std::optional<qint64> seconds)
{
    if (assignAndNotify(this, m_resumeWaitRemainingSeconds, seconds,
                        &SessionCoordinator::resumeWaitRemainingSecondsChanged))
        emit resumeStateChanged();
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

void SessionCoordinator::setSegments(CaptionSegmentList segments)
{
    if (m_rawSegments == segments)
        return;
    m_rawSegments = std::move(segments);
    emit visibleSegmentsChanged();
}

void SessionCoordinator::raiseCaptionRevision()
{
    ++m_captionRevision;
    emit captionRevisionChanged();
}

} // namespace tarvex
