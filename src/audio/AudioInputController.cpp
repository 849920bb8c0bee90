#include "audio/AudioInputController.h"

#include "audio/AudioStatusMessage.h"
#include "audio/CaptureWatchdog.h"
#include "audio/LessonFrameStream.h"
#include "audio/OwnedLessonPCM.h"
#include "support/AssignAndNotify.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <QPointer>

#include <utility>

namespace tarvex {

namespace {

template <class T>
Task<T> resultOf(JobHandle<T> job)
{
    co_return co_await job.value();
}

} // namespace

AudioInputController::AudioInputController(AudioDeviceCatalog &catalog, CaptureFactory makeCapture,
                                           std::function<bool()> lessonActive, double testDuration,
                                           Clock &clock, QObject *parent)
    : QObject(parent), m_catalog(catalog), m_makeCapture(std::move(makeCapture)), m_clock(clock),
      m_meter(clock), m_watchdog(m_meter, clock),
      m_test(std::move(lessonActive), testDuration, clock),
      m_sourceSwitch(
          m_makeCapture,
          [this](const AudioCaptureRequest &request) { return m_deviceList.passes(request); },
          m_meter, m_watchdog),
      m_run(mainExecutor()), m_jobs(mainExecutor())
{
    // The meter's figures are the controller's own properties; heard sound also changes the
    // status line.
    connect(&m_meter, &AudioLevelMeter::rmsChanged, this, &AudioInputController::rmsChanged);
    connect(&m_meter, &AudioLevelMeter::peakChanged, this, &AudioInputController::peakChanged);
    connect(&m_meter, &AudioLevelMeter::frameCountChanged, this,
            &AudioInputController::frameCountChanged);
    connect(&m_meter, &AudioLevelMeter::sampleCountChanged, this,
            &AudioInputController::sampleCountChanged);
    connect(&m_meter, &AudioLevelMeter::droppedBuffersChanged, this,
            &AudioInputController::droppedBuffersChanged);
    connect(&m_meter, &AudioLevelMeter::hasFramesChanged, this,
            &AudioInputController::hasFramesChanged);
    connect(&m_meter, &AudioLevelMeter::heardSoundChanged, this,
            &AudioInputController::heardSoundChanged);
    connect(&m_meter, &AudioLevelMeter::heardSoundChanged, this,
            &AudioInputController::statusMessageChanged);

    // The input test reports what became of it; only a step of the current run signals.
    connect(&m_test, &AudioInputTest::permitted, this,
            [this] { setTestAwaitingPermission(false); });
    connect(&m_test, &AudioInputTest::started, this,
            [this](std::shared_ptr<AudioCapturing> backend, LessonInput input) {
                setPhase(AudioTestPhase::running);
                m_meter.sourceStarted();
                m_watchdog.watch(std::move(backend), input);
            });
    connect(&m_test, &AudioInputTest::frameReceived, &m_meter, &AudioLevelMeter::receive);
    connect(&m_test, &AudioInputTest::ended, this, &AudioInputController::stopTestRun);

    connect(&m_watchdog, &CaptureWatchdog::accessLost, this, &AudioInputController::interrupt);

    // The source switch's flags and failure are the controller's own properties; it reports
    // which back end holds the input and which source the lesson records.
    connect(&m_sourceSwitch, &LessonSourceSwitch::switchingChanged, this,
            &AudioInputController::switchingLessonSourceChanged);
    connect(&m_sourceSwitch, &LessonSourceSwitch::failureChanged, this,
            &AudioInputController::switchFailureChanged);
    connect(&m_sourceSwitch, &LessonSourceSwitch::awaitingPermissionChanged, this,
            &AudioInputController::lessonAwaitingPermissionChanged);
    connect(&m_sourceSwitch, &LessonSourceSwitch::captureChanged, this,
            [this](std::shared_ptr<AudioCapturing> backend) { m_capture = std::move(backend); });
    connect(&m_sourceSwitch, &LessonSourceSwitch::switched, this,
            [this](AudioCaptureRequest request) { setActiveRequest(request); });
    connect(&m_sourceSwitch, &LessonSourceSwitch::lost, this, &AudioInputController::interrupt);
    connect(&m_sourceSwitch, &LessonSourceSwitch::abandoned, this,
            [this] { beginStop(std::nullopt); });

    const QPointer<AudioInputController> weak(this);
    m_catalog.setOnChange([weak] {
        if (weak)
            weak->updateDevices();
    });
    updateDevices();
}

// Every job ends with the scope that holds it; ending their sleeps keeps them from holding the
// clock.
AudioInputController::~AudioInputController() = default;

AsyncScope::Stamp AudioInputController::beginRun()
{
    m_run.advance();
    return m_run.stamp();
}

void AudioInputController::setPhase(AudioTestPhase value)
{
    if (assignAndNotify(this, m_phase, value, &AudioInputController::phaseChanged))
        emit statusMessageChanged();
}

void AudioInputController::setFailure(std::optional<AudioInputFailure> value)
{
    if (assignAndNotify(this, m_failure, value, &AudioInputController::failureChanged))
        emit statusMessageChanged();
}

QString AudioInputController::statusMessage() const
{
    return AudioStatusMessage::text(m_failure, m_owner == Owner::lesson, m_phase,
                                    m_meter.heardSound());
}

std::optional<AudioInputDevice>
AudioInputController::resolvedDevice(const MicrophoneSelection &selection) const
{
    return m_deviceList.resolved(selection);
}

void AudioInputController::refreshDevices()
{
    m_catalog.refresh();
    updateDevices();
}

void AudioInputController::updateDevices()
{
    assignAndNotify(this, m_deviceList.devices, m_catalog.devices(),
                    &AudioInputController::devicesChanged);
    assignAndNotify(this, m_deviceList.defaultUID, m_catalog.defaultUID(),
                    &AudioInputController::defaultUIDChanged);
    assignAndNotify(this, m_deviceList.enumerationFailed, m_catalog.enumerationFailed(),
                    &AudioInputController::enumerationFailedChanged);

    // A test follows its choice (the system default included); a lesson keeps its device.
    const std::optional<MicrophoneSelection> followed =
        m_owner == Owner::test ? std::optional(m_test.selection()) : std::nullopt;
    if (m_activeRequest && !m_deviceList.keeps(*m_activeRequest, followed))
        interrupt(AudioInputFailure::deviceChanged);
}

void AudioInputController::recheckPermission(LessonInput input)
{
    refreshDevices();
    if (m_phase == AudioTestPhase::idle) {
        const std::shared_ptr<AudioCapturing> probe = m_makeCapture();
        setFailure(probe->permissionFailure(input));
        return;
    }
    if (m_capture) {
        if (const auto lost = m_capture->permissionFailure(input))
            interrupt(*lost);
    }
}

void AudioInputController::interrupt(AudioInputFailure reason)
{
    if (m_phase == AudioTestPhase::idle || m_phase == AudioTestPhase::stopping)
        return;
    const auto owner = m_owner;
    beginStop(reason);
    if (owner == Owner::lesson)
        emit lessonInterrupted(reason);
}

void AudioInputController::beginStop(std::optional<AudioInputFailure> reason)
{
    if (reason)
        setFailure(reason);
    if (m_phase == AudioTestPhase::idle || m_phase == AudioTestPhase::stopping)
        return;
    // A normal stop lets the lesson's reader have the capture's last frames (the end of the
    // last words, converted as the back end stops); an interruption ends the frames at once.
    if (const auto relay = std::exchange(m_lessonPCM, nullptr)) {
        if (reason)
            relay->finish(reason);
        else
            relay->finishAfterSource();
    }
    setLessonPrepared(false);
    beginRun();
    setPhase(AudioTestPhase::stopping);
    m_meter.clearLevels();
    m_watchdog.stop();
    const JobHandle<> startup = m_test.cancelJobs();
    const JobHandle<> switching = m_sourceSwitch.cancelJob();
    const LessonOperation operation = std::exchange(m_lessonOperation, {});
    operation.cancel();
    const std::shared_ptr<AudioCapturing> backend = std::exchange(m_capture, nullptr);
    setActiveRequest(std::nullopt);

    // The back end stops at once; the stop as a whole also waits for the owner's own tasks, and
    // then stops the back end again in case one of them started it meanwhile. The immediate stop
    // holds only the back end and is nobody's to cancel: a back end is stopped even when the
    // controller is gone before its stop ran.
    const JobHandle<> immediate = spawn(mainExecutor(), [backend]() -> Task<void> {
        if (backend)
            co_await backend->stop();
    });
    m_immediateStop = immediate;
    m_stopping =
        m_jobs.spawn([this, immediate, startup, switching, operation, backend]() -> Task<void> {
            co_await ended(immediate);
            co_await ended(startup);
            co_await ended(switching);
            co_await ended(operation);
            if (backend)
                co_await backend->stop();
            completeStop();
        });
}

void AudioInputController::completeStop()
{
    setPhase(AudioTestPhase::idle);
    setOwner(std::nullopt);
    m_stopping = {};
    m_sourceSwitch.inputReleased();
    setLessonAwaitingPermission(false);
    setTestAwaitingPermission(false);
    m_immediateStop = {};
}

// A stop begun while the owner may wait for a permission prompt cannot complete before the
// prompt is answered, so the caller then waits only for the back end to stop. A stop already in
// progress is waited for, not begun again.
Task<void> AudioInputController::stopAndWaitFor(bool awaitingPermission)
{
    beginStop(std::nullopt);
    const JobHandle<> awaited = awaitingPermission ? m_immediateStop : m_stopping;
    co_await ended(awaited);
}

void AudioInputController::stopTest()
{
    stopTestRun(std::nullopt);
}

void AudioInputController::stopTestRun(std::optional<AudioInputFailure> reason)
{
    if (m_owner == Owner::test)
        beginStop(reason);
}

Task<void> AudioInputController::stopAndWait()
{
    if (m_owner != Owner::test)
        co_return;
    co_await stopAndWaitFor(m_testAwaitingPermission);
}

Task<void> AudioInputController::shutdown()
{
    const AsyncScope::Stamp alive = m_jobs.stamp();
    co_await stopAndWaitFor(lessonAwaitingPermission() || m_testAwaitingPermission);
    if (alive.isCurrent())
        m_catalog.close();
}

Task<void> AudioInputController::stopLesson()
{
    if (m_owner != Owner::lesson)
        co_return;
    co_await stopAndWaitFor(lessonAwaitingPermission());
}

// ---- Lesson audio ----

Task<void> AudioInputController::prepareLesson(AudioCaptureRequest request)
{
    if (m_owner == Owner::lesson && m_phase == AudioTestPhase::starting && m_lessonPrepared &&
        m_activeRequest == request)
        co_return;
    if (m_phase != AudioTestPhase::idle || m_owner || m_sourceSwitch.switching())
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    if (!m_deviceList.passes(request))
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);

