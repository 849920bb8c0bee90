#pragma once

#include "audio/AudioCaptureRequest.h"
#include "support/async/Task.h"

#include <QPointer>
#include <QUuid>

#include <exception>
#include <memory>

namespace tarvex {

class AudioCapturing;
class AudioInputController;

// Moves a running lesson capture to another source without ending the lesson's frame stream,
// and checks a source while nothing captures. A part of the AudioInputController: the switch
// runs as the controller's lesson operation, so that a stop overtakes it like any other; its
// steps hold the controller weakly and ask its isCurrent() after every wait. Main thread.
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
    using Weak = QPointer<AudioInputController>;

    static Task<void> switchSource(Weak weak, std::shared_ptr<AudioCapturing> backend,
                                   AudioCaptureRequest request, AudioCaptureRequest previous,
                                   QUuid run);
    static Task<void> restoreSource(Weak weak, std::shared_ptr<AudioCapturing> failed,
                                    AudioCaptureRequest previous, QUuid run,
                                    std::exception_ptr failure);

    AudioInputController &m_controller;
};

} // namespace tarvex
