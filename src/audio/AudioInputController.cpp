#include "audio/AudioInputController.h"

#include "audio/LessonFrameStream.h"
#include "audio/OwnedLessonPCM.h"
#include "support/AssignAndNotify.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/Every.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvex {

namespace {

// A frame whose peak is above this counts as sound.
constexpr float soundPeak = 0.005f;
// Levels are published at most this often, driven by arriving frames.
constexpr double meterInterval = 0.1;
// Sound is "heard" while the latest loud frame is younger than this at a publication.
constexpr double heardWindow = 2.0;
// The monitor's tick, and how long without frames counts as a stall.
constexpr double monitorInterval = 0.25;
constexpr double stallLimit = 0.5;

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
    try {
        co_await job.value();
    } catch (...) {
        // Deliberately dropped: the stop only needs the job to be over.
    }
}

std::optional<AudioInputFailure> audioFailureOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioInputFailure &failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The audio failure an error stands for, startFailed for any other error.
AudioInputFailure reasonFor(const std::exception_ptr &error)
{
    return audioFailureOf(error).value_or(AudioInputFailure::startFailed);
}

} // namespace

AudioInputController::AudioInputController(AudioDeviceCatalog &catalog, CaptureFactory makeCapture,
                                           std::function<bool()> lessonActive, double testDuration,
                                           Clock &clock, QObject *parent)
    : QObject(parent), m_catalog(catalog), m_makeCapture(std::move(makeCapture)),
      m_lessonActive(std::move(lessonActive)), m_testDuration(testDuration), m_clock(clock),
      m_generation(QUuid::createUuid()), m_lastMeterUpdate(clock.now()), m_lastFrame(clock.now())
{
    const Weak weak(this);
    m_catalog.setOnChange([weak] {
        if (weak)
            weak->updateDevices();
    });
    updateDevices();
}

AudioInputController::~AudioInputController()
{
    // The timers would find the controller gone at their next wake-up; ending their sleeps now
    // keeps them from holding the clock.
    m_timeout.cancel();
    m_monitor.cancel();
}

void AudioInputController::setPhase(AudioTestPhase value)
{
    if (m_phase == value)
        return;
    m_phase = value;
    emit phaseChanged();
    emit statusMessageChanged();
}

void AudioInputController::setOwner(std::optional<Owner> value)
{
    if (m_owner == value)
        return;
    m_owner = value;
    emit statusMessageChanged();
}

void AudioInputController::setFailure(std::optional<AudioInputFailure> value)
{
    if (m_failure == value)
        return;
    m_failure = value;
    emit failureChanged();
    emit statusMessageChanged();
}