    const AsyncScope::Stamp run = beginRun();
    const AsyncScope::Stamp alive = m_jobs.stamp();
    setOwner(Owner::lesson);
    setLessonPrepared(false);
    setLessonAwaitingPermission(true);
    setActiveRequest(request);
    setFailure(std::nullopt);
    setPhase(AudioTestPhase::starting);
    m_meter.reset();
    const std::shared_ptr<AudioCapturing> backend = m_makeCapture();
    m_capture = backend;

    const LessonOperation operation =
        m_jobs.spawn([backend, input = request.input]() -> Task<std::optional<Stream>> {
            co_await backend->requestPermission(input);
            // Preparing never starts the capture.
            co_return std::nullopt;
        });
    m_lessonOperation = operation;

    Task<std::optional<Stream>> waiting = awaitLessonOperation(operation, run);
    // A caller that gives up still waits for the stop its cancellation began.
    Outcome<std::optional<Stream>> permitted = co_await attemptEvenIfCancelled(std::move(waiting));
    // The operation's failure and a preparation that a stop or a new claim overtook alike.
    const Outcome<void> prepared = attemptNow([&] {
        permitted.take();
        if (!run.isCurrent() || m_owner != Owner::lesson)
            throw CancellationError();
        m_lessonOperation = {};
        setLessonPrepared(true);
        setLessonAwaitingPermission(false);
    });
    if (prepared.failed()) {
        Task<void> failing = failLessonOperation(this, prepared.error(), run, alive);
        co_await std::move(failing);
    }
}

