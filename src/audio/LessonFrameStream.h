#pragma once

#include "audio/AudioPCMFrame.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/Task.h"

#include <memory>
#include <optional>

namespace tarvex {

class AudioInputController;
class OwnedLessonPCM;

// The frames of one lesson capture. Each read takes the relay's next frame and passes it through
// the controller on the main thread, where the relay and the controller live; the stream ends
// without an error when the lesson audio is stopped (after the capture's last frames), and with
// the failure when the capture is interrupted. Touches the controller only while the stamp of its
// run is current, which also says that the controller is still there.
class LessonFrameStream
{
public:
    LessonFrameStream(AudioInputController &controller, std::shared_ptr<OwnedLessonPCM> relay,
                      AsyncScope::Stamp run);

    // The next frame, or none at the end. Main thread.
    Task<std::optional<AudioPCMFrame>> next() const;

    // The frames as a stream that a reader on any thread can consume: a job on the main thread
    // reads the frames one after the other and hands them over. A reader that gives up (its job
    // cancelled, or the stream cancelled) ends the job, and with it the lesson capture. The job
    // belongs to the stream it fills, not to the controller: it ends the stream even when the
    // controller is gone.
    AsyncStream<AudioPCMFrame> open() const;

private:
    AudioInputController *m_controller;
    std::shared_ptr<OwnedLessonPCM> m_relay;
    AsyncScope::Stamp m_run;
};

} // namespace tarvex