void AudioInputController::setHeardSound(bool value)
{
    if (m_heardSound == value)
        return;
    m_heardSound = value;
    emit heardSoundChanged();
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
        return m_heardSound ? QStringLiteral("已检测到声音。输入测试仅在本机处理音频。")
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
        const auto followed = resolvedDevice(m_selection);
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
    if (const auto relay = std::exchange(m_lessonPCM, nullptr))
        relay->finish(reason);
    setLessonPrepared(false);
    // From here on every pending step of the former run drops its result.
    m_generation = QUuid::createUuid();
    setPhase(AudioTestPhase::stopping);
    assignAndNotify(this, m_rms, 0.0f, &AudioInputController::rmsChanged);
    assignAndNotify(this, m_peak, 0.0f, &AudioInputController::peakChanged);
    setHeardSound(false);
    assignAndNotify(this, m_hasFrames, false, &AudioInputController::hasFramesChanged);
    for (JobHandle<> *task : {&m_timeout, &m_monitor, &m_consumer})
        std::exchange(*task, {}).cancel();
    const JobHandle<> startup = std::exchange(m_startup, {});
    startup.cancel();
    const LessonOperation operation = std::exchange(m_lessonOperation, {});
    operation.cancel();
    const std::shared_ptr<AudioCapturing> backend = std::exchange(m_capture, nullptr);
    setActiveRequest(std::nullopt);

    // The back end stops at once; the stop as a whole also waits for the owner's own tasks, and
    // then stops the back end again in case one of them started it meanwhile.
    const JobHandle<> immediate = spawn(mainExecutor(), [backend]() -> Task<void> {
        if (backend)
            co_await backend->stop();
    });
    m_immediateStop = immediate;
    const Weak weak(this);
    m_stopping =
        spawn(mainExecutor(), [weak, immediate, startup, operation, backend]() -> Task<void> {
            co_await ended(immediate);
            co_await ended(startup);
            co_await ended(operation);
            if (backend)
                co_await backend->stop();
            if (weak)
                weak->completeStop();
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
    if (m_owner == Owner::test)
        beginStop(std::nullopt);
}

Task<void> AudioInputController::stopAndWait()
{
    if (m_owner != Owner::test)
        co_return;
    co_await stopAndWaitFor(m_testAwaitingPermission);
}

Task<void> AudioInputController::shutdown()
{
    const Weak weak(this);
    co_await stopAndWaitFor(m_lessonAwaitingPermission || m_testAwaitingPermission);
    if (weak)
        weak->m_catalog.close();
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

    m_generation = QUuid::createUuid();
    const QUuid run = m_generation;
    setOwner(Owner::lesson);
    setLessonPrepared(false);
    setLessonAwaitingPermission(true);
    setActiveRequest(request);
    setFailure(std::nullopt);
    setPhase(AudioTestPhase::starting);
    resetMeters();
    const std::shared_ptr<AudioCapturing> backend = m_makeCapture();
    m_capture = backend;

    const Weak weak(this);
    const LessonOperation operation =
        spawn(mainExecutor(),
              [weak, backend, input = request.input, run]() -> Task<std::optional<Stream>> {
                  co_await backend->requestPermission(input);
                  const bool cancelled = co_await isCancelled();
                  if (!weak || weak->m_generation != run || cancelled) {
                      co_await backend->stop();
                      throw CancellationError();
                  }
                  // Preparing never starts the capture.
                  co_return std::nullopt;
              });
    m_lessonOperation = operation;

    std::exception_ptr error;
    try {
        co_await awaitLessonOperation(weak, operation, run);
        if (!weak || weak->m_generation != run || weak->m_owner != Owner::lesson)
            throw CancellationError();
        weak->m_lessonOperation = {};
        weak->setLessonPrepared(true);
        weak->setLessonAwaitingPermission(false);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_await failLessonOperation(weak, error, run);
}

Task<AsyncStream<AudioPCMFrame>> AudioInputController::startLesson(AudioCaptureRequest request)
{
    if (m_owner != Owner::lesson || m_phase != AudioTestPhase::starting || !m_lessonPrepared ||
        m_activeRequest != request)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    const QUuid run = m_generation;
    // A second start for the same preparation is refused.
    setLessonPrepared(false);
    if (!m_capture)
        throw AudioInputFailure(AudioInputFailure::startFailed);

    const std::shared_ptr<AudioCapturing> backend = m_capture;
    const Weak weak(this);
    const LessonOperation operation =
        spawn(mainExecutor(), [weak, backend, request, run]() -> Task<std::optional<Stream>> {
            Stream stream = co_await backend->start(request);
            const bool cancelled = co_await isCancelled();
            if (!weak || weak->m_generation != run || cancelled) {
                stream.cancel();
                co_await backend->stop();
                throw CancellationError();
            }
            co_return stream;
        });
    m_lessonOperation = operation;

    std::exception_ptr error;
    try {
        const std::optional<Stream> stream = co_await awaitLessonOperation(weak, operation, run);
        if (!weak || weak->m_generation != run || weak->m_owner != Owner::lesson || !stream)
            throw CancellationError();
        AudioInputController &self = *weak;
        self.m_lessonOperation = {};
        self.m_lessonPCM = std::make_shared<OwnedLessonPCM>(*stream);
        self.setPhase(AudioTestPhase::running);
        self.m_lastMeterUpdate = self.m_clock.now();
        self.m_lastFrame = self.m_lastMeterUpdate;
        self.startMonitoring(backend, request.input, run);
        co_return LessonFrameStream(weak, self.m_lessonPCM, run).open();
    } catch (...) {
        error = std::current_exception();
    }
    co_await failLessonOperation(weak, error, run);
    throw CancellationError();
}

// Waits for a lesson operation; a cancelled caller cancels it and stops the input it claimed.
Task<std::optional<AudioInputController::Stream>>
AudioInputController::awaitLessonOperation(Weak weak, LessonOperation operation, QUuid run)
{
    std::function<void()> onCancel = [operation, weak, run] {
        operation.cancel();
        mainExecutor().post([weak, run] {
            if (weak && weak->m_generation == run)
                weak->beginStop(std::nullopt);
        });
    };
    Task<std::optional<Stream>> result = resultOf(operation);
    auto stream = co_await withCancellationHandler(std::move(result), std::move(onCancel));
    co_await checkCancellation();
    co_return stream;
}

// Stops the input for a failed lesson operation of the current run (with the failure as the
// reason when it is an audio failure), waits for a stop in progress, and rethrows the error.
Task<void> AudioInputController::failLessonOperation(Weak weak, std::exception_ptr error, QUuid run)
{
    if (weak && weak->m_generation == run)
        weak->beginStop(audioFailureOf(error));
    if (weak && weak->m_stopping.isValid()) {
        const JobHandle<> stopping = weak->m_stopping;
        co_await ended(stopping);
    }
    std::rethrow_exception(error);
}

std::optional<AudioPCMFrame>
AudioInputController::acceptLessonFrame(std::optional<AudioPCMFrame> frame, QUuid run)
{
    if (m_generation != run || m_owner != Owner::lesson || m_phase != AudioTestPhase::running)
        return std::nullopt;
    if (!frame) {
        // The source ended by itself while the lesson capture still runs.
        interrupt(AudioInputFailure::startFailed);
        throw AudioInputFailure(AudioInputFailure::startFailed);
    }
    receive(*frame);
    return frame;
}

void AudioInputController::lessonStreamFailed(std::exception_ptr error, QUuid run)
{
    if (m_generation != run || m_owner != Owner::lesson)
        return;
    // A reader that gave up is no interruption of the lesson.
    if (isCancellation(error))
        beginStop(std::nullopt);
    else
        interrupt(reasonFor(error));
}

// ---- Source switching ----

Task<void> AudioInputController::switchLessonSource(AudioCaptureRequest request)
{
    if (m_owner != Owner::lesson || m_phase != AudioTestPhase::running || m_switchingLessonSource ||
        !m_activeRequest || !m_capture || !m_lessonPCM)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    if (request == *m_activeRequest)
        co_return;
    if (!passesDeviceTest(request)) {
        setSwitchFailure(AudioInputFailure::deviceUnavailable);
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);
    }
    const QUuid run = m_generation;
    const AudioCaptureRequest previous = *m_activeRequest;
    setSwitchingLessonSource(true);
    setSwitchFailure(std::nullopt);
    setLessonAwaitingPermission(true);
    const std::shared_ptr<AudioCapturing> backend = m_makeCapture();

    const Weak weak(this);
    const LessonOperation operation = spawn(
        mainExecutor(), [weak, backend, request, previous, run]() -> Task<std::optional<Stream>> {
            co_await switchSource(weak, backend, request, previous, run);
            co_return std::nullopt;
        });
    m_lessonOperation = operation;

    std::exception_ptr error;
    try {
        co_await awaitLessonOperation(weak, operation, run);
        if (!weak || weak->m_generation != run)
            throw CancellationError();
        weak->m_lessonOperation = {};
        weak->setLessonAwaitingPermission(false);
        weak->setSwitchingLessonSource(false);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    // When a stop overtook the switch, its completion clears the flags.
    if (weak && weak->m_generation == run) {
        AudioInputController &self = *weak;
        self.m_lessonOperation = {};
        self.setLessonAwaitingPermission(false);
        self.setSwitchingLessonSource(false);
        self.setSwitchFailure(isCancellation(error) ? std::nullopt
                                                    : std::optional(reasonFor(error)));
        // A switch that ended between the old source and the new one leaves the lesson deaf.
        if (self.m_lessonPCM && !self.m_lessonPCM->hasSource() && !self.m_lessonPCM->isStopped())
            self.interrupt(AudioInputFailure::startFailed);
    }
    std::rethrow_exception(error);
}

// The switch itself, run as the lesson operation. At each checkpoint the switch must still be
// current: the run token unchanged and the task not cancelled.
Task<void> AudioInputController::switchSource(Weak weak, std::shared_ptr<AudioCapturing> backend,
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
    if (!weak || weak->m_generation != run || cancelled) {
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
    if (!weak || weak->m_generation != run || cancelled) {
        co_await backend->stop();
        throw CancellationError();
    }

    weak->m_capture = backend;
    std::optional<Stream> stream;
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
    if (!weak || weak->m_generation != run || cancelled) {
        stream->cancel();
        co_await backend->stop();
        throw CancellationError();
    }

    AudioInputController &self = *weak;
    self.setActiveRequest(request);
    self.m_lessonPCM->replaceSource(*stream);
    self.clearLevels();
    self.m_lastSound.reset();
    self.m_lastFrame = self.m_clock.now();
    self.m_lastMeterUpdate = self.m_lastFrame;
    self.startMonitoring(backend, request.input, run);
}

// The new source failed to start with `failure`: the previous source is started again on a fresh
// back end so that the lesson goes on, and the failure is thrown. If that fails too, the lesson
// capture is interrupted.
Task<void> AudioInputController::restoreSource(Weak weak, std::shared_ptr<AudioCapturing> failed,
                                               AudioCaptureRequest previous, QUuid run,
                                               std::exception_ptr failure)
{
    co_await failed->stop();
    bool cancelled = co_await isCancelled();
    if (!weak || weak->m_generation != run || cancelled)
        throw CancellationError();

    const std::shared_ptr<AudioCapturing> restoring = weak->m_makeCapture();
    weak->m_capture = restoring;
    std::optional<Stream> stream;
    std::exception_ptr error;
    try {
        stream = co_await restoring->start(previous);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await restoring->stop();
        if (weak && weak->m_generation == run)
            weak->interrupt(reasonFor(error));
        std::rethrow_exception(error);
    }
    cancelled = co_await isCancelled();
    if (!weak || weak->m_generation != run || cancelled) {
        stream->cancel();
        co_await restoring->stop();
        if (weak && weak->m_generation == run)
            weak->interrupt(AudioInputFailure::startFailed);
        throw CancellationError();
    }

    AudioInputController &self = *weak;
    self.m_lessonPCM->replaceSource(*stream);
    self.m_lastFrame = self.m_clock.now();
    self.startMonitoring(restoring, previous.input, run);
    std::rethrow_exception(failure);
}

Task<void> AudioInputController::validateLessonSource(AudioCaptureRequest request)
{
    if (m_phase != AudioTestPhase::idle || m_owner || m_switchingLessonSource)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    if (!passesDeviceTest(request))
        throw AudioInputFailure(AudioInputFailure::deviceUnavailable);
    setSwitchingLessonSource(true);
    setSwitchFailure(std::nullopt);
    // The probe only asks; it is never started.
    const std::shared_ptr<AudioCapturing> probe = m_makeCapture();

    const Weak weak(this);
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
            weak->setSwitchFailure(audioFailureOf(error));
    }
    if (error)
        std::rethrow_exception(error);
}

// ---- Input test and metering ----

void AudioInputController::start(LessonInput input, const MicrophoneSelection &selection)
{
    if (m_phase != AudioTestPhase::idle || m_owner || m_switchingLessonSource || m_lessonActive())
        return;
    std::optional<AudioInputDevice> device;
    if (input == LessonInput::microphone) {
        device = resolvedDevice(selection);
        if (!device) {
            setFailure(AudioInputFailure::deviceUnavailable);
            return;
        }
    }
    m_generation = QUuid::createUuid();
    const QUuid run = m_generation;
    m_selection = selection;
    setOwner(Owner::test);
    const AudioCaptureRequest request{input, device};
    setActiveRequest(request);
    setFailure(std::nullopt);
    resetMeters();
    setPhase(AudioTestPhase::starting);
    setTestAwaitingPermission(true);
    const std::shared_ptr<AudioCapturing> backend = m_makeCapture();
    m_capture = backend;

    const Weak weak(this);
    m_timeout = spawn(mainExecutor(),
                      [weak, run, &clock = m_clock, duration = m_testDuration]() -> Task<void> {
                          try {
                              co_await clock.sleep(duration);
                          } catch (const CancellationError &) {
                              // The test stopped before its time was up.
                              co_return;
                          }
                          if (weak && weak->isCurrentTest(run))
                              weak->stopTestRun(std::nullopt);
                      });
    m_startup = spawn(mainExecutor(), [weak, backend, request, run] {
        return runTestStart(weak, backend, request, run);
    });
}

bool AudioInputController::isCurrentTest(QUuid run) const
{
    return m_generation == run;
}

void AudioInputController::stopTestRun(std::optional<AudioInputFailure> reason)
{
    if (m_owner == Owner::test)
        beginStop(reason);
}

Task<void> AudioInputController::runTestStart(Weak weak, std::shared_ptr<AudioCapturing> backend,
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
        if (!weak || !weak->isCurrentTest(run) || cancelled || weak->m_lessonActive()) {
            if (weak && weak->isCurrentTest(run))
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
            if (!weak || !weak->isCurrentTest(run) || cancelledAfterStart ||
                weak->m_lessonActive()) {
                if (weak && weak->isCurrentTest(run))
                    weak->stopTestRun(std::nullopt);
                stream->cancel();
                co_await backend->stop();
                co_return;
            }
            AudioInputController &self = *weak;
            self.setPhase(AudioTestPhase::running);
            self.m_lastMeterUpdate = self.m_clock.now();
            self.m_lastFrame = self.m_lastMeterUpdate;
            self.startMonitoring(backend, request.input, run);
            const Stream frames = *stream;
            self.m_consumer = spawn(mainExecutor(), [weak, frames, run] {
                return consumeTestFrames(weak, frames, run);
            });
            co_return;
        }
    }
    if (weak && weak->isCurrentTest(run))
        weak->stopTestRun(reasonFor(error));
    else
        co_await backend->stop();
}

// Meters the test's frames and drops them; nothing leaves the computer.
Task<void> AudioInputController::consumeTestFrames(Weak weak, Stream stream, QUuid run)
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
        if (!weak || !weak->isCurrentTest(run) || cancelled)
            co_return;
        if (error) {
            weak->stopTestRun(reasonFor(error));
            co_return;
        }
        if (!frame) {
            weak->stopTestRun(std::nullopt);
            co_return;
        }
        weak->receive(*frame);
    }
}

