#include "audio/LessonFrameStream.h"

#include "audio/OwnedLessonPCM.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <exception>
#include <utility>

namespace tarvex {

LessonFrameStream::LessonFrameStream(std::shared_ptr<OwnedLessonPCM> relay, AsyncScope::Stamp run,
                                     Accept accept, Failed failed)
    : m_relay(std::move(relay)), m_run(std::move(run)), m_accept(std::move(accept)),
      m_failed(std::move(failed))
{ }

Task<std::optional<AudioPCMFrame>> LessonFrameStream::next() const
{
    const auto relay = m_relay;
    const AsyncScope::Stamp run = m_run;
    const Accept accept = m_accept;
    const Failed failed = m_failed;
    // A reader that gives up is news for the owner too: its cancellation comes back as the
    // read's outcome.
    Outcome<std::optional<AudioPCMFrame>> read = co_await attemptEvenIfCancelled(relay->next());
    // A stale run leaves the owner alone. The relay of a stopped run only gives the
    // capture's last frames before its end, and those still go to the reader.
    if (!run.isCurrent())
        co_return read.take();
    Outcome<std::optional<AudioPCMFrame>> accepted =
        attemptNow([&] { return accept(read.take()); });
    if (accepted.failed())
        failed(accepted.error());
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
