#include "audio/LessonSourceSwitch.h"

#include "audio/AudioInputController.h"
#include "audio/OwnedLessonPCM.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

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
    const QUuid run = controller.m_generation;
    const AudioCaptureRequest previous = *controller.m_activeRequest;
    controller.setSwitchingLessonSource(true);
    controller.setSwitchFailure(std::nullopt);
    controller.setLessonAwaitingPermission(true);
    const std::shared_ptr<AudioCapturing> backend = controller.m_makeCapture();

    const Weak weak(&controller);
    const AudioInputController::LessonOperation operation = spawn(
        mainExecutor(), [weak, backend, request, previous, run]() -> Task<std::optional<Stream>> {
            co_await switchSource(weak, backend, request, previous, run);
            co_return std::nullopt;
        });
    controller.m_lessonOperation = operation;

    std::exception_ptr error;
    try {
        co_await AudioInputController::awaitLessonOperation(weak, operation, run);
        if (!AudioInputController::isCurrent(weak, run))
            throw CancellationError();
        weak->m_lessonOperation = {};
        weak->setLessonAwaitingPermission(false);
        weak->setSwitchingLessonSource(false);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    // When a stop overtook the switch, its completion clears the flags.
    if (AudioInputController::isCurrent(weak, run)) {
        AudioInputController &self = *weak;
        self.m_lessonOperation = {};
        self.setLessonAwaitingPermission(false);
        self.setSwitchingLessonSource(false);
        self.setSwitchFailure(AudioInputController::isCancellation(error)
                                  ? std::nullopt
                                  : std::optional(AudioInputController::reasonFor(error)));
        // A switch that ended between the old source and the new one leaves the lesson deaf.
        if (self.m_lessonPCM && !self.m_lessonPCM->hasSource() && !self.m_lessonPCM->isStopped())
            self.interrupt(AudioInputFailure::startFailed);
    }
    std::rethrow_exception(error);
}

// The switch itself, run as the lesson operation. At each checkpoint the switch must still be
// current: the run token unchanged and the task not cancelled.
Task<void> LessonSourceSwitch::switchSource(Weak weak, std::shared_ptr<AudioCapturing> backend,
                                            AudioCaptureRequest request,
                                            AudioCaptureRequest previous, QUuid run)
{
    std::exception_ptr error;
    try {
        co_await backend->requestPermission(request.input);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await backend->stop();
        std::rethrow_exception(error);
    }
    bool cancelled = co_await isCancelled();
    if (!AudioInputController::isCurrent(weak, run) || cancelled) {
        co_await backend->stop();
        throw CancellationError();
    }
    std::optional<AudioInputFailure> refused = backend->permissionFailure(request.input);
    if (!refused && !weak->passesDeviceTest(request))
        refused = AudioInputFailure::deviceUnavailable;
    if (refused) {
        co_await backend->stop();
        throw *refused;
    }

    // The gap: the relay keeps its reader waiting while the old back end stops.
    weak->setLessonAwaitingPermission(false);
    weak->m_lessonPCM->suspendSource();
    std::exchange(weak->m_monitor, {}).cancel();
    const std::shared_ptr<AudioCapturing> old = weak->m_capture;
    if (old)
        co_await old->stop();
    cancelled = co_await isCancelled();
    if (!AudioInputController::isCurrent(weak, run) || cancelled) {
        co_await backend->stop();
        throw CancellationError();
    }

    weak->m_capture = backend;
    std::optional<AudioInputController::Stream> stream;
    try {
        stream = co_await backend->start(request);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await restoreSource(weak, backend, previous, run, error);
        co_return;
    }
    cancelled = co_await isCancelled();
    if (!AudioInputController::isCurrent(weak, run) || cancelled) {
        stream->cancel();
        co_await backend->stop();
        throw CancellationError();
    }

    AudioInputController &controller = *weak;
    controller.setActiveRequest(request);
    controller.m_lessonPCM->replaceSource(*stream);
    controller.m_meter.sourceStarted();
    controller.startMonitoring(backend, request.input, run);
}

// The new source failed to start with `failure`: the previous source is started again on a fresh
// back end so that the lesson goes on, and the failure is thrown. If that fails too, the lesson
// capture is interrupted.
Task<void> LessonSourceSwitch::restoreSource(Weak weak, std::shared_ptr<AudioCapturing> failed,
                                             AudioCaptureRequest previous, QUuid run,
                                             std::exception_ptr failure)
{
    co_await failed->stop();
    bool cancelled = co_await isCancelled();
    if (!AudioInputController::isCurrent(weak, run) || cancelled)
        throw CancellationError();

    const std::shared_ptr<AudioCapturing> restoring = weak->m_makeCapture();
    weak->m_capture = restoring;
    std::optional<AudioInputController::Stream> stream;
    std::exception_ptr error;
    try {
        stream = co_await restoring->start(previous);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await restoring->stop();
        if (AudioInputController::isCurrent(weak, run))
            weak->interrupt(AudioInputController::reasonFor(error));
        std::rethrow_exception(error);
    }
    cancelled = co_await isCancelled();
    if (!AudioInputController::isCurrent(weak, run) || cancelled) {
        stream->cancel();
        co_await restoring->stop();
        if (AudioInputController::isCurrent(weak, run))
            weak->interrupt(AudioInputFailure::startFailed);
        throw CancellationError();
    }

    AudioInputController &controller = *weak;
    controller.m_lessonPCM->replaceSource(*stream);
    controller.m_meter.sourceResumed();
    controller.startMonitoring(restoring, previous.input, run);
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

    const Weak weak(&controller);
    std::exception_ptr error;
    try {
        co_await probe->requestPermission(request.input);
    } catch (...) {
        error = std::current_exception();
    }
    const bool cancelled = co_await isCancelled();
    if (!error && (cancelled || !weak))
        error = std::make_exception_ptr(CancellationError());
    if (!error) {
        if (const auto refused = probe->permissionFailure(request.input))
            error = std::make_exception_ptr(*refused);
        else if (!weak->passesDeviceTest(request))
            error =
                std::make_exception_ptr(AudioInputFailure(AudioInputFailure::deviceUnavailable));
    }
    co_await probe->stop();
    if (weak) {
        weak->setSwitchingLessonSource(false);
        if (error)
            weak->setSwitchFailure(AudioInputController::audioFailureOf(error));
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace tarvex
