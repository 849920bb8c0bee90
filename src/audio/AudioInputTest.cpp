#include "audio/AudioInputTest.h"

#include "audio/AudioInputController.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"

#include <utility>

namespace tarvex {

AudioInputTest::AudioInputTest(AudioInputController &controller, std::function<bool()> lessonActive,
                               double duration)
    : m_controller(controller), m_lessonActive(std::move(lessonActive)), m_duration(duration)
{ }

void AudioInputTest::start(LessonInput input, const MicrophoneSelection &selection)
{
    AudioInputController &controller = m_controller;
    if (controller.m_phase != AudioTestPhase::idle || controller.m_owner ||
        controller.m_switchingLessonSource || m_lessonActive())
        return;
    std::optional<AudioInputDevice> device;
    if (input == LessonInput::microphone) {
        device = controller.resolvedDevice(selection);
        if (!device) {
            controller.setFailure(AudioInputFailure::deviceUnavailable);
            return;
        }
    }
    const AsyncScope::Stamp run = controller.beginRun();
    m_selection = selection;
    controller.setOwner(AudioInputController::Owner::test);
    const AudioCaptureRequest request{input, device};
    controller.setActiveRequest(request);
    controller.setFailure(std::nullopt);
    controller.m_meter.reset();
    controller.setPhase(AudioTestPhase::starting);
    controller.setTestAwaitingPermission(true);
    const std::shared_ptr<AudioCapturing> backend = controller.m_makeCapture();
    controller.m_capture = backend;

    m_timeout = controller.m_jobs.spawn(
        [&controller, run, &clock = controller.m_clock, duration = m_duration]() -> Task<void> {
            try {
                co_await clock.sleep(duration);
            } catch (const CancellationError &) {
                // The test stopped before its time was up.
                co_return;
            }
            if (run.isCurrent())
                controller.stopTestRun(std::nullopt);
        });
    m_startup = controller.m_jobs.spawn(
        [this, backend, request, run] { return runStart(backend, request, run); });
}

JobHandle<> AudioInputTest::cancelJobs()
{
    for (JobHandle<> *job : {&m_timeout, &m_consumer})
        std::exchange(*job, {}).cancel();
    const JobHandle<> startup = std::exchange(m_startup, {});
    startup.cancel();
    return startup;
}

// The controller is touched only while the run's stamp is current.
Task<void> AudioInputTest::runStart(std::shared_ptr<AudioCapturing> backend,
                                    AudioCaptureRequest request, AsyncScope::Stamp run)
{
    AudioInputController &controller = m_controller;
    const Outcome<void> permitted = co_await attempt(backend->requestPermission(request.input));
    std::exception_ptr error = permitted.error();
    if (!error) {
        const bool cancelled = co_await isCancelled();
        if (!run.isCurrent() || cancelled || m_lessonActive()) {
            if (run.isCurrent())
                controller.stopTestRun(std::nullopt);
            co_await backend->stop();
            co_return;
        }
        controller.setTestAwaitingPermission(false);
        Task<Stream> starting = backend->start(request);
        Outcome<Stream> started = co_await attempt(std::move(starting));
        error = started.error();
        if (!error) {
            const bool cancelledAfterStart = co_await isCancelled();
            if (!run.isCurrent() || cancelledAfterStart || m_lessonActive()) {
                if (run.isCurrent())
                    controller.stopTestRun(std::nullopt);
                started.value().cancel();
                co_await backend->stop();
                co_return;
            }
            controller.setPhase(AudioTestPhase::running);
            controller.m_meter.sourceStarted();
            controller.startMonitoring(backend, request.input, run);
            const Stream frames = started.value();
            m_consumer =
                controller.m_jobs.spawn([this, frames, run] { return consumeFrames(frames, run); });
            co_return;
        }
    }
    if (run.isCurrent())
        controller.stopTestRun(AudioInputController::reasonFor(error));
    else
        co_await backend->stop();
}

// Meters the test's frames and drops them.
Task<void> AudioInputTest::consumeFrames(Stream stream, AsyncScope::Stamp run)
{
    AudioInputController &controller = m_controller;
    for (;;) {
        std::optional<AudioPCMFrame> frame;
        std::exception_ptr error;
        try {
            frame = co_await stream.next();
        } catch (...) {
            error = std::current_exception();
        }
        const bool cancelled = co_await isCancelled();
        if (!run.isCurrent() || cancelled)
            co_return;
        if (error) {
            controller.stopTestRun(AudioInputController::reasonFor(error));
            co_return;
        }
        if (!frame) {
            controller.stopTestRun(std::nullopt);
            co_return;
        }
        controller.m_meter.receive(*frame);
    }
}

} // namespace tarvex
