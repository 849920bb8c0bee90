#include "lesson/ManagedStreamLifecycle.h"

#include "lesson/StillCurrent.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/YieldNow.h"

#include <cassert>
#include <variant>

namespace tarvex {

namespace {

constexpr double finishDeadline = 6;

void cancelJob(std::optional<JobHandle<void>> &job)
{
    if (job)
        job->cancel();
    job.reset();
}

} // namespace

ManagedStreamLifecycle::ManagedStreamLifecycle(std::shared_ptr<CaptionStreaming> captions,
                                               std::shared_ptr<Clock> clock, Lesson &lesson)
    : m_captions(std::move(captions)),
      m_managed(dynamic_cast<ManagedCaptionStreaming *>(m_captions.get())),
      m_control(dynamic_cast<ClassroomControlling *>(m_captions.get())), m_clock(std::move(clock)),
      m_lesson(lesson)
{ }

Task<ManagedStreamLifecycle *> ManagedStreamLifecycle::current(Weak weak,
                                                               std::optional<QUuid> generation)
{
    return stillCurrent(std::move(weak), generation, &ManagedStreamLifecycle::generation);
}

// ---- questions

std::shared_ptr<ManagedCaptionStreaming> ManagedStreamLifecycle::managedSource() const
{
    if (!m_managed)
        return nullptr;
    return std::shared_ptr<ManagedCaptionStreaming>(m_captions, m_managed);
}

std::shared_ptr<ClassroomControlling> ManagedStreamLifecycle::control() const
{
    if (!m_control)
        return nullptr;
    return std::shared_ptr<ClassroomControlling>(m_captions, m_control);
}

std::optional<CaptionNotice> ManagedStreamLifecycle::controlNotice() const
{
    if (!m_control)
        return std::nullopt;
    return m_control->controlNotice();
}

std::optional<CaptionNotice>
ManagedStreamLifecycle::notice(const LessonConfiguration &configuration) const
{
    return m_captions->notice(configuration);
}

CaptionNotice
ManagedStreamLifecycle::endedNotice(const CaptionEvent &event,
                                    const std::optional<LessonConfiguration> &configuration) const
{
    if (configuration) {
        if (const auto standing = notice(*configuration))
            return *standing;
    }
    const bool disconnected = std::holds_alternative<CaptionEvent::Disconnected>(event.payload);
    if (m_managed)
        return disconnected ? CaptionNotice::networkUnavailable
                            : CaptionNotice::realServiceUnavailable;
    return disconnected ? CaptionNotice::disconnected : CaptionNotice::failed;
}

bool ManagedStreamLifecycle::accepts(const CaptionEvent &event) const
{
    return !m_managed || (m_acceptsEvents && event.connectionID);
}

// ---- opening

Task<ManagedStreamLifecycle::EventStream>
ManagedStreamLifecycle::open(CaptionStreamRequest request) const
{
    return openTask(m_captions, m_managed, std::move(request));
}

Task<ManagedStreamLifecycle::EventStream>
ManagedStreamLifecycle::openTask(std::shared_ptr<CaptionStreaming> captions,
                                 ManagedCaptionStreaming *managed, CaptionStreamRequest request)
{
    if (managed)
        co_return co_await managed->open(request);
    co_return captions->events(request);
}

// ---- reading

void ManagedStreamLifecycle::read(const std::shared_ptr<ManagedStreamLifecycle> &self,
                                  EventStream stream, const CaptionStreamRequest &request)
{
    m_acceptsEvents = true;
    m_lesson.setNotice(notice(request.configuration));
    m_readTask =
        spawn(mainExecutor(), [weak = Weak(self), stream = std::move(stream), request]() mutable {
            return readTask(weak, std::move(stream), std::move(request));
        });
}

void ManagedStreamLifecycle::stopReading()
{
    m_acceptsEvents = false;
    cancelJob(m_readTask);
}

Task<void> ManagedStreamLifecycle::readTask(Weak weak, EventStream stream,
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
        // Events for a lesson that is gone are read and dropped; only a stopped loop stops
        // reading.
        if (ManagedStreamLifecycle *self = co_await current(weak))
            self->m_lesson.receive(*event);
        else if (co_await isCancelled())
            co_return;
    }
    ManagedStreamLifecycle *self = co_await current(weak, request.generation);
    if (!self)
        co_return;
    self->m_readTask.reset();
    self->m_acceptsEvents = false;
    if (self->m_managed && self->m_lesson.phase() == SessionPhase::live)
        self->m_lesson.interrupt(
            self->notice(request.configuration).value_or(CaptionNotice::networkUnavailable));
}

// ---- cancelling

std::optional<JobHandle<void>> ManagedStreamLifecycle::cancel()
{
    if (!m_managed)
        return std::nullopt;
    m_cleanupTask = spawn(
        mainExecutor(), [previous = m_cleanupTask, managed = managedSource(), control = control()] {
            return cleanupTask(previous, managed, control);
        });
    return m_cleanupTask;
}

