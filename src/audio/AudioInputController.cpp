#include "audio/AudioInputController.h"

#include "audio/LessonFrameStream.h"
#include "audio/OwnedLessonPCM.h"
#include "support/AssignAndNotify.h"
#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/Every.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace tarvex {

namespace {

// The monitor's tick.
constexpr double monitorInterval = 0.25;

template <class T>
Task<T> resultOf(JobHandle<T> job)
{
    co_return co_await job.value();
}

// Waits for a job of a former owner; how it ended no longer matters to anyone.
template <class T>
Task<void> ended(JobHandle<T> job)
{
    if (!job.isValid())
        co_return;
    Task<Outcome<T>> ending = attempt(job.value());
    // Deliberately dropped: the stop only needs the job to be over.
    co_await std::move(ending);
}

} // namespace

AudioInputController::AudioInputController(AudioDeviceCatalog &catalog, CaptureFactory makeCapture,
                                           std::function<bool()> lessonActive, double testDuration,
                                           Clock &clock, QObject *parent)
    : QObject(parent), m_catalog(catalog), m_makeCapture(std::move(makeCapture)), m_clock(clock),
      m_meter(clock), m_test(*this, std::move(lessonActive), testDuration), m_sourceSwitch(*this),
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

    const QPointer<AudioInputController> weak(this);
    m_catalog.setOnChange([weak] {
        if (weak)
            weak->updateDevices();
    });
    updateDevices();
}

// The monitor, the input test's timer and every other job end with the scope; ending their
// sleeps keeps them from holding the clock.
AudioInputController::~AudioInputController() = default;

AsyncScope::Stamp AudioInputController::beginRun()
{
    m_run.advance();
    return m_run.stamp();
}

std::optional<AudioInputFailure>
AudioInputController::audioFailureOf(const std::exception_ptr &error)
{
    return errorAs<AudioInputFailure>(error);
}

bool AudioInputController::isCancellation(const std::exception_ptr &error)
{
    return errorAs<CancellationError>(error).has_value();
}

AudioInputFailure AudioInputController::reasonFor(const std::exception_ptr &error)
{
    return audioFailureOf(error).value_or(AudioInputFailure::startFailed);
}

// The status line reads the phase, the owner, the failure and the meter's heard sound.
void AudioInputController::setPhase(AudioTestPhase value)
{
    if (assignAndNotify(this, m_phase, value, &AudioInputController::phaseChanged))
        emit statusMessageChanged();
}

void AudioInputController::setOwner(std::optional<Owner> value)
{
    assignAndNotify(this, m_owner, value, &AudioInputController::statusMessageChanged);
}

void AudioInputController::setFailure(std::optional<AudioInputFailure> value)
{
    if (assignAndNotify(this, m_failure, value, &AudioInputController::failureChanged))
        emit statusMessageChanged();
}

void AudioInputController::setSwitchingLessonSource(bool value)
{
    assignAndNotify(this, m_switchingLessonSource, value,
                    &AudioInputController::switchingLessonSourceChanged);
}

void AudioInputController::setSwitchFailure(std::optional<AudioInputFailure> value)
{
    assignAndNotify(this, m_switchFailure, value, &AudioInputController::switchFailureChanged);
}

void AudioInputController::setActiveRequest(std::optional<AudioCaptureRequest> value)
{
    assignAndNotify(this, m_activeRequest, value, &AudioInputController::activeRequestChanged);
}

void AudioInputController::setLessonPrepared(bool value)
{
    assignAndNotify(this, m_lessonPrepared, value, &AudioInputController::lessonPreparedChanged);
}

void AudioInputController::setLessonAwaitingPermission(bool value)
{
    assignAndNotify(this, m_lessonAwaitingPermission, value,
                    &AudioInputController::lessonAwaitingPermissionChanged);
}

void AudioInputController::setTestAwaitingPermission(bool value)
{
    assignAndNotify(this, m_testAwaitingPermission, value,
                    &AudioInputController::testAwaitingPermissionChanged);
}

