#pragma once

#include "audio/AudioCaptureRequest.h"
#include "audio/AudioCapturing.h"
#include "audio/AudioInputFailure.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class AudioLevelMeter;
class CaptureWatchdog;
class OwnedLessonPCM;

// Moves a running lesson capture to another source without ending the lesson's frame stream,
// and checks a source while nothing captures. The AudioInputController admits a switch for its
// running lesson capture and hands over that capture with the stamp of its run; the switch keeps
// its own flags, its failure and its job, moves the metering and the watch of the capture along
// with it, and tells the controller through signals which back end holds the input and which
// source the lesson records. A stop of the controller cancels the job and waits for it
// (cancelJob()); after every wait the job asks the run's stamp, and a step of a run that is no
// longer current touches nothing but its own back ends. Main thread.
class LessonSourceSwitch : public QObject
{
    Q_OBJECT

public:
    using CaptureFactory = std::function<std::shared_ptr<AudioCapturing>()>;
    using DeviceTest = std::function<bool(const AudioCaptureRequest &)>;

    // The running lesson capture that a switch moves: the lesson's relay, the back end and the
    // source that feed it, and the stamp of the controller's run it belongs to.
    struct Lesson
    {
        std::shared_ptr<OwnedLessonPCM> relay;
        std::shared_ptr<AudioCapturing> backend;
        AudioCaptureRequest request;
        AsyncScope::Stamp run;
    };

    // makeCapture makes the new, restoring and probe back ends; passesDeviceTest tells whether a
    // request's device is there now. `meter` and `watchdog` are the controller's, for the lesson's
    // capture; they must outlive the switch.
    LessonSourceSwitch(CaptureFactory makeCapture, DeviceTest passesDeviceTest,
                       AudioLevelMeter &meter, CaptureWatchdog &watchdog,
                       QObject *parent = nullptr);
    ~LessonSourceSwitch() override;

    // A switch or a validation runs.
    bool switching() const { return m_switching; }
    // The failure of the last switch or validation.
    const std::optional<AudioInputFailure> &failure() const { return m_failure; }
    // The switch may wait for the user to answer a permission prompt.
    bool awaitingPermission() const { return m_awaitingPermission; }

    // Moves `lesson` to `request`; returns at once when it already records `request`. If the new
    // source cannot start, the previous one is started again and the failure thrown. Throws
    // captureBusy while another switch or validation runs.
    Task<void> switchTo(AudioCaptureRequest request, Lesson lesson);
    // Checks that `request` could be used now (access and device).
    Task<void> validate(AudioCaptureRequest request);
    // Cancels the running switch as the input stops, and hands over its job, which the stop waits
    // for.
    JobHandle<> cancelJob();
    // The input was released: a switch that the stop overtook is over.
    void inputReleased();

signals:
    void switchingChanged();
    void failureChanged();
    void awaitingPermissionChanged();
    // `backend` holds the input from now on (it is about to start).
    void captureChanged(std::shared_ptr<tarvex::AudioCapturing> backend);
    // The lesson's frames come from `request` now.
    void switched(tarvex::AudioCaptureRequest request);
    // The lesson capture cannot go on: it is to be interrupted with `reason`.
    void lost(tarvex::AudioInputFailure reason);
    // The caller of a switch gave up while it ran: the lesson capture is to stop, without a
    // reason.
    void abandoned();

private:
    Task<void> switchSource(std::shared_ptr<AudioCapturing> backend, AudioCaptureRequest request,
                            Lesson lesson);
    // The switch up to the new back end's start: its permission, the device, the old back end
    // stopped. Throws what ends the switch before the new back end takes over.
    Task<void> prepareSource(std::shared_ptr<AudioCapturing> backend, AudioCaptureRequest request,
                             Lesson lesson);
    Task<void> restoreSource(std::shared_ptr<AudioCapturing> failed, Lesson lesson,
                             std::exception_ptr failure);
    void setSwitching(bool value);
    void setFailure(std::optional<AudioInputFailure> value);
    void setAwaitingPermission(bool value);

    CaptureFactory m_makeCapture;
    DeviceTest m_passesDeviceTest;
    AudioLevelMeter &m_meter;
    CaptureWatchdog &m_watchdog;
    bool m_switching = false;
    std::optional<AudioInputFailure> m_failure;
    bool m_awaitingPermission = false;
    JobHandle<> m_job;
    // Declared last: the job ends before the members it touches.
    AsyncScope m_jobs;
};

} // namespace tarvex
