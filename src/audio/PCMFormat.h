#pragma once

namespace tarvex {

// The layout of captured PCM as a capture source delivers it.
struct PCMFormat
{
    enum class SampleFormat { float32, float64, int16, int32, other };

    double sampleRate = 0;
    int channelCount = 0;
    SampleFormat sampleFormat = SampleFormat::float32;
    // Interleaved: one data buffer holding every channel; otherwise one data buffer per channel.
    bool interleaved = true;

    // Bytes of one sample of one channel; 0 for a format we cannot read.
    int bytesPerSample() const;

    friend bool operator==(const PCMFormat &, const PCMFormat &) = default;
};

} // namespace tarvex