QString AudioInputController::statusMessage() const
{
    if (m_failure)
        return m_failure->message();
    if (m_owner == Owner::lesson) {
        switch (m_phase) {
        case AudioTestPhase::starting:
            return QStringLiteral("正在准备课堂音频…");
        case AudioTestPhase::running:
            return QStringLiteral("正在采集所选课堂音频。");
        case AudioTestPhase::stopping:
            return QStringLiteral("正在停止课堂音频…");
        case AudioTestPhase::idle:
            break;
        }
    }
    switch (m_phase) {
    case AudioTestPhase::idle:
        return QStringLiteral("点击测试以检查所选输入。");
    case AudioTestPhase::starting:
        return QStringLiteral("正在请求权限并准备输入…");
    case AudioTestPhase::running:
        return m_meter.heardSound() ? QStringLiteral("已检测到声音。输入测试仅在本机处理音频。")
                                    : QStringLiteral("暂未检测到声音。请讲话或播放声音。");
    case AudioTestPhase::stopping:
        return QStringLiteral("正在停止测试…");
    }
    return {};
}

void AudioInputController::setOnLessonInterrupted(std::function<void(AudioInputFailure)> callback)
{
    m_onLessonInterrupted = std::move(callback);
}

std::optional<AudioInputDevice>
AudioInputController::resolvedDevice(const MicrophoneSelection &selection) const
{
    const std::optional<QString> wanted =
        selection.isSystemDefault() ? m_defaultUID : selection.uid();
    if (!wanted)
        return std::nullopt;
    const auto found =
        std::find_if(m_devices.begin(), m_devices.end(),
                     [&](const AudioInputDevice &device) { return device.uid == *wanted; });
    if (found == m_devices.end())
        return std::nullopt;
    return *found;
}

bool AudioInputController::passesDeviceTest(const AudioCaptureRequest &request) const
{
    if (request.input == LessonInput::systemAudio)
        return true;
    return request.device && resolvedDevice(MicrophoneSelection::device(request.device->uid));
}

void AudioInputController::refreshDevices()
{
    m_catalog.refresh();
    updateDevices();
}

void AudioInputController::updateDevices()
{
    assignAndNotify(this, m_devices, m_catalog.devices(), &AudioInputController::devicesChanged);
    assignAndNotify(this, m_defaultUID, m_catalog.defaultUID(),
                    &AudioInputController::defaultUIDChanged);
    assignAndNotify(this, m_enumerationFailed, m_catalog.enumerationFailed(),
                    &AudioInputController::enumerationFailedChanged);

    if (!m_activeRequest || m_activeRequest->input == LessonInput::systemAudio)
        return;
    if (!passesDeviceTest(*m_activeRequest)) {
        interrupt(AudioInputFailure::deviceChanged);
        return;
    }
    // A test follows its choice (the system default included); a lesson keeps its device.
    if (m_owner == Owner::test) {
        const auto followed = resolvedDevice(m_test.selection());
        if (!followed || followed->uid != m_activeRequest->device->uid)
            interrupt(AudioInputFailure::deviceChanged);
    }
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
    if (owner == Owner::lesson && m_onLessonInterrupted)
        m_onLessonInterrupted(reason);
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
    std::exchange(m_monitor, {}).cancel();
    const JobHandle<> startup = m_test.cancelJobs();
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
    m_stopping = m_jobs.spawn(
        [this, alive = m_jobs.stamp(), immediate, startup, operation, backend]() -> Task<void> {
            co_await ended(immediate);
            co_await ended(startup);
            co_await ended(operation);
            if (backend)
                co_await backend->stop();
            const bool wanted = co_await alive.stillWanted();
            if (wanted)
                completeStop();
        });
}

