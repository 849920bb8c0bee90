#include "audio/LessonFrameStream.h"

#include "audio/AudioInputController.h"
#include "audio/OwnedLessonPCM.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <exception>
#include <utility>

namespace tarvex {

LessonFrameStream::LessonFrameStream(QPointer<AudioInputController> controller,
                                     std::shared_ptr<OwnedLessonPCM> relay, QUuid run)
    : m_controller(std::move(controller)), m_relay(std::move(relay)), m_run(run)
{ }

Task<std::optional<AudioPCMFrame>> LessonFrameStream::next() const
{
    const QPointer<AudioInputController> controller = m_controller;
    const auto relay = m_relay;
    const QUuid run = m_run;
    std::optional<AudioPCMFrame> frame;
    try {
        frame = co_await relay->next();
    } catch (...) {
        if (controller)
            controller->lessonStreamFailed(std::current_exception(), run);
        throw;
    }
    if (!controller)
        co_return std::nullopt;
    try {
        co_return controller->acceptLessonFrame(std::move(frame), run);
    } catch (...) {
        if (controller)
            controller->lessonStreamFailed(std::current_exception(), run);
        throw;
    }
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
            std::optional<AudioPCMFrame> frame;
            std::exception_ptr error;
            try {
                frame = co_await frames.next();
            } catch (...) {
                error = std::current_exception();
            }
            if (error) {
                output.finish(error);
                co_return;
            }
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
