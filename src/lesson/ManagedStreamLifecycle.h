#pragma once

#include "lesson/CaptionEvent.h"
#include "lesson/CaptionNotice.h"
#include "lesson/CaptionStreamRequest.h"
#include "lesson/CaptionStreaming.h"
#include "lesson/ClassroomControlling.h"
#include "lesson/LessonConfiguration.h"
#include "lesson/ManagedCaptionStreaming.h"
#include "lesson/SessionPhase.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/Clock.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <memory>
#include <optional>

namespace tarvex {

// The life of a lesson's caption stream: opening it, reading its events into the lesson, the
// chain of cancels, the drain with its six-second deadline, and the pause, end and refresh
// notices to the classroom control. A managed classroom stream has all of these; a plain caption
// stream is only opened and read, never cancelled or drained, and its lesson hears no classroom.
// The lesson asks its questions here and so need not know which of the two it runs.
//
// It lives inside its lesson, on the main thread. Its jobs run in its scope and end with it; after
// every suspension they go on only while it exists, the job is not cancelled and the lesson is
// still in the stream run (the lesson's stamp) they were made for. The chain of cancels is the
// exception: the source hears every cancel and pause notice even after the lesson is gone.
class ManagedStreamLifecycle
{
public:
    using EventStream = AsyncStream<CaptionEvent>;

    // The lesson the stream runs for: it names its phase, takes the stream's events and
    // notices, and hears what stopping the stream comes to.
    class Lesson
    {
    public:
        virtual SessionPhase phase() const = 0;
        virtual void receive(const CaptionEvent &event) = 0;
        virtual void setNotice(std::optional<CaptionNotice> notice) = 0;
        virtual void interrupt(CaptionNotice notice) = 0;
        virtual void setRefreshingControl(bool refreshing) = 0;
        // The drain missed its deadline; the stream is cancelled next.
        virtual void drainTimedOut() = 0;
        // The drain is over, by its end or by its deadline, and the classroom has heard so.
        virtual void streamDrained() = 0;
        // The stream's cleanup is over and the classroom has heard that the lesson ended.
        virtual void streamEnded() = 0;

    protected:
        ~Lesson() = default;
    };

    ManagedStreamLifecycle(std::shared_ptr<CaptionStreaming> captions, std::shared_ptr<Clock> clock,
                           Lesson &lesson);

    bool isManaged() const { return m_managed != nullptr; }
    bool controlsClassroom() const { return m_control != nullptr; }
    // What the classroom control has to say; none without one.
    std::optional<CaptionNotice> controlNotice() const;
    // The source's standing condition for this configuration.
    std::optional<CaptionNotice> notice(const LessonConfiguration &configuration) const;
    // Why a stream that this event ended has stopped: the source's standing notice when it has
    // one, else what the event says.
    CaptionNotice endedNotice(const CaptionEvent &event,
                              const std::optional<LessonConfiguration> &configuration) const;

    // Whether an event of the current generation may be merged: a managed stream's events only
    // while it is read, and only from a connection.
    bool accepts(const CaptionEvent &event) const;

    Task<EventStream> open(CaptionStreamRequest request) const;
    // Hands the opened stream's events to the lesson until the stream ends; from now on the
    // lesson shows the source's standing notice. `run` is the lesson's stamp of the run the
    // stream was opened for.
    void read(EventStream stream, const CaptionStreamRequest &request, AsyncScope::Stamp run);
    // Stops reading at once; events still on their way are dropped.
    void stopReading();
    // The newest cancel of the chain; a new stream is opened only after it.
    const std::optional<JobHandle<void>> &pendingCleanup() const { return m_cleanupTask; }
    // Stops a managed stream at once and tells the classroom the lesson is paused, after every
    // cancel before it. None for a plain stream.
    std::optional<JobHandle<void>> cancel();

    // Drains the managed stream being read: the lesson keeps merging until the source has
    // finished and every event is read, then the classroom hears the pause or the end. Past the
    // deadline the drain is cancelled and the stream with it. Returns the drain, which belongs
    // to the lesson's run `run`.
    JobHandle<void> drain(AsyncScope::Stamp run);
    void cancelDrainDeadline();
    // Cancels the stream, then tells the classroom that the lesson ended (yieldFirst: once work
    // already queued has run), while the lesson is still in the run `run`.
    JobHandle<void> end(AsyncScope::Stamp run, bool yieldFirst);
    // Sends a still-pending classroom notice again, then adopts the service's classroom state;
    // the lesson shows the refresh until it is over.
    void refreshControl();

private:
    static Task<EventStream> openTask(std::shared_ptr<CaptionStreaming> captions,
                                      ManagedCaptionStreaming *managed,
                                      CaptionStreamRequest request);
    Task<void> readTask(EventStream stream, CaptionStreamRequest request, AsyncScope::Stamp run);
    static Task<void> cleanupTask(std::optional<JobHandle<void>> previous,
                                  std::shared_ptr<ManagedCaptionStreaming> managed,
                                  std::shared_ptr<ClassroomControlling> control);
    Task<void> drainTask(std::shared_ptr<ManagedCaptionStreaming> managed,
                         std::optional<JobHandle<void>> eventLoop, AsyncScope::Stamp run);
    Task<void> deadlineTask(std::shared_ptr<Clock> clock, double deadline, JobHandle<void> drain,
                            AsyncScope::Stamp run);
    Task<void> endTask(std::optional<JobHandle<void>> cleanup, AsyncScope::Stamp run,
                       bool yieldFirst);
    // Tells the classroom control that the lesson's audio has stopped. With a run, what it
    // learns afterwards is applied only while the lesson is still in that run.
    Task<void> notifyStoppedControl(std::optional<AsyncScope::Stamp> run);
    Task<void> refreshTask(std::shared_ptr<ClassroomControlling> control);

    std::shared_ptr<ManagedCaptionStreaming> managedSource() const;
    std::shared_ptr<ClassroomControlling> control() const;

    const std::shared_ptr<CaptionStreaming> m_captions;
    // What the caption source also is; fixed for the lesson's life.
    ManagedCaptionStreaming *const m_managed;
    ClassroomControlling *const m_control;
    const std::shared_ptr<Clock> m_clock;
    Lesson &m_lesson;
    bool m_acceptsEvents = false;
    std::optional<JobHandle<void>> m_readTask;
    // The stream of a read loop that has not begun yet.
    std::optional<EventStream> m_readStream;
    std::optional<JobHandle<void>> m_cleanupTask;
    std::optional<JobHandle<void>> m_deadlineTask;
    AsyncScope m_jobs;
};

} // namespace tarvex
