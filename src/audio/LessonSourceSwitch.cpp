#include "audio/LessonSourceSwitch.h"

#include "audio/AudioLevelMeter.h"
#include "audio/CaptureWatchdog.h"
#include "audio/OwnedLessonPCM.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncStream.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"

#include <utility>

namespace tarvex {

namespace {

// The end of the switch's job, its failure thrown.
Task<void> switchEnded(JobHandle<> job)
{
    co_await job.value();
}

} // namespace

LessonSourceSwitch::LessonSourceSwitch(CaptureFactory makeCapture, DeviceTest passesDeviceTest,
                                       AudioLevelMeter &meter, CaptureWatchdog &watchdog,
                                       QObject *parent)
    : QObject(parent), m_makeCapture(std::move(makeCapture)),
      m_passesDeviceTest(std::move(passesDeviceTest)), m_meter(meter), m_watchdog(watchdog),
      m_jobs(mainExecutor())
{ }

// The job ends with the scope.
LessonSourceSwitch::~LessonSourceSwitch() = default;

void LessonSourceSwitch::setSwitching(bool value)
{
    assignAndNotify(this, m_switching, value, &LessonSourceSwitch::switchingChanged);
}

void LessonSourceSwitch::setFailure(std::optional<AudioInputFailure> value)
{
    assignAndNotify(this, m_failure, value, &LessonSourceSwitch::failureChanged);
}

void LessonSourceSwitch::setAwaitingPermission(bool value)
{
    assignAndNotify(this, m_awaitingPermission, value,
                    &LessonSourceSwitch::awaitingPermissionChanged);
}

JobHandle<> LessonSourceSwitch::cancelJob()
{
    const JobHandle<> job = std::exchange(m_job, {});
    job.cancel();
    return job;
}

void LessonSourceSwitch::inputReleased()
{
    setSwitching(false);
    setAwaitingPermission(false);
}

Task<void> LessonSourceSwitch::switchTo(AudioCaptureRequest request, Lesson lesson)
{
    if (m_switching)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    if (request == lesson.request)
        co_return;
    if (!m_passesDeviceTest(request)) {
        setFailure(AudioInputFailure::deviceUnavailable);
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);
    }
    const AsyncScope::Stamp run = lesson.run;
    setSwitching(true);
    setFailure(std::nullopt);
    setAwaitingPermission(true);
    // When a stop overtook the switch, the controller's stop clears the flags as it completes.
    AsyncScope::Guard flags = m_jobs.lowerOnExit([this, run] {
        if (!run.isCurrent())
            return;
        m_job = {};
        setAwaitingPermission(false);
        setSwitching(false);
    });
    const std::shared_ptr<AudioCapturing> backend = m_makeCapture();
    const JobHandle<> job = m_jobs.spawn(
        [this, backend, request, lesson] { return switchSource(backend, request, lesson); });
    m_job = job;

