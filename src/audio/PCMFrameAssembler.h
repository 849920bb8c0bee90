#pragma once

#include "audio/AudioPCMFrame.h"

#include <QtGlobal>

#include <array>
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
    void discardSamples() { m_sampleCount = 0; }

    quint64 sequence() const { return m_sequence; }
    qsizetype pendingSampleCount() const { return m_sampleCount; }

    // Nominal-range float to 16-bit: scaled by 32768, rounded half away from zero, clamped; a
    // sample that is not finite becomes 0.
    static qint16 toInt16(float sample);

private:
    AudioPCMFrame frame(int dropped);

    // The frame being filled: its first m_sampleCount samples are set.
    std::array<qint16, frameLength> m_samples{};
    qsizetype m_sampleCount = 0;
    quint64 m_sequence = 0;
};

} // namespace tarvex
