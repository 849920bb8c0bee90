#pragma once

#include "audio/AudioPCMFrame.h"
#include "support/async/AsyncStream.h"
#include "support/async/Task.h"

#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

namespace tarvex {

class AudioInputController;
class OwnedLessonPCM;

// The frames of one lesson capture. Each read takes the relay's next frame and passes it through
// the controller on the main thread, where the relay and the controller live; the stream ends
// without an error when the lesson audio is stopped, and with the failure when the capture is
// interrupted. Holds the controller weakly.
class LessonFrameStream
{
public:
    LessonFrameStream(QPointer<AudioInputController> controller,
                      std::shared_ptr<OwnedLessonPCM> relay, QUuid run);

    // The next frame, or none at the end. Main thread.
    Task<std::optional<AudioPCMFrame>> next() const;

    // The frames as a stream that a reader on any thread can consume: a job on the main thread
    // reads the frames one after the other and hands them over. A reader that gives up (its job
    // cancelled, or the stream cancelled) ends the job, and with it the lesson capture.
    AsyncStream<AudioPCMFrame> open() const;

private:
    QPointer<AudioInputController> m_controller;
    std::shared_ptr<OwnedLessonPCM> m_relay;
    QUuid m_run;
};

} // namespace tarvex
