#pragma once

#include "audio/AudioPCMFrame.h"
#include "support/ScriptedOperation.h"
#include "support/async/AsyncStream.h"

#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

namespace tarvex {

// The lesson audio as a caption connection sees it: a start that gives a frame stream the test
// pushes into, and a stop that ends that stream, as the audio controller's stop does. Either can
// be held or made to fail through its operation.
class ScriptedLessonAudio : public std::enable_shared_from_this<ScriptedLessonAudio>
{
public:
    ScriptedLessonAudio();

    ScriptedOperation startOperation;
    ScriptedOperation stopOperation;

    int startCalls() const { return startOperation.calls(); }
    int stopCalls() const { return stopOperation.calls(); }
    // When set, every stop writes "audio.stop" here.
    QStringList *journal = nullptr;

    // The actions to hand to the connection; they keep this object alive.
    std::function<Task<AsyncStream<AudioPCMFrame>>()> startAction();
    std::function<Task<void>()> stopAction();

    // The stream of the last start.
    AsyncStream<AudioPCMFrame> stream() const { return m_stream; }
    YieldResult<AudioPCMFrame> push(AudioPCMFrame frame)
    {
        return m_stream.yield(std::move(frame));
    }
    // The audio ends by itself, or fails.
    void end() { m_stream.finish(); }
    void fail(std::exception_ptr error) { m_stream.finish(std::move(error)); }

private:
    Task<AsyncStream<AudioPCMFrame>> start();
    Task<void> stop();

    AsyncStream<AudioPCMFrame> m_stream;
};

} // namespace tarvex