Task<AsyncStream<AudioPCMFrame>> AudioInputController::startLesson(AudioCaptureRequest request)
{
    if (m_owner != Owner::lesson || m_phase != AudioTestPhase::starting || !m_lessonPrepared ||
        m_activeRequest != request)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    const AsyncScope::Stamp run = m_run.stamp();
    const AsyncScope::Stamp alive = m_jobs.stamp();
    // A second start for the same preparation is refused.
    setLessonPrepared(false);
    if (!m_capture)
        throw AudioInputFailure(AudioInputFailure::startFailed);

    const std::shared_ptr<AudioCapturing> backend = m_capture;
    const LessonOperation operation =
        m_jobs.spawn([backend, request]() -> Task<std::optional<Stream>> {
            co_return co_await backend->start(request);
        });
    m_lessonOperation = operation;

    Task<std::optional<Stream>> waiting = awaitLessonOperation(operation, run);
    // A caller that gives up still waits for the stop its cancellation began.
    Outcome<std::optional<Stream>> started = co_await attemptEvenIfCancelled(std::move(waiting));
    Outcome<Stream> frames = attemptNow([&] {
        const std::optional<Stream> stream = started.take();
        if (!run.isCurrent() || m_owner != Owner::lesson || !stream)
            throw CancellationError();
        m_lessonOperation = {};
        m_lessonPCM = std::make_shared<OwnedLessonPCM>(*stream);
        setPhase(AudioTestPhase::running);
        m_meter.sourceStarted();
        m_watchdog.watch(backend, request.input);
        return LessonFrameStream(
                   m_lessonPCM, run,
                   [this, run](std::optional<AudioPCMFrame> frame) {
                       return acceptLessonFrame(std::move(frame), run);
                   },
                   [this, run](std::exception_ptr error) { lessonStreamFailed(error, run); })
            .open();
    });
    if (frames.hasValue())
        co_return frames.take();
    Task<void> failing = failLessonOperation(this, frames.error(), run, alive);
    co_await std::move(failing);
    throw CancellationError();
}