Task<void> ManagedStreamLifecycle::cleanupTask(std::optional<JobHandle<void>> previous,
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

// ---- draining

JobHandle<void> ManagedStreamLifecycle::drain(const std::shared_ptr<ManagedStreamLifecycle> &self,
                                              QUuid generation)
{
    assert(m_managed && "only a managed stream drains");
    const JobHandle<void> drain = spawn(
        mainExecutor(), [weak = Weak(self), managed = managedSource(), eventLoop = m_readTask,
                         generation] { return drainTask(weak, managed, eventLoop, generation); });
    m_deadlineTask =
        spawn(mainExecutor(), [weak = Weak(self), clock = m_clock,
                               deadline = m_clock->now() + finishDeadline, drain, generation] {
            return deadlineTask(weak, clock, deadline, drain, generation);
        });
    return drain;
}

void ManagedStreamLifecycle::cancelDrainDeadline()
{
    cancelJob(m_deadlineTask);
}

Task<void> ManagedStreamLifecycle::drainTask(Weak weak,
                                             std::shared_ptr<ManagedCaptionStreaming> managed,
                                             std::optional<JobHandle<void>> eventLoop,
                                             QUuid generation)
{
    // The lesson stays in an event-accepting phase while the source drains, so its last
    // captions are still merged; the event loop is awaited, not cancelled, for the same reason.
    co_await managed->finish();
    if (eventLoop)
        co_await eventLoop->value();
    ManagedStreamLifecycle *self = co_await current(weak, generation);
    if (!self)
        co_return;
    self->cancelDrainDeadline();
    co_await notifyStoppedControl(weak, generation);
    self = co_await current(weak, generation);
    if (!self)
        co_return;
    self->m_lesson.streamDrained();
}

Task<void> ManagedStreamLifecycle::deadlineTask(Weak weak, std::shared_ptr<Clock> clock,
                                                double deadline, JobHandle<void> drain,
                                                QUuid generation)
{
    try {
        co_await clock->sleepUntil(deadline);
    } catch (const CancellationError &) {
        co_return;
    }
    ManagedStreamLifecycle *self = co_await current(weak, generation);
    if (!self)
        co_return;
    // The lesson keeps the drain's handle, so an end of a pausing lesson still leaves the
    // completion to this task.
    drain.cancel();
    self->m_lesson.drainTimedOut();
    if (auto cleanup = self->cancel())
        co_await cleanup->value();
    // From here on the generation is the one the lesson made when the drain timed out.
    self = co_await current(weak);
    if (!self)
        co_return;
    self->m_deadlineTask.reset();
    co_await notifyStoppedControl(weak, std::nullopt);
    self = co_await current(weak);
    if (!self)
        co_return;
    self->m_lesson.streamDrained();
}

Task<void> ManagedStreamLifecycle::notifyStoppedControl(Weak weak, std::optional<QUuid> generation)
{
    std::shared_ptr<ClassroomControlling> control;
    bool ending = false;
    if (ManagedStreamLifecycle *self = co_await current(weak)) {
        control = self->control();
        ending = self->m_lesson.phase() == SessionPhase::ending;
    }
    if (!control)
        co_return;
    if (ending)
        co_await control->endLesson();
    else
        co_await control->pauseLesson();
    ManagedStreamLifecycle *self = co_await current(weak, generation);
    if (!self)
        co_return;
    if (const auto controlNotice = control->controlNotice())
        self->m_lesson.setNotice(controlNotice);
}

// ---- ending

JobHandle<void> ManagedStreamLifecycle::end(const std::shared_ptr<ManagedStreamLifecycle> &self,
                                            QUuid generation, bool yieldFirst)
{
    return spawn(mainExecutor(), [weak = Weak(self), cleanup = cancel(), generation, yieldFirst] {
        return endTask(weak, cleanup, generation, yieldFirst);
    });
}

Task<void> ManagedStreamLifecycle::endTask(Weak weak, std::optional<JobHandle<void>> cleanup,
                                           QUuid generation, bool yieldFirst)
{
    if (cleanup)
        co_await cleanup->value();
    if (yieldFirst)
        co_await yieldNow();
    ManagedStreamLifecycle *self = co_await current(weak, generation);
    if (!self)
        co_return;
    if (const auto control = self->control()) {
        co_await control->endLesson();
        self = co_await current(weak, generation);
        if (!self)
            co_return;
    }
    self->m_lesson.streamEnded();
}

// ---- the classroom's state

void ManagedStreamLifecycle::refreshControl(const std::shared_ptr<ManagedStreamLifecycle> &self)
{
    spawn(mainExecutor(),
          [weak = Weak(self), control = control()] { return refreshTask(weak, control); });
}

Task<void> ManagedStreamLifecycle::refreshTask(Weak weak,
                                               std::shared_ptr<ClassroomControlling> control)
{
    co_await control->retryPendingControl();
    co_await control->restoreState();
    if (ManagedStreamLifecycle *self = co_await current(weak))
        self->m_lesson.setRefreshingControl(false);
}

} // namespace tarvex
