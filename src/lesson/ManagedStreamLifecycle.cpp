#include "lesson/ManagedStreamLifecycle.h"

#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/YieldNow.h"

#include <cassert>
#include <utility>
#include <variant>

namespace tarvex {

namespace {

constexpr double finishDeadline = 6;

} // namespace

ManagedStreamLifecycle::ManagedStreamLifecycle(std::shared_ptr<CaptionStreaming> captions,
                                               std::shared_ptr<Clock> clock, Lesson &lesson)
    : m_captions(std::move(captions)),
      m_managed(dynamic_cast<ManagedCaptionStreaming *>(m_captions.get())),
      m_control(dynamic_cast<ClassroomControlling *>(m_captions.get())), m_clock(std::move(clock)),
      m_lesson(lesson), m_jobs(mainExecutor())
{ }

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

void ManagedStreamLifecycle::read(EventStream stream, const CaptionStreamRequest &request,
                                  AsyncScope::Stamp run)
{
    m_acceptsEvents = true;
    m_lesson.setNotice(notice(request.configuration));
    m_readStream = stream;
    m_readTask = m_jobs.spawn([this, stream = std::move(stream), request, run]() mutable {
        return readTask(std::move(stream), std::move(request), std::move(run));
    });
}

void ManagedStreamLifecycle::stopReading()
{
    m_acceptsEvents = false;
    cancelJob(m_readTask);
    // Cancelling the loop ends its read and with it the stream; a loop cancelled before it began
    // never reads, so its stream is ended here instead.
    if (const auto stream = std::exchange(m_readStream, std::nullopt))
        stream->cancel();
}

Task<void> ManagedStreamLifecycle::readTask(EventStream stream, CaptionStreamRequest request,
                                            AsyncScope::Stamp run)
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    // From here on a stop reaches the stream through the loop's read.
    m_readStream.reset();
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
        // A stopped loop stops reading; so does the lifecycle's end, which stops the loop.
        const bool reading = co_await alive.stillWanted();
        if (!reading)
            co_return;
        m_lesson.receive(*event);
    }
    const bool ended = co_await alive.stillWanted();
    if (!ended || !run.isCurrent())
        co_return;
    m_readTask.reset();
    m_acceptsEvents = false;
    if (m_managed && m_lesson.phase() == SessionPhase::live)
        m_lesson.interrupt(
            notice(request.configuration).value_or(CaptionNotice::networkUnavailable));
}

// ---- cancelling

std::optional<JobHandle<void>> ManagedStreamLifecycle::cancel()
{
    if (!m_managed)
        return std::nullopt;
    // Not one of the lifecycle's jobs: the chain holds only the source and reaches it even
    // after the lesson is gone, so a stopped stream is always stopped at the service too.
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

JobHandle<void> ManagedStreamLifecycle::drain(AsyncScope::Stamp run)
{
    assert(m_managed && "only a managed stream drains");
    const JobHandle<void> drain =
        m_jobs.spawn([this, managed = managedSource(), eventLoop = m_readTask, run] {
            return drainTask(managed, eventLoop, run);
        });
    m_deadlineTask =
        m_jobs.spawn([this, clock = m_clock, deadline = m_clock->now() + finishDeadline, drain,
                      run] { return deadlineTask(clock, deadline, drain, run); });
    return drain;
}

void ManagedStreamLifecycle::cancelDrainDeadline()
{
    cancelJob(m_deadlineTask);
}

Task<void> ManagedStreamLifecycle::drainTask(std::shared_ptr<ManagedCaptionStreaming> managed,
                                             std::optional<JobHandle<void>> eventLoop,
                                             AsyncScope::Stamp run)
{
    // The lesson stays in an event-accepting phase while the source drains, so its last
    // captions are still merged; the event loop is awaited, not cancelled, for the same reason.
    co_await managed->finish();
    if (eventLoop)
        co_await eventLoop->value();
    if (!run.isCurrent())
        co_return;
    cancelDrainDeadline();
    Task<void> notifying = notifyStoppedControl(run);
    co_await std::move(notifying);
    if (!run.isCurrent())
        co_return;
    m_lesson.streamDrained();
}

Task<void> ManagedStreamLifecycle::deadlineTask(std::shared_ptr<Clock> clock, double deadline,
                                                JobHandle<void> drain, AsyncScope::Stamp run)
{
    try {
        co_await clock->sleepUntil(deadline);
    } catch (const CancellationError &) {
        co_return;
    }
    if (!run.isCurrent())
        co_return;
    // The lesson keeps the drain's handle, so an end of a pausing lesson still leaves the
    // completion to this task.
    drain.cancel();
    m_lesson.drainTimedOut();
    if (auto cleanup = cancel())
        co_await cleanup->value();
    // From here on the run is the one the lesson began when the drain timed out.
    m_deadlineTask.reset();
    co_await notifyStoppedControl(std::nullopt);
    m_lesson.streamDrained();
}

Task<void> ManagedStreamLifecycle::notifyStoppedControl(std::optional<AsyncScope::Stamp> run)
{
    const std::shared_ptr<ClassroomControlling> control = this->control();
    if (!control)
        co_return;
    if (m_lesson.phase() == SessionPhase::ending)
        co_await control->endLesson();
    else
        co_await control->pauseLesson();
    if (run && !run->isCurrent())
        co_return;
    if (const auto controlNotice = control->controlNotice())
        m_lesson.setNotice(controlNotice);
}

// ---- ending

JobHandle<void> ManagedStreamLifecycle::end(AsyncScope::Stamp run, bool yieldFirst)
{
    return m_jobs.spawn(
        [this, cleanup = cancel(), run, yieldFirst] { return endTask(cleanup, run, yieldFirst); });
}

Task<void> ManagedStreamLifecycle::endTask(std::optional<JobHandle<void>> cleanup,
                                           AsyncScope::Stamp run, bool yieldFirst)
{
    if (cleanup)
        co_await cleanup->value();
    if (yieldFirst)
        co_await yieldNow();
    if (!run.isCurrent())
        co_return;
    if (const auto control = this->control()) {
        co_await control->endLesson();
        if (!run.isCurrent())
            co_return;
    }
    m_lesson.streamEnded();
}

// ---- the classroom's state

void ManagedStreamLifecycle::refreshControl()
{
    m_lesson.setRefreshingControl(true);
    // The job holds the guard: the lesson stops showing the refresh however the job ends.
    m_jobs.spawn([this, control = control(), refreshing = m_jobs.lowerOnExit([this] {
        m_lesson.setRefreshingControl(false);
    })] { return refreshTask(control); });
}

Task<void> ManagedStreamLifecycle::refreshTask(std::shared_ptr<ClassroomControlling> control)
{
    co_await control->retryPendingControl();
    co_await control->restoreState();
}

} // namespace tarvex
