#include "audio/LessonSourceSwitch.h"

#include "audio/AudioInputController.h"
#include "audio/OwnedLessonPCM.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"

#include <utility>

namespace tarvex {

LessonSourceSwitch::LessonSourceSwitch(AudioInputController &controller) : m_controller(controller)
{ }

Task<void> LessonSourceSwitch::switchTo(AudioCaptureRequest request)
{
    using Stream = AudioInputController::Stream;
    AudioInputController &controller = m_controller;
    if (controller.m_owner != AudioInputController::Owner::lesson ||
        controller.m_phase != AudioTestPhase::running || controller.m_switchingLessonSource ||
        !controller.m_activeRequest || !controller.m_capture || !controller.m_lessonPCM)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    if (request == *controller.m_activeRequest)
        co_return;
    if (!controller.passesDeviceTest(request)) {
        controller.setSwitchFailure(AudioInputFailure::deviceUnavailable);
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);
    }
    const AsyncScope::Stamp run = controller.m_run.stamp();
    const AudioCaptureRequest previous = *controller.m_activeRequest;
    controller.setSwitchingLessonSource(true);
    controller.setSwitchFailure(std::nullopt);
    controller.setLessonAwaitingPermission(true);
    const std::shared_ptr<AudioCapturing> backend = controller.m_makeCapture();

    const AudioInputController::LessonOperation operation = controller.m_jobs.spawn(
        [this, backend, request, previous, run]() -> Task<std::optional<Stream>> {
            Task<void> switching = switchSource(backend, request, previous, run);
            co_await std::move(switching);
            co_return std::nullopt;
        });
    controller.m_lessonOperation = operation;

    Task<std::optional<Stream>> waiting = controller.awaitLessonOperation(operation, run);
    Outcome<std::optional<Stream>> switched = co_await attempt(std::move(waiting));
    // The operation's failure and a switch that a stop overtook alike.
    const Outcome<void> done = attemptNow([&] {
        switched.take();
        if (!run.isCurrent())
            throw CancellationError();
        controller.m_lessonOperation = {};
        controller.setLessonAwaitingPermission(false);
        controller.setSwitchingLessonSource(false);
    });
    if (!done.failed())
        co_return;
    const std::exception_ptr error = done.error();
    // When a stop overtook the switch, its completion clears the flags.
    if (run.isCurrent()) {
        controller.m_lessonOperation = {};
        controller.setLessonAwaitingPermission(false);
        controller.setSwitchingLessonSource(false);
        controller.setSwitchFailure(
            isCancellation(error) ? std::nullopt : std::optional(AudioInputFailure::of(error)));
        // A switch that ended between the old source and the new one leaves the lesson deaf.
        if (controller.m_lessonPCM && !controller.m_lessonPCM->hasSource() &&
            !controller.m_lessonPCM->isStopped())
            controller.interrupt(AudioInputFailure::startFailed);
    }
    std::rethrow_exception(error);
}

// The switch itself, run as the lesson operation. At each checkpoint the switch must still be
// current: the run's stamp current and the task not cancelled. The controller is touched only
// while the stamp is current.
Task<void> LessonSourceSwitch::switchSource(std::shared_ptr<AudioCapturing> backend,
                                            AudioCaptureRequest request,
                                            AudioCaptureRequest previous, AsyncScope::Stamp run)
{
    AudioInputController &controller = m_controller;
    const Outcome<void> permitted = co_await attempt(backend->requestPermission(request.input));
    if (permitted.failed()) {
        co_await backend->stop();
        std::rethrow_exception(permitted.error());
    }
    bool cancelled = co_await isCancelled();
    if (!run.isCurrent() || cancelled) {
        co_await backend->stop();
        throw CancellationError();
    }
    std::optional<AudioInputFailure> refused = backend->permissionFailure(request.input);
    if (!refused && !controller.passesDeviceTest(request))
        refused = AudioInputFailure::deviceUnavailable;
    if (refused) {
        co_await backend->stop();
        throw *refused;
    }

    // The gap: the relay passes on what the old back end still gives as it stops (the end of
    // the words spoken just before the switch), then keeps its reader waiting for the new one.
    controller.setLessonAwaitingPermission(false);
    controller.m_lessonPCM->retireSource();
    controller.m_watchdog.stop();
    const std::shared_ptr<AudioCapturing> old = controller.m_capture;
    if (old)
        co_await old->stop();
    cancelled = co_await isCancelled();
    if (!run.isCurrent() || cancelled) {
        co_await backend->stop();
        throw CancellationError();
    }

    controller.m_capture = backend;
    Task<AudioInputController::Stream> starting = backend->start(request);
    Outcome<AudioInputController::Stream> started = co_await attempt(std::move(starting));
    if (started.failed()) {
        Task<void> restoring = restoreSource(backend, previous, run, started.error());
        co_await std::move(restoring);
        co_return;
    }
    cancelled = co_await isCancelled();
    if (!run.isCurrent() || cancelled) {
        started.value().cancel();
        co_await backend->stop();
        throw CancellationError();
    }

    controller.setActiveRequest(request);
    controller.m_lessonPCM->replaceSource(started.value());
    controller.m_meter.sourceStarted();
    controller.m_watchdog.watch(backend, request.input, run);
}