    // A caller that gives up cancels the switch and stops the lesson capture. The run is current
    // only while the controller, and with it this switch, is there.
    std::function<void()> onCancel = [this, job, run] {
        job.cancel();
        mainExecutor().post([this, run] {
            if (run.isCurrent())
                emit abandoned();
        });
    };
    Task<void> waiting = withCancellationHandler(switchEnded(job), std::move(onCancel));
    // A caller that gives up still learns below whether the lesson was left without a source.
    Outcome<void> switched = co_await attemptEvenIfCancelled(std::move(waiting));
    std::exception_ptr error = switched.error();
    if (!error) {
        const bool cancelled = co_await isCancelled();
        // The switch's own failure, a caller that gave up and a switch that a stop overtook alike.
        if (cancelled || !run.isCurrent())
            error = std::make_exception_ptr(CancellationError());
    }
    flags.lower();
    if (run.isCurrent()) {
        if (error) {
            setFailure(isCancellation(error) ? std::nullopt
                                             : std::optional(AudioInputFailure::of(error)));
            // A switch that ended between the old source and the new one leaves the lesson deaf.
            if (!lesson.relay->hasSource() && !lesson.relay->isStopped())
                emit lost(AudioInputFailure::startFailed);
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// The switch itself, run as the switch's job. Every stop of the input cancels the job, and a
// cancelled job ends at its next wait, so each step after a wait belongs to the current run;
// a back end the job started is the controller's to stop from then on.
Task<void> LessonSourceSwitch::switchSource(std::shared_ptr<AudioCapturing> backend,
                                            AudioCaptureRequest request, Lesson lesson)
{
    // Until the lesson takes the new back end it is the switch's to stop, however the switch
    // ends before that: refused, failed, or cancelled at any of its waits.
    std::exception_ptr refused;
    try {
        Task<void> preparing = prepareSource(backend, request, lesson);
        co_await std::move(preparing);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        static_cast<void>(co_await attemptEvenIfCancelled(backend->stop()));
        std::rethrow_exception(refused);
    }

    emit captureChanged(backend);
    Task<AsyncStream<AudioPCMFrame>> starting = backend->start(request);
    Outcome<AsyncStream<AudioPCMFrame>> started = co_await attempt(std::move(starting));
    if (started.failed()) {
        Task<void> restoring = restoreSource(backend, lesson, started.error());
        co_await std::move(restoring);
        co_return;
    }

    emit switched(request);
    lesson.relay->replaceSource(started.value());
    m_meter.sourceStarted();
    m_watchdog.watch(backend, request.input);
}

Task<void> LessonSourceSwitch::prepareSource(std::shared_ptr<AudioCapturing> backend,
                                             AudioCaptureRequest request, Lesson lesson)
{
    co_await backend->requestPermission(request.input);
    if (const std::optional<AudioInputFailure> refused = backend->permissionFailure(request.input))
        throw *refused;
    if (!m_passesDeviceTest(request))
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);

    // The gap: the relay passes on what the old back end still gives as it stops (the end of
    // the words spoken just before the switch), then keeps its reader waiting for the new one.
    setAwaitingPermission(false);
    lesson.relay->retireSource();
    m_watchdog.stop();
    co_await lesson.backend->stop();
}

// The new source failed to start with `failure`: the previous source is started again on a fresh
// back end so that the lesson goes on, and the failure is thrown. If that fails too, the lesson
// capture is lost.
Task<void> LessonSourceSwitch::restoreSource(std::shared_ptr<AudioCapturing> failed, Lesson lesson,
                                             std::exception_ptr failure)
{
    co_await failed->stop();

    const std::shared_ptr<AudioCapturing> restoring = m_makeCapture();
    emit captureChanged(restoring);
    Task<AsyncStream<AudioPCMFrame>> starting = restoring->start(lesson.request);
    Outcome<AsyncStream<AudioPCMFrame>> restarted = co_await attempt(std::move(starting));
    if (restarted.failed()) {
        co_await restoring->stop();
        emit lost(AudioInputFailure::of(restarted.error()));
        std::rethrow_exception(restarted.error());
    }

    lesson.relay->replaceSource(restarted.value());
    m_meter.sourceResumed();
    m_watchdog.watch(restoring, lesson.request.input);
    std::rethrow_exception(failure);
}

Task<void> LessonSourceSwitch::validate(AudioCaptureRequest request)
{
    if (m_switching)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    if (!m_passesDeviceTest(request))
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);
    setSwitching(true);
    AsyncScope::Guard switching = m_jobs.lowerOnExit([this] { setSwitching(false); });
    setFailure(std::nullopt);
    // The probe only asks; it is never started.
    const std::shared_ptr<AudioCapturing> probe = m_makeCapture();

    // This runs in the caller's job: the switch is touched after a wait only while it still
    // exists, and a caller that gives up still stops the probe.
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const Outcome<void> asked =
        co_await attemptEvenIfCancelled(probe->requestPermission(request.input));
    std::exception_ptr error = asked.error();
    const bool cancelled = co_await isCancelled();
    if (!error && (cancelled || !alive.isCurrent()))
        error = std::make_exception_ptr(CancellationError());
    if (!error) {
        if (const auto refused = probe->permissionFailure(request.input))
            error = std::make_exception_ptr(*refused);
        else if (!m_passesDeviceTest(request))
            error =
                std::make_exception_ptr(AudioInputFailure(AudioInputFailure::deviceUnavailable));
    }
    const Outcome<void> stopped = co_await attemptEvenIfCancelled(probe->stop());
    stopped.take();
    switching.lower();
    if (alive.isCurrent() && error)
        setFailure(errorAs<AudioInputFailure>(error));
    if (error)
        std::rethrow_exception(error);
}

} // namespace tarvex
