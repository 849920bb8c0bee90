#include "audio/LessonFrameStream.h"

#include "audio/AudioInputController.h"
#include "audio/OwnedLessonPCM.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <exception>
#include <utility>

namespace tarvex {

LessonFrameStream::LessonFrameStream(AudioInputController &controller,
                                     std::shared_ptr<OwnedLessonPCM> relay, AsyncScope::Stamp run)
    : m_controller(&controller), m_relay(std::move(relay)), m_run(std::move(run))
{ }

Task<std::optional<AudioPCMFrame>> LessonFrameStream::next() const
{
    AudioInputController *const controller = m_controller;
    const auto relay = m_relay;
    const AsyncScope::Stamp run = m_run;
    Outcome<std::optional<AudioPCMFrame>> read = co_await attempt(relay->next());
    // A stale run leaves the controller alone. The relay of a stopped run only gives the
    // capture's last frames before its end, and those still go to the reader.
    if (!run.isCurrent())
        co_return read.take();
    Outcome<std::optional<AudioPCMFrame>> accepted =
        attemptNow([&] { return controller->acceptLessonFrame(read.take(), run); });
    if (accepted.failed())
        controller->lessonStreamFailed(accepted.error(), run);
    co_return accepted.take();
}

AsyncStream<AudioPCMFrame> LessonFrameStream::open() const
{
    // Unbounded: the frames come at the capture's pace, and a reader that stops keeping up ends
    // the lesson itself (the caption connection's send deadline); dropping frames here would
    // leave gaps that end the connection as well.
    const AsyncStream<AudioPCMFrame> output;
    const LessonFrameStream frames = *this;
    const JobHandle<> pump = spawn(mainExecutor(), [frames, output]() -> Task<void> {
        for (;;) {
            Outcome<std::optional<AudioPCMFrame>> read = co_await attempt(frames.next());
            if (read.failed()) {
                output.finish(read.error());
                co_return;
            }
            std::optional<AudioPCMFrame> frame = read.take();
            if (!frame) {
                output.finish();
                co_return;
            }
            if (output.yield(std::move(*frame)).kind ==
                YieldResult<AudioPCMFrame>::Kind::terminated)
                co_return;
        }
    });
    output.onTermination([pump](StreamTermination reason) {
        if (reason == StreamTermination::cancelled)
            pump.cancel();
    });
    return output;
}

} // namespace tarvex