// The new source failed to start with `failure`: the previous source is started again on a fresh
// back end so that the lesson goes on, and the failure is thrown. If that fails too, the lesson
// capture is interrupted.
Task<void> LessonSourceSwitch::restoreSource(std::shared_ptr<AudioCapturing> failed,
                                             AudioCaptureRequest previous, AsyncScope::Stamp run,
                                             std::exception_ptr failure)
{
    AudioInputController &controller = m_controller;
    co_await failed->stop();
    bool cancelled = co_await isCancelled();
    if (!run.isCurrent() || cancelled)
        throw CancellationError();

    const std::shared_ptr<AudioCapturing> restoring = controller.m_makeCapture();
    controller.m_capture = restoring;
    Task<AudioInputController::Stream> starting = restoring->start(previous);
    Outcome<AudioInputController::Stream> restarted = co_await attempt(std::move(starting));
    if (restarted.failed()) {
        co_await restoring->stop();
        if (run.isCurrent())
            controller.interrupt(AudioInputFailure::of(restarted.error()));
        std::rethrow_exception(restarted.error());
    }
    cancelled = co_await isCancelled();
    if (!run.isCurrent() || cancelled) {
        restarted.value().cancel();
        co_await restoring->stop();
        if (run.isCurrent())
            controller.interrupt(AudioInputFailure::startFailed);
        throw CancellationError();
    }

    controller.m_lessonPCM->replaceSource(restarted.value());
    controller.m_meter.sourceResumed();
    controller.m_watchdog.watch(restoring, previous.input, run);
    std::rethrow_exception(failure);
}

Task<void> LessonSourceSwitch::validate(AudioCaptureRequest request)
{
    AudioInputController &controller = m_controller;
    if (controller.m_phase != AudioTestPhase::idle || controller.m_owner ||
        controller.m_switchingLessonSource)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    if (!controller.passesDeviceTest(request))
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);
    controller.setSwitchingLessonSource(true);
    controller.setSwitchFailure(std::nullopt);
    // The probe only asks; it is never started.
    const std::shared_ptr<AudioCapturing> probe = controller.m_makeCapture();

    // The controller is touched after a wait only while it still exists.
    const AsyncScope::Stamp alive = controller.m_jobs.stamp();
    const Outcome<void> asked = co_await attempt(probe->requestPermission(request.input));
    std::exception_ptr error = asked.error();
    const bool cancelled = co_await isCancelled();
    if (!error && (cancelled || !alive.isCurrent()))
        error = std::make_exception_ptr(CancellationError());
    if (!error) {
        if (const auto refused = probe->permissionFailure(request.input))
            error = std::make_exception_ptr(*refused);
        else if (!controller.passesDeviceTest(request))
            error =
                std::make_exception_ptr(AudioInputFailure(AudioInputFailure::deviceUnavailable));
    }
    co_await probe->stop();
    if (alive.isCurrent()) {
        controller.setSwitchingLessonSource(false);
        if (error)
            controller.setSwitchFailure(errorAs<AudioInputFailure>(error));
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace tarvex
