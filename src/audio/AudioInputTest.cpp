#include "audio/AudioInputTest.h"

#include "audio/AudioInputController.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <utility>

namespace tarvex {

AudioInputTest::AudioInputTest(AudioInputController &controller, std::function<bool()> lessonActive,
                               double duration)
    : m_controller(controller), m_lessonActive(std::move(lessonActive)), m_duration(duration)
{ }

AudioInputTest::~AudioInputTest()
{
    // The time limit would find the controller gone at its wake-up; ending its sleep now keeps it
    // from holding the clock.
    m_timeout.cancel();
}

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
    const QUuid run = controller.beginRun();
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

    const Weak weak(&controller);
    m_timeout =
        spawn(mainExecutor(),
              [weak, run, &clock = controller.m_clock, duration = m_duration]() -> Task<void> {
                  try {
                      co_await clock.sleep(duration);
                  } catch (const CancellationError &) {
                      // The test stopped before its time was up.
                      co_return;
                  }
                  if (AudioInputController::isCurrent(weak, run))
                      weak->stopTestRun(std::nullopt);
              });
    m_startup = spawn(mainExecutor(), [weak, backend, request, run] {
        return runStart(weak, backend, request, run);
    });
}

JobHandle<> AudioInputTest::cancelJobs()
{
    for (JobHandle<> *job : {&m_timeout, &m_consumer})
        std::exchange(*job, {}).cancel();
    const JobHandle<> startup = std::exchange(m_startup, {});
    startup.cancel();
    return startup;
}

Task<void> AudioInputTest::runStart(Weak weak, std::shared_ptr<AudioCapturing> backend,
                                    AudioCaptureRequest request, QUuid run)
{
    if (!weak)
        co_return;
    std::exception_ptr error;
    try {
        co_await backend->requestPermission(request.input);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        const bool cancelled = co_await isCancelled();
        if (!AudioInputController::isCurrent(weak, run) || cancelled ||
            weak->m_test.m_lessonActive()) {
            if (AudioInputController::isCurrent(weak, run))
                weak->stopTestRun(std::nullopt);
            co_await backend->stop();
            co_return;
        }
        weak->setTestAwaitingPermission(false);
        std::optional<Stream> stream;
        try {
            stream = co_await backend->start(request);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            const bool cancelledAfterStart = co_await isCancelled();
            if (!AudioInputController::isCurrent(weak, run) || cancelledAfterStart ||
                weak->m_test.m_lessonActive()) {
                if (AudioInputController::isCurrent(weak, run))
                    weak->stopTestRun(std::nullopt);
                stream->cancel();
                co_await backend->stop();
                co_return;
            }
            AudioInputController &controller = *weak;
            controller.setPhase(AudioTestPhase::running);
            controller.m_meter.sourceStarted();
            controller.startMonitoring(backend, request.input, run);
            const Stream frames = *stream;
            controller.m_test.m_consumer = spawn(
                mainExecutor(), [weak, frames, run] { return consumeFrames(weak, frames, run); });
            co_return;
        }
    }
    if (AudioInputController::isCurrent(weak, run))
        weak->stopTestRun(AudioInputController::reasonFor(error));
    else
        co_await backend->stop();
}

// Meters the test's frames and drops them.
Task<void> AudioInputTest::consumeFrames(Weak weak, Stream stream, QUuid run)
{
    for (;;) {
        std::optional<AudioPCMFrame> frame;
        std::exception_ptr error;
        try {
            frame = co_await stream.next();
        } catch (...) {
            error = std::current_exception();
        }
        const bool cancelled = co_await isCancelled();
        if (!AudioInputController::isCurrent(weak, run) || cancelled)
            co_return;
        if (error) {
            weak->stopTestRun(AudioInputController::reasonFor(error));
            co_return;
        }
        if (!frame) {
            weak->stopTestRun(std::nullopt);
            co_return;
        }
        weak->m_meter.receive(*frame);
    }
}

} // namespace tarvex