// Counts the frame and folds its levels into the meter; the levels are published at most every
// 0.1 s of frame arrival, so the views are not redrawn for every 20 ms frame.
void AudioInputController::receive(const AudioPCMFrame &frame)
{
    assignAndNotify(this, m_frameCount, m_frameCount + 1, &AudioInputController::frameCountChanged);
    assignAndNotify(this, m_sampleCount, m_sampleCount + frame.sampleCount,
                    &AudioInputController::sampleCountChanged);
    assignAndNotify(this, m_droppedBuffers, qint64(frame.droppedBuffers),
                    &AudioInputController::droppedBuffersChanged);
    const double now = m_clock.now();
    m_lastFrame = now;
    m_meterEnergy += double(frame.sampleCount) * double(frame.rms) * double(frame.rms);
    m_meterSamples += frame.sampleCount;
    m_meterPeak = std::max(m_meterPeak, frame.peak);
    if (frame.peak > soundPeak)
        m_lastSound = now;
    if (now - m_lastMeterUpdate < meterInterval)
        return;
    assignAndNotify(this, m_rms,
                    float(std::sqrt(m_meterEnergy / double(std::max<qint64>(m_meterSamples, 1)))),
                    &AudioInputController::rmsChanged);
    assignAndNotify(this, m_peak, m_meterPeak, &AudioInputController::peakChanged);
    assignAndNotify(this, m_hasFrames, true, &AudioInputController::hasFramesChanged);
    setHeardSound(m_lastSound && now - *m_lastSound < heardWindow);
    m_meterEnergy = 0;
    m_meterSamples = 0;
    m_meterPeak = 0;
    m_lastMeterUpdate = now;
}

