#pragma once

#include "audio/AudioCaptureRequest.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <exception>
#include <memory>

namespace tarvex {

class AudioCapturing;
class AudioInputController;

// Moves a running lesson capture to another source without ending the lesson's frame stream,
// and checks a source while nothing captures. A part of the AudioInputController: the switch
// runs as the controller's lesson operation, so that a stop overtakes it like any other; after
// every wait its steps ask the stamp of the controller's run they began in. Main thread.
class LessonSourceSwitch
{
public:
    explicit LessonSourceSwitch(AudioInputController &controller);
    LessonSourceSwitch(const LessonSourceSwitch &) = delete;
    LessonSourceSwitch &operator=(const LessonSourceSwitch &) = delete;

    // Moves the running lesson capture to `request`. If the new source cannot start, the previous
    // one is started again and the failure thrown.
    Task<void> switchTo(AudioCaptureRequest request);
    // Checks that `request` could be used now (access and device).
    Task<void> validate(AudioCaptureRequest request);

private:
    Task<void> switchSource(std::shared_ptr<AudioCapturing> backend, AudioCaptureRequest request,
                            AudioCaptureRequest previous, AsyncScope::Stamp run);
    Task<void> restoreSource(std::shared_ptr<AudioCapturing> failed, AudioCaptureRequest previous,
                             AsyncScope::Stamp run, std::exception_ptr failure);

    AudioInputController &m_controller;
};

} // namespace tarvex