void AudioInputController::completeStop()
{
    setPhase(AudioTestPhase::idle);
    setOwner(std::nullopt);
    m_stopping = {};
    setSwitchingLessonSource(false);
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
    co_await stopAndWaitFor(m_lessonAwaitingPermission || m_testAwaitingPermission);
    if (alive.isCurrent())
        m_catalog.close();
}

Task<void> AudioInputController::stopLesson()
{
    if (m_owner != Owner::lesson)
        co_return;
    co_await stopAndWaitFor(m_lessonAwaitingPermission);
}

// ---- Lesson audio ----

Task<void> AudioInputController::prepareLesson(AudioCaptureRequest request)
{
    if (m_owner == Owner::lesson && m_phase == AudioTestPhase::starting && m_lessonPrepared &&
        m_activeRequest == request)
        co_return;
    if (m_phase != AudioTestPhase::idle || m_owner || m_switchingLessonSource)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    if (!passesDeviceTest(request))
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
        m_jobs.spawn([backend, input = request.input, run]() -> Task<std::optional<Stream>> {
            co_await backend->requestPermission(input);
            const bool cancelled = co_await isCancelled();
            if (!run.isCurrent() || cancelled) {
                co_await backend->stop();
                throw CancellationError();
            }
            // Preparing never starts the capture.
            co_return std::nullopt;
        });
    m_lessonOperation = operation;

    Task<std::optional<Stream>> waiting = awaitLessonOperation(operation, run);
    Outcome<std::optional<Stream>> permitted = co_await attempt(std::move(waiting));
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
        m_jobs.spawn([backend, request, run]() -> Task<std::optional<Stream>> {
            Stream stream = co_await backend->start(request);
            const bool cancelled = co_await isCancelled();
            if (!run.isCurrent() || cancelled) {
                stream.cancel();
                co_await backend->stop();
                throw CancellationError();
            }
            co_return stream;
        });
    m_lessonOperation = operation;

    Task<std::optional<Stream>> waiting = awaitLessonOperation(operation, run);
    Outcome<std::optional<Stream>> started = co_await attempt(std::move(waiting));
    Outcome<Stream> frames = attemptNow([&] {
        const std::optional<Stream> stream = started.take();
        if (!run.isCurrent() || m_owner != Owner::lesson || !stream)
            throw CancellationError();
        m_lessonOperation = {};
        m_lessonPCM = std::make_shared<OwnedLessonPCM>(*stream);
        setPhase(AudioTestPhase::running);
        m_meter.sourceStarted();
        startMonitoring(backend, request.input, run);
        return LessonFrameStream(*this, m_lessonPCM, run).open();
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
        controller->beginStop(audioFailureOf(error));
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
        interrupt(reasonFor(error));
}

// ---- Source switching and the input test ----

Task<void> AudioInputController::switchLessonSource(AudioCaptureRequest request)
{
    return m_sourceSwitch.switchTo(std::move(request));
}

Task<void> AudioInputController::validateLessonSource(AudioCaptureRequest request)
{
    return m_sourceSwitch.validate(std::move(request));
}

void AudioInputController::start(LessonInput input, const MicrophoneSelection &selection)
{
    m_test.start(input, selection);
}

// The capture watchdog: every 0.25 s it checks that access is still granted and clears the
// levels while no frame has come for more than 0.5 s. The capture itself goes on through a stall.
void AudioInputController::startMonitoring(std::shared_ptr<AudioCapturing> backend,
                                           LessonInput input, AsyncScope::Stamp run)
{
    m_monitor = m_jobs.spawn([this, backend, input, run]() -> Task<void> {
        // A cancellation means the capture stopped or moved to another back end.
        auto tick = [&] {
            if (!run.isCurrent() || m_phase != AudioTestPhase::running)
                return false;
            if (const auto lost = backend->permissionFailure(input)) {
                interrupt(*lost);
                return false;
            }
            if (m_meter.isStalled())
                m_meter.clearLevels();
            return true;
        };
        co_await every(m_clock, monitorInterval, tick);
    });
}

} // namespace tarvex
