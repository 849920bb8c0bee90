#include "audio/PCMFrameAssembler.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

qint16 PCMFrameAssembler::toInt16(float sample)
{
    if (!std::isfinite(sample))
        return 0;
    // Clamping before rounding gives the same result, as both bounds are whole. A scaled float
    // has at most 24 significant bits, so adding a half is exact in double precision and the
    // truncating conversion then rounds half away from zero, without a call to round() for
    // every sample.
    const double scaled = std::clamp(double(sample) * 32768.0, -32768.0, 32767.0);
    return qint16(scaled + std::copysign(0.5, scaled));
}

std::vector<AudioPCMFrame> PCMFrameAssembler::append(std::span<const float> samples, int dropped)
{
    std::vector<AudioPCMFrame> frames;
    frames.reserve((std::size_t(m_sampleCount) + samples.size()) / frameLength);
    while (!samples.empty()) {
        const std::size_t take = std::min(samples.size(), std::size_t(frameLength - m_sampleCount));
        std::transform(samples.begin(), samples.begin() + std::ptrdiff_t(take),
                       m_samples.begin() + m_sampleCount, toInt16);
        m_sampleCount += qsizetype(take);
        samples = samples.subspan(take);
        if (m_sampleCount == frameLength) {
            frames.push_back(frame(dropped));
            m_sampleCount = 0;
        }
    }
    return frames;
}

AudioPCMFrame PCMFrameAssembler::frame(int dropped)
{
    AudioPCMFrame frame;
    frame.bytes = QByteArray(2 * frameLength, Qt::Uninitialized);
    auto *bytes = reinterpret_cast<uchar *>(frame.bytes.data());
    // The levels are summed over the integer samples: in double precision the sum of squares
    // would be exact too (at most 39 significant bits), so this gives the same levels without a
    // division per sample. A single-precision sum could round the rms above the peak, and the
    // speech connection refuses such a frame as invalid audio.
    qint64 sumOfSquares = 0;
    int peak = 0;
    for (int i = 0; i < frameLength; ++i) {
        const qint16 sample = m_samples[std::size_t(i)];
        const auto bits = quint16(sample);
        bytes[2 * i] = uchar(bits & 0xFF);
        bytes[2 * i + 1] = uchar(bits >> 8);
        sumOfSquares += qint64(sample) * sample;
        peak = std::max(peak, std::abs(int(sample)));
    }
    // Scaling by powers of two is exact: these are the levels of the samples divided by 32768.
    const double rms = std::sqrt(double(sumOfSquares) / (32768.0 * 32768.0) / frameLength);
    frame.peak = float(std::clamp(double(peak) / 32768.0, 0.0, 1.0));
    frame.rms = std::clamp(float(rms), 0.0f, frame.peak);
    frame.sampleCount = frameLength;
    frame.sequence = m_sequence++;
    frame.droppedBuffers = dropped;
    return frame;
}

} // namespace tarvex