// Waits for a lesson operation; a cancelled caller cancels it and stops the input it claimed.
Task<std::optional<AudioInputController::Stream>>
AudioInputController::awaitLessonOperation(LessonOperation operation, AsyncScope::Stamp run)
{
    std::function<void()> onCancel = [this, operation, run] {
        operation.cancel();
        mainExecutor().post([this, run] {
            if (run.isCurrent())
                beginStop(std::nullopt);
        });
    };
    Task<std::optional<Stream>> result = resultOf(operation);
    auto stream = co_await withCancellationHandler(std::move(result), std::move(onCancel));
    co_await checkCancellation();
    co_return stream;
}

// Stops the input for a failed lesson operation of the current run (with the failure as the
// reason when it is an audio failure), waits for a stop in progress, and rethrows the error.
Task<void> AudioInputController::failLessonOperation(AudioInputController *controller,
                                                     std::exception_ptr error,
                                                     AsyncScope::Stamp run, AsyncScope::Stamp alive)
{
    if (run.isCurrent())
        controller->beginStop(errorAs<AudioInputFailure>(error));
    if (alive.isCurrent() && controller->m_stopping.isValid()) {
        const JobHandle<> stopping = controller->m_stopping;
        co_await ended(stopping);
    }
    std::rethrow_exception(error);
}

std::optional<AudioPCMFrame>
AudioInputController::acceptLessonFrame(std::optional<AudioPCMFrame> frame,
                                        const AsyncScope::Stamp &run)
{
    if (!run.isCurrent() || m_owner != Owner::lesson || m_phase != AudioTestPhase::running)
        return std::nullopt;
    if (!frame) {
        // The source ended by itself while the lesson capture still runs.
        interrupt(AudioInputFailure::startFailed);
        throw AudioInputFailure(AudioInputFailure::startFailed);
    }
    m_meter.receive(*frame);
    return frame;
}

void AudioInputController::lessonStreamFailed(std::exception_ptr error,
                                              const AsyncScope::Stamp &run)
{
    if (!run.isCurrent() || m_owner != Owner::lesson)
        return;
    // A reader that gave up is no interruption of the lesson.
    if (isCancellation(error))
        beginStop(std::nullopt);
    else
        interrupt(AudioInputFailure::of(error));
}

// ---- Source switching and the input test ----

Task<void> AudioInputController::switchLessonSource(AudioCaptureRequest request)
{
    if (m_owner != Owner::lesson || m_phase != AudioTestPhase::running || !m_activeRequest ||
        !m_capture || !m_lessonPCM)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    Task<void> switching = m_sourceSwitch.switchTo(
        std::move(request), {m_lessonPCM, m_capture, *m_activeRequest, m_run.stamp()});
    co_await std::move(switching);
}

Task<void> AudioInputController::validateLessonSource(AudioCaptureRequest request)
{
    if (m_phase != AudioTestPhase::idle || m_owner)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    Task<void> validating = m_sourceSwitch.validate(std::move(request));
    co_await std::move(validating);
}

void AudioInputController::start(LessonInput input, const MicrophoneSelection &selection)
{
    if (m_phase != AudioTestPhase::idle || m_owner || m_sourceSwitch.switching() ||
        m_test.lessonActive())
        return;
    std::optional<AudioInputDevice> device;
    if (input == LessonInput::microphone) {
        device = resolvedDevice(selection);
        if (!device) {
            setFailure(AudioInputFailure::deviceUnavailable);
            return;
        }
    }
    beginRun();
    setOwner(Owner::test);
    const AudioCaptureRequest request{input, device};
    setActiveRequest(request);
    setFailure(std::nullopt);
    m_meter.reset();
    setPhase(AudioTestPhase::starting);
    setTestAwaitingPermission(true);
    m_capture = m_makeCapture();
    m_test.run(m_capture, request, selection);
}

JobHandle<> AudioInputController::interruptCapture(AudioInputFailure reason)
{
    interrupt(reason);
    return m_immediateStop;
}

} // namespace tarvex
