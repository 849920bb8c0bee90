/*
 * Makes PCM test input: the constructor samples a function at each frame and channel, converts the
 * values to the requested sample format and keeps the bytes in QByteArrays. An interleaved format
 * uses one byte array, a planar one an array per channel. view() then hands out pointers to those
 * bytes, so the object has to outlive the use of a view.
 */
#pragma once

#include "audio/PCMBufferView.h"

#include <QByteArray>

#include <cstring>
#include <functional>
#include <vector>

namespace tarvex::test {

// A captured buffer made from a function of (frame, channel) in nominal range, stored in any of
// the sample formats and layouts a capture source may deliver.
class SyntheticBuffer
{
public:
    SyntheticBuffer(PCMFormat format, qint64 frames,
                    const std::function<double(qint64, int)> &value)
        : m_format(format), m_frames(frames)
    {
        const int bufferCount = format.interleaved ? 1 : format.channelCount;
        const int perBuffer = format.interleaved ? format.channelCount : 1;
        // A format that reports no size gets 4 bytes, the room that write() needs for the float it
        // stores for other.
        const int sampleBytes = format.bytesPerSample() > 0 ? format.bytesPerSample() : 4;
        m_data.assign(std::size_t(bufferCount), QByteArray(frames * perBuffer * sampleBytes, '\0'));
        for (qint64 f = 0; f < frames; ++f) {
            for (int c = 0; c < format.channelCount; ++c) {
                QByteArray &bytes = m_data[std::size_t(format.interleaved ? 0 : c)];
                // Stereo frame 3, channel 1: interleaved it is sample 3 * 2 + 1 = 7 of the only
                // array, planar it is sample 3 of array 1.
                const qint64 index = format.interleaved ? f * format.channelCount + c : f;
                write(bytes.data() + index * sampleBytes, value(f, c));
            }
        }
    }

    // A buffer of one constant value per channel.
    static SyntheticBuffer constant(PCMFormat format, qint64 frames, std::vector<double> channels)
    {
        return SyntheticBuffer(format, frames,
                               [channels](qint64, int c) { return channels[std::size_t(c)]; });
    }

    PCMBufferView view() const
    {
        PCMBufferView view{m_format, m_frames, {}};
        for (const QByteArray &bytes : m_data)
            view.buffers.push_back({bytes.constData(), bytes.size()});
        return view;
    }

private:
    void write(char *at, double value) const
    {
        switch (m_format.sampleFormat) {
        case PCMFormat::SampleFormat::float32:
            store(at, float(value));
            break;
        case PCMFormat::SampleFormat::float64:
            store(at, value);
            break;
        case PCMFormat::SampleFormat::int16:
            // 0.5 becomes 16384; a fraction is cut off toward zero.
            store(at, qint16(value * 32768.0));
            break;
        case PCMFormat::SampleFormat::int32:
            store(at, qint32(value * 2147483648.0));
            break;
        case PCMFormat::SampleFormat::other:
            store(at, float(value));
            break;
        }
    }

    template <typename T>
    static void store(char *at, T value)
    {
        // Copied bytewise, because the address need not be aligned for T.
        std::memcpy(at, &value, sizeof(T));
    }

    PCMFormat m_format;
    qint64 m_frames;
    std::vector<QByteArray> m_data;
};

} // namespace tarvex::test
