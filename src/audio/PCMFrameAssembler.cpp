#include "audio/PCMFrameAssembler.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

qint16 PCMFrameAssembler::toInt16(float sample)
{
    if (!std::isfinite(sample))
        return 0;
    const double scaled = std::round(double(sample) * 32768.0);
    return qint16(std::clamp(scaled, -32768.0, 32767.0));
}

std::vector<AudioPCMFrame> PCMFrameAssembler::append(std::span<const float> samples, int dropped)
{
    m_samples.reserve(m_samples.size() + samples.size());
    for (float sample : samples)
        m_samples.push_back(toInt16(sample));

    std::vector<AudioPCMFrame> frames;
    std::size_t start = 0;
    while (m_samples.size() - start >= std::size_t(frameLength)) {
        frames.push_back(frame(std::span(m_samples).subspan(start, frameLength), dropped));
        start += frameLength;
    }
    m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(start));
    return frames;
}

AudioPCMFrame PCMFrameAssembler::frame(std::span<const qint16> samples, int dropped)
{
    AudioPCMFrame frame;
    frame.bytes.reserve(2 * frameLength);
    // The levels are summed in double precision: a single-precision sum of squares can round the
    // rms above the peak, and the speech connection refuses such a frame as invalid audio.
    double sumOfSquares = 0;
    double peak = 0;
    for (qint16 sample : samples) {
        const auto bits = quint16(sample);
        frame.bytes.append(char(bits & 0xFF));
        frame.bytes.append(char(bits >> 8));
        const double value = double(sample) / 32768.0;
        sumOfSquares += value * value;
        peak = std::max(peak, std::abs(value));
    }
    const double rms = std::sqrt(sumOfSquares / frameLength);
    frame.peak = float(std::clamp(peak, 0.0, 1.0));
    frame.rms = std::clamp(float(rms), 0.0f, frame.peak);
    frame.sampleCount = frameLength;
    frame.sequence = m_sequence++;
    frame.droppedBuffers = dropped;
    return frame;
}

} // namespace tarvex
