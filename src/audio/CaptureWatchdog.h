#pragma once

#include "audio/AudioCapturing.h"
#include "audio/AudioInputFailure.h"
#include "lesson/LessonInput.h"
#include "support/async/AsyncScope.h"
#include "support/async/JobHandle.h"

#include <QObject>

#include <memory>

namespace tarvex {

class AudioLevelMeter;
class Clock;

// Watches a running capture: every 0.25 s it checks that access is still granted and clears the
// meter's levels while no frame has come for more than 0.5 s. The capture itself goes on through
// a stall. Watches one capture at a time, as long as the stamp of the run that started it is
// current. Main thread.
class CaptureWatchdog : public QObject
{
    Q_OBJECT

public:
    // `meter` and `clock` must outlive the watchdog.
    CaptureWatchdog(AudioLevelMeter &meter, Clock &clock, QObject *parent = nullptr);
    ~CaptureWatchdog() override;

    // Watches `input` captured by `backend`, instead of any former capture.
    void watch(std::shared_ptr<AudioCapturing> backend, LessonInput input);
    // Stops watching: the capture stopped or moves to another back end.
    void stop();

signals:
    // Access to the input was withdrawn; the watch is over.
    void accessLost(tarvex::AudioInputFailure reason);

private:
    AudioLevelMeter &m_meter;
    Clock &m_clock;
    JobHandle<> m_watch;
    // Declared last: the watch ends before the members it touches.
    AsyncScope m_jobs;
};

} // namespace tarvex