// The capture watchdog: every 0.25 s it checks that access is still granted and clears the
// levels while no frame has come for more than 0.5 s. The capture itself goes on through a stall.
void AudioInputController::startMonitoring(std::shared_ptr<AudioCapturing> backend,
                                           LessonInput input, QUuid run)
{
    const Weak weak(this);
    m_monitor =
        spawn(mainExecutor(), [weak, backend, input, run, &clock = m_clock]() -> Task<void> {
            // A cancellation means the capture stopped or moved to another back end.
            auto tick = [&] {
                if (!weak || weak->m_generation != run || weak->m_phase != AudioTestPhase::running)
                    return false;
                if (const auto lost = backend->permissionFailure(input)) {
                    weak->interrupt(*lost);
                    return false;
                }
                if (clock.now() - weak->m_lastFrame > stallLimit)
                    weak->clearLevels();
                return true;
            };
            co_await every(clock, monitorInterval, tick);
        });
}

void AudioInputController::clearLevels()
{
    assignAndNotify(this, m_rms, 0.0f, &AudioInputController::rmsChanged);
    assignAndNotify(this, m_peak, 0.0f, &AudioInputController::peakChanged);
    setHeardSound(false);
    assignAndNotify(this, m_hasFrames, false, &AudioInputController::hasFramesChanged);
    m_meterEnergy = 0;
    m_meterSamples = 0;
    m_meterPeak = 0;
}

void AudioInputController::resetMeters()
{
    clearLevels();
    assignAndNotify(this, m_frameCount, qint64(0), &AudioInputController::frameCountChanged);
    assignAndNotify(this, m_sampleCount, qint64(0), &AudioInputController::sampleCountChanged);
    assignAndNotify(this, m_droppedBuffers, qint64(0),
                    &AudioInputController::droppedBuffersChanged);
    m_lastSound.reset();
}

} // namespace tarvex
