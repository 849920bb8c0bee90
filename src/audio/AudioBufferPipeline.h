#pragma once

#include "audio/AudioInputFailure.h"
#include "audio/AudioPCMConverter.h"
#include "audio/AudioPCMFrame.h"
#include "audio/PCMBuffer.h"
#include "audio/PCMBufferView.h"
#include "audio/Resampler.h"
#include "support/async/AsyncStream.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvex {

class Executor;

// The hand-over from a capture thread to conversion: copies each captured buffer, keeps at most
// 0.75 s of audio waiting (dropping the oldest on overload), converts on its own serial executor
// and feeds a frame stream that keeps the newest 50 unread frames. One per capture back end; once
// finished it accepts nothing more.
class AudioBufferPipeline : public std::enable_shared_from_this<AudioBufferPipeline>
{
public:
    static constexpr double longestBuffer = 0.25;
    static constexpr double queueBound = 0.75;
    static constexpr std::size_t frameStreamBuffer = 50;

    // `conversionQueue` must be serial and outlive the pipeline's last scheduled pass.
    static std::shared_ptr<AudioBufferPipeline> make(Executor &conversionQueue,
                                                     ResamplerFactory makeResampler);

    // The frame stream; its only reader is whoever started the capture.
    const AsyncStream<AudioPCMFrame> &stream() const { return m_stream; }

    // Any thread; returns at once, copying the buffer and never waiting for conversion.
    void enqueue(const PCMBufferView &buffer);

    // Any thread, any number of times: the first call decides how the stream ends. Frames
    // already in the stream stay readable. With a failure the stream ends at once; without one
    // the audio already handed over is converted to its end (the resampler gives up what it
    // holds) on the conversion executor, and the stream ends normally after those frames.
    void finish(std::optional<AudioInputFailure> failure = std::nullopt);

private:
    AudioBufferPipeline(Executor &conversionQueue, ResamplerFactory makeResampler);
    void drain();
    void flushConverter();
    void yieldFrames(std::vector<AudioPCMFrame> frames);
    // Ends the stream, normally without a failure; only the first call counts.
    void end(std::optional<AudioInputFailure> failure);

    AsyncStream<AudioPCMFrame> m_stream;
    Executor &m_queue;
    // Guards the fields below and every yield to the stream, so that nothing is yielded once
    // finish() has marked the pipeline inactive.
    std::mutex m_lock;
    std::deque<PCMBuffer> m_pending;
    double m_duration = 0;
    bool m_draining = false;
    // Buffers are taken; false from the first finish().
    bool m_active = true;
    // Frames may still be yielded: until the stream ends, which a normal finish puts off until
    // the last audio is converted.
    bool m_yielding = true;
    bool m_discontinuity = false;
    int m_dropped = 0;
    // Used by the drain pass only.
    AudioPCMConverter m_converter;
};

} // namespace tarvex
