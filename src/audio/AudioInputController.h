#pragma once

#include "audio/AudioCaptureRequest.h"
#include "audio/AudioCapturing.h"
#include "audio/AudioDeviceCatalog.h"
#include "audio/AudioDeviceList.h"
#include "audio/AudioInputFailure.h"
#include "audio/AudioInputTest.h"
#include "audio/AudioLevelMeter.h"
#include "audio/AudioPCMFrame.h"
#include "audio/AudioTestPhase.h"
#include "audio/CaptureWatchdog.h"
#include "audio/LessonSourceSwitch.h"
#include "lesson/AudioInputDevice.h"
#include "lesson/LessonInput.h"
#include "lesson/MicrophoneSelection.h"
#include "support/AssignAndNotify.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvex {

class Clock;
class OwnedLessonPCM;

// The one owner of the computer's audio input: the input test or a lesson holds it, never both.
// Keeps what the views show of the input (phase, devices, failure, levels), and stops a capture
// in a fixed order so that a new owner can claim the input only once the former back end has
// stopped and every task of the former owner has ended. The level meter, the capture watchdog, the
// input test and the lesson's source switch are parts of it, each in its own type with its own
// state and jobs; they tell the controller through signals what happened. Main thread only. Its
// jobs end with it; every step that resumes after a wait asks the stamp of the run it started in
// and drops its result when the controller is gone or a stop or a new claim has overtaken it.
class AudioInputController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tarvex::AudioTestPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(std::vector<tarvex::AudioInputDevice> devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(std::optional<QString> defaultUID READ defaultUID NOTIFY defaultUIDChanged)
    Q_PROPERTY(bool enumerationFailed READ enumerationFailed NOTIFY enumerationFailedChanged)
    Q_PROPERTY(std::optional<tarvex::AudioInputFailure> failure READ failure NOTIFY failureChanged)
    Q_PROPERTY(float rms READ rms NOTIFY rmsChanged)
    Q_PROPERTY(float peak READ peak NOTIFY peakChanged)
    Q_PROPERTY(qint64 frameCount READ frameCount NOTIFY frameCountChanged)
    Q_PROPERTY(qint64 sampleCount READ sampleCount NOTIFY sampleCountChanged)
    Q_PROPERTY(qint64 droppedBuffers READ droppedBuffers NOTIFY droppedBuffersChanged)
    Q_PROPERTY(bool hasFrames READ hasFrames NOTIFY hasFramesChanged)
    Q_PROPERTY(bool heardSound READ heardSound NOTIFY heardSoundChanged)
    Q_PROPERTY(
        bool switchingLessonSource READ switchingLessonSource NOTIFY switchingLessonSourceChanged)
    Q_PROPERTY(std::optional<tarvex::AudioInputFailure> switchFailure READ switchFailure NOTIFY
                   switchFailureChanged)
    Q_PROPERTY(std::optional<tarvex::AudioCaptureRequest> activeRequest READ activeRequest NOTIFY
                   activeRequestChanged)
    Q_PROPERTY(bool lessonPrepared READ lessonPrepared NOTIFY lessonPreparedChanged)
    Q_PROPERTY(bool lessonAwaitingPermission READ lessonAwaitingPermission NOTIFY
                   lessonAwaitingPermissionChanged)
    Q_PROPERTY(bool testAwaitingPermission READ testAwaitingPermission NOTIFY
                   testAwaitingPermissionChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    using CaptureFactory = std::function<std::shared_ptr<AudioCapturing>()>;

    // makeCapture makes one new back end per use (test, lesson preparation, source, probe);
    // lessonActive tells whether a lesson is active; testDuration is the input test's time limit
    // in seconds. The watchdog, the stall rule and the test's time limit sleep on `clock`, which
    // must outlive the controller. Takes over the catalogue's change callback.
    AudioInputController(AudioDeviceCatalog &catalog, CaptureFactory makeCapture,
                         std::function<bool()> lessonActive, double testDuration, Clock &clock,
                         QObject *parent = nullptr);
    ~AudioInputController() override;

    AudioTestPhase phase() const { return m_phase; }
    const std::vector<AudioInputDevice> &devices() const { return m_deviceList.devices; }
    const std::optional<QString> &defaultUID() const { return m_deviceList.defaultUID; }
    bool enumerationFailed() const { return m_deviceList.enumerationFailed; }
    const std::optional<AudioInputFailure> &failure() const { return m_failure; }
    float rms() const { return m_meter.rms(); }
    float peak() const { return m_meter.peak(); }
    qint64 frameCount() const { return m_meter.frameCount(); }
    qint64 sampleCount() const { return m_meter.sampleCount(); }
    qint64 droppedBuffers() const { return m_meter.droppedBuffers(); }
    bool hasFrames() const { return m_meter.hasFrames(); }
    bool heardSound() const { return m_meter.heardSound(); }
    bool switchingLessonSource() const { return m_sourceSwitch.switching(); }
    const std::optional<AudioInputFailure> &switchFailure() const
    {
        return m_sourceSwitch.failure();
    }
    const std::optional<AudioCaptureRequest> &activeRequest() const { return m_activeRequest; }
    bool lessonPrepared() const { return m_lessonPrepared; }
    // A lesson operation (the preparation or a source switch) may wait for a permission prompt.
    bool lessonAwaitingPermission() const
    {
        return m_lessonAwaitingPermission || m_sourceSwitch.awaitingPermission();
    }
    bool testAwaitingPermission() const { return m_testAwaitingPermission; }
    // The status line of the audio input: a key of the interface language's table.
    QString statusMessage() const;

    // The device a microphone choice stands for now, or none.
    std::optional<AudioInputDevice> resolvedDevice(const MicrophoneSelection &selection) const;
    void refreshDevices();
    // Re-reads devices and permission: while idle the answer becomes `failure`; while capturing,
    // a withdrawn permission interrupts the capture.
    void recheckPermission(LessonInput input);

    // Starts the input test on `input` (the microphone that `selection` resolves to) unless the
    // input is held, a source switch runs or a lesson is active. Frames are metered and dropped.
    void start(LessonInput input, const MicrophoneSelection &selection);
    // Stops the input test, if it owns the input; returns at once.
    void stopTest();
    // Stops the input test and waits for the stop; returns at once when the test does not own
    // the input.
    Task<void> stopAndWait();
    // Stops any owner, waits, and closes the catalogue.
    Task<void> shutdown();
    // Interrupts a capture, whoever owns it, with `reason`. Returns the stop of the back end
    // (invalid when nothing ever captured), which ends even when the controller is gone first.
    JobHandle<> interruptCapture(AudioInputFailure reason);

    // Claims the input for a lesson recording `request` and asks for the access it needs.
    // Throws an AudioInputFailure or CancellationError; a failure releases the input first.
    Task<void> prepareLesson(AudioCaptureRequest request);
    // Starts the prepared lesson capture and returns its frame stream, numbered from 0 over the
    // whole lesson (source switches included). It ends without an error when the lesson audio is
    // stopped, once the capture's last frames (converted as its back end stops) are in it, and
    // with the AudioInputFailure when the capture is interrupted; a reader that gives up stops
    // the capture. It may be read on any thread.
    Task<AsyncStream<AudioPCMFrame>> startLesson(AudioCaptureRequest request);
    // Stops a capture owned by a lesson and waits for the stop.
    Task<void> stopLesson();

    // Moves the running lesson capture to `request` without ending the lesson's frame stream. If
    // the new source cannot start, the previous one is started again and the failure thrown.
    Task<void> switchLessonSource(AudioCaptureRequest request);
    // Checks, while nothing captures, that `request` could be used now (access and device).
    Task<void> validateLessonSource(AudioCaptureRequest request);

signals:
    void phaseChanged();
    void devicesChanged();
    void defaultUIDChanged();
    void enumerationFailedChanged();
    void failureChanged();
    void rmsChanged();
    void peakChanged();
    void frameCountChanged();
    void sampleCountChanged();
    void droppedBuffersChanged();
    void hasFramesChanged();
    void heardSoundChanged();
    void switchingLessonSourceChanged();
    void switchFailureChanged();
    void activeRequestChanged();
    void lessonPreparedChanged();
    void lessonAwaitingPermissionChanged();
    void testAwaitingPermissionChanged();
    void statusMessageChanged();
    // A capture owned by a lesson was interrupted with `reason`.
    void lessonInterrupted(tarvex::AudioInputFailure reason);

private:
    enum class Owner { test, lesson };
    using Stream = AsyncStream<AudioPCMFrame>;
    using LessonOperation = JobHandle<std::optional<Stream>>;

    // A new run: from here on every pending step of the former run drops its result. The stamp
    // it returns, like every stamp of m_run, is the guard of a step that resumes after a wait:
    // current while the controller is still there and the run is still its current one.
    AsyncScope::Stamp beginRun();

    void updateDevices();
    void interrupt(AudioInputFailure reason);
    void beginStop(std::optional<AudioInputFailure> reason);
    void completeStop();
    Task<void> stopAndWaitFor(bool awaitingPermission);
    // Stops the input with `reason` if the input test owns it.
    void stopTestRun(std::optional<AudioInputFailure> reason);
    // Lesson operations.
    Task<std::optional<Stream>> awaitLessonOperation(LessonOperation operation,
                                                     AsyncScope::Stamp run);
    // `alive` is a stamp of m_jobs: whether the controller still exists.
    static Task<void> failLessonOperation(AudioInputController *controller,
                                          std::exception_ptr error, AsyncScope::Stamp run,
                                          AsyncScope::Stamp alive);
    std::optional<AudioPCMFrame> acceptLessonFrame(std::optional<AudioPCMFrame> frame,
                                                   const AsyncScope::Stamp &run);
    void lessonStreamFailed(std::exception_ptr error, const AsyncScope::Stamp &run);

    // The status line reads the phase, the owner, the failure and the meter's heard sound.
    void setPhase(AudioTestPhase value);
    void setOwner(std::optional<Owner> value)
    {
        assignAndNotify(this, m_owner, value, &AudioInputController::statusMessageChanged);
    }
    void setFailure(std::optional<AudioInputFailure> value);
    void setActiveRequest(std::optional<AudioCaptureRequest> value)
    {
        assignAndNotify(this, m_activeRequest, value, &AudioInputController::activeRequestChanged);
    }
    void setLessonPrepared(bool value)
    {
        assignAndNotify(this, m_lessonPrepared, value,
                        &AudioInputController::lessonPreparedChanged);
    }
    void setLessonAwaitingPermission(bool value)
    {
        assignAndNotify(this, m_lessonAwaitingPermission, value,
                        &AudioInputController::lessonAwaitingPermissionChanged);
    }
    void setTestAwaitingPermission(bool value)
    {
        assignAndNotify(this, m_testAwaitingPermission, value,
                        &AudioInputController::testAwaitingPermissionChanged);
    }

    AudioTestPhase m_phase = AudioTestPhase::idle;
    AudioDeviceList m_deviceList;
    std::optional<AudioInputFailure> m_failure;
    std::optional<AudioCaptureRequest> m_activeRequest;
    std::optional<Owner> m_owner;
    bool m_lessonPrepared = false;
    // The preparation's; a source switch keeps its own.
    bool m_lessonAwaitingPermission = false;
    bool m_testAwaitingPermission = false;
    JobHandle<> m_immediateStop;
    LessonOperation m_lessonOperation;
    std::shared_ptr<OwnedLessonPCM> m_lessonPCM;
    AudioDeviceCatalog &m_catalog;
    CaptureFactory m_makeCapture;
    Clock &m_clock;
    std::shared_ptr<AudioCapturing> m_capture;
    JobHandle<> m_stopping;
    AudioLevelMeter m_meter;
    CaptureWatchdog m_watchdog;
    AudioInputTest m_test;
    LessonSourceSwitch m_sourceSwitch;
    // Advanced by beginRun(); no job runs in it, its stamps only say whether a step's run is
    // still the current one.
    AsyncScope m_run;
    // Every job of the controller and its parts; never advanced, so its stamps say whether the
    // controller still exists. Declared last: the jobs end before the parts they touch.
    AsyncScope m_jobs;
};

} // namespace tarvex
