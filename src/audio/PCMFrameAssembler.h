#pragma once

#include "audio/AudioPCMFrame.h"

#include <QtGlobal>

#include <span>
#include <vector>

namespace tarvex {

// Turns 16 kHz mono float samples into 16-bit samples and cuts them into measured 320-sample
// frames.
class PCMFrameAssembler
{
public:
    static constexpr int frameLength = 320;

    // Returns the frames completed by `samples`, in order, all stamped with `dropped`.
    std::vector<AudioPCMFrame> append(std::span<const float> samples, int dropped);

    // Forgets the partial frame; the sequence runs on.
    void discardSamples() { m_samples.clear(); }

    quint64 sequence() const { return m_sequence; }
    qsizetype pendingSampleCount() const { return qsizetype(m_samples.size()); }

    // Nominal-range float to 16-bit: scaled by 32768, rounded half away from zero, clamped; a
    // sample that is not finite becomes 0.
    static qint16 toInt16(float sample);

private:
    AudioPCMFrame frame(std::span<const qint16> samples, int dropped);

    std::vector<qint16> m_samples;
    quint64 m_sequence = 0;
};

} // namespace tarvex
