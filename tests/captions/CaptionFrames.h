#pragma once

#include "audio/AudioPCMFrame.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace tarvex::test {

// A 16 kHz frame whose samples have the given level (rms) and peak: a few samples at the peak,
// the rest at the height that brings the mean square to the level, alternating in sign. Its own
// rms and peak fields are measured from the samples, as the capture does.
inline AudioPCMFrame levelFrame(quint64 sequence, double level, double peak, int sampleCount = 320)
{
    constexpr int spikes = 8;
    const double restSquare = std::max(0.0, (sampleCount * level * level - spikes * peak * peak) /
                                                (sampleCount - spikes));
    QByteArray bytes(2 * sampleCount, '\0');
    double sumOfSquares = 0;
    double measuredPeak = 0;
    for (int i = 0; i < sampleCount; ++i) {
        const double height = i < spikes ? peak : std::sqrt(restSquare);
        const auto sample = qint16(std::lround((i % 2 ? -height : height) * 32767));
        bytes[2 * i] = char(quint16(sample) & 0xff);
        bytes[2 * i + 1] = char(quint16(sample) >> 8);
        const double value = double(sample) / 32768;
        sumOfSquares += value * value;
        measuredPeak = std::max(measuredPeak, std::abs(value));
    }
    const auto rms = float(std::sqrt(sumOfSquares / sampleCount));
    return AudioPCMFrame{
        bytes, sampleCount, sequence, std::min(rms, float(measuredPeak)), float(measuredPeak), 0};
}

inline AudioPCMFrame silentFrame(quint64 sequence, int sampleCount = 320)
{
    return AudioPCMFrame{QByteArray(2 * sampleCount, '\0'), sampleCount, sequence, 0, 0, 0};
}

} // namespace tarvex::test
