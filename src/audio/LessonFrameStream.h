#pragma once

#include "audio/AudioPCMFrame.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/Task.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class OwnedLessonPCM;

// The frames of one lesson capture. Each read takes the relay's next frame and passes it through
// the capture's owner on the main thread, where the relay and the owner live; the stream ends
// without an error when the lesson audio is stopped (after the capture's last frames), and with
// the failure when the capture is interrupted. Asks the owner only while the stamp of its run is
// current, which also says that the owner is still there.
class LessonFrameStream
{
public:
    // The owner's look at a frame read (none at the end of the source): the frame to hand on,
    // none to end the stream, or an error to end it with.
    using Accept = std::function<std::optional<AudioPCMFrame>(std::optional<AudioPCMFrame>)>;
    // Told when the stream ends with `error` (the reader's cancellation included).
    using Failed = std::function<void(std::exception_ptr)>;

    LessonFrameStream(std::shared_ptr<OwnedLessonPCM> relay, AsyncScope::Stamp run, Accept accept,
                      Failed failed);

    // The next frame, or none at the end. Main thread.
    Task<std::optional<AudioPCMFrame>> next() const;

    // The frames as a stream that a reader on any thread can consume: a job on the main thread
    // reads the frames one after the other and hands them over. A reader that gives up (its job
    // cancelled, or the stream cancelled) ends the job, and with it the lesson capture. The job
    // belongs to the stream it fills, not to the owner: it ends the stream even when the owner
    // is gone.
    AsyncStream<AudioPCMFrame> open() const;

private:
    std::shared_ptr<OwnedLessonPCM> m_relay;
    AsyncScope::Stamp m_run;
    Accept m_accept;
    Failed m_failed;
};

} // namespace tarvex
