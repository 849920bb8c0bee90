#include "audio/AudioBufferPipeline.h"

#include "support/async/Executor.h"

#include <cmath>

namespace tarvex {

std::shared_ptr<AudioBufferPipeline> AudioBufferPipeline::make(Executor &conversionQueue,
                                                               ResamplerFactory makeResampler)
{
    return std::shared_ptr<AudioBufferPipeline>(
        new AudioBufferPipeline(conversionQueue, std::move(makeResampler)));
}

AudioBufferPipeline::AudioBufferPipeline(Executor &conversionQueue, ResamplerFactory makeResampler)
    : m_stream(StreamBuffering::bufferingNewest(frameStreamBuffer)), m_queue(conversionQueue),
      m_converter(std::move(makeResampler))
{ }

void AudioBufferPipeline::enqueue(const PCMBufferView &buffer)
{
    if (buffer.frameLength == 0)
        return;
    const double duration = buffer.duration();
    if (!std::isfinite(duration) || duration <= 0 || duration > longestBuffer) {
        finish(AudioInputFailure::conversionFailed);
        return;
    }
    // The capture source reuses its buffer once this returns, so the copy is made first, outside
    // the lock.
    std::optional<PCMBuffer> copy = PCMBuffer::copy(buffer);
    if (!copy) {
        finish(AudioInputFailure::conversionFailed);
        return;
    }

    bool wasDraining = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_active)
            return;
        while (m_duration + duration > queueBound && !m_pending.empty()) {
            m_duration -= m_pending.front().duration();
            m_pending.pop_front();
            ++m_dropped;
            m_discontinuity = true;
        }
        m_pending.push_back(std::move(*copy));
        m_duration += duration;
        wasDraining = std::exchange(m_draining, true);
    }
    if (!wasDraining) {
        m_queue.post([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->drain();
        });
    }
}

void AudioBufferPipeline::drain()
{
    std::unique_lock lock(m_lock);
    while (m_yielding && !m_pending.empty()) {
        PCMBuffer buffer = std::move(m_pending.front());
        m_pending.pop_front();
        m_duration -= buffer.duration();
        const bool discontinuity = std::exchange(m_discontinuity, false);
        const int dropped = m_dropped;
        lock.unlock();

        // Audio on either side of a gap is not joined: the resampler's history and the partial
        // frame belong to the lost stretch.
        if (discontinuity)
            m_converter.discardPendingSamples();
        std::vector<AudioPCMFrame> frames;
        try {
            frames = m_converter.convert(buffer.view(), dropped);
        } catch (const AudioInputFailure &) {
            lock.lock();
            const bool ending = !std::exchange(m_active, false);
            lock.unlock();
            // Once a normal finish has decided the end, a failure only ends the conversion.
            end(ending ? std::nullopt
                       : std::optional(AudioInputFailure(AudioInputFailure::conversionFailed)));
            lock.lock();
            break;
        }
        yieldFrames(std::move(frames));
        lock.lock();
    }
    m_draining = false;
}

void AudioBufferPipeline::flushConverter()
{
    int dropped = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_yielding)
            return;
        dropped = m_dropped;
    }
    std::vector<AudioPCMFrame> frames;
    try {
        frames = m_converter.flush(dropped);
    } catch (const AudioInputFailure &) {
        // Decision: the end was already decided as normal; only the resampler's last
        // milliseconds are lost.
        return;
    }
    yieldFrames(std::move(frames));
}

void AudioBufferPipeline::yieldFrames(std::vector<AudioPCMFrame> frames)
{
    for (AudioPCMFrame &frame : frames) {
        std::lock_guard lock(m_lock);
        if (!m_yielding)
            return;
        if (m_stream.yield(std::move(frame)).kind == YieldResult<AudioPCMFrame>::Kind::dropped)
            ++m_dropped;
    }
}

void AudioBufferPipeline::finish(std::optional<AudioInputFailure> failure)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_active)
            return;
        m_active = false;
    }
    if (failure) {
        end(failure);
        return;
    }
    // The pass holds the pipeline, so the stream ends even when its owner lets go of it first;
    // the conversion executor runs what was posted before it goes.
    m_queue.post([self = shared_from_this()] {
        self->drain();
        self->flushConverter();
        self->end(std::nullopt);
    });
}

void AudioBufferPipeline::end(std::optional<AudioInputFailure> failure)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_yielding)
            return;
        m_yielding = false;
        m_pending.clear();
        m_duration = 0;
    }
    if (failure)
        m_stream.finish(std::make_exception_ptr(*failure));
    else
        m_stream.finish();
}

} // namespace tarvex
