/*
 * Hands out start and stop actions that share one current stream, which the test feeds.
 */
#include "support/ScriptedLessonAudio.h"

#include "support/async/CancellationError.h"

namespace tarvex {

ScriptedLessonAudio::ScriptedLessonAudio()
{
    // Only a held start reacts to its caller's cancellation; a held stop waits on until the test
    // answers it.
    startOperation.endOnCancellation(std::make_exception_ptr(CancellationError()));
}

std::function<Task<AsyncStream<AudioPCMFrame>>()> ScriptedLessonAudio::startAction()
{
    // shared_from_this() requires that a shared_ptr already owns this object.
    return [self = shared_from_this()] { return self->start(); };
}

std::function<Task<void>()> ScriptedLessonAudio::stopAction()
{
    return [self = shared_from_this()] { return self->stop(); };
}

Task<AsyncStream<AudioPCMFrame>> ScriptedLessonAudio::start()
{
    co_await startOperation.call();
    // Replaced only once the start succeeds, so until then pushed frames go to the previous
    // stream.
    m_stream = AsyncStream<AudioPCMFrame>();
    co_return m_stream;
}

Task<void> ScriptedLessonAudio::stop()
{
    if (journal)
        journal->append(QStringLiteral("audio.stop"));
    co_await stopOperation.call();
    m_stream.finish();
}

} // namespace tarvex
