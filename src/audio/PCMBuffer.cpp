/*
 * Copies a borrowed capture buffer into memory of its own and lends that memory out again as a
 * view, so the audio outlives the hand-over from its source.
 */
#include "audio/PCMBuffer.h"

#include <cstring>

namespace tarvex {

std::optional<PCMBuffer> PCMBuffer::copy(const PCMBufferView &source)
{
    const PCMFormat &format = source.format;
    const int sampleBytes = format.bytesPerSample();
    if (sampleBytes == 0 || format.channelCount <= 0 || source.frameLength <= 0)
        return std::nullopt;
    const int bufferCount = format.interleaved ? 1 : format.channelCount;
    // The size of one data buffer: 480 frames of stereo float32 give 480 * 4 * 2 = 3840 bytes
    // interleaved, or 1920 in each of two buffers.
    const qint64 capacityBytes =
        source.frameLength * sampleBytes * (format.interleaved ? format.channelCount : 1);
    if (qsizetype(source.buffers.size()) != bufferCount)
        return std::nullopt;

    PCMBuffer copy;
    copy.m_format = format;
    copy.m_frameLength = source.frameLength;
    copy.m_buffers.reserve(bufferCount);
    for (const PCMBufferView::Data &data : source.buffers) {
        // More bytes than this would overrun the new array; fewer are accepted and padded below.
        if (data.data == nullptr || data.byteSize < 0 || data.byteSize > capacityBytes)
            return std::nullopt;
        QByteArray bytes(capacityBytes, Qt::Uninitialized);
        std::memcpy(bytes.data(), data.data, size_t(data.byteSize));
        // Whatever the source did not fill stays silent rather than undefined.
        std::memset(bytes.data() + data.byteSize, 0, size_t(capacityBytes - data.byteSize));
        copy.m_buffers.push_back(std::move(bytes));
    }
    return copy;
}

// Points into m_buffers, so the view must not outlive this object; byteSize is the padded size.
PCMBufferView PCMBuffer::view() const
{
    PCMBufferView view{m_format, m_frameLength, {}};
    view.buffers.reserve(m_buffers.size());
    for (const QByteArray &bytes : m_buffers)
        view.buffers.push_back({bytes.constData(), bytes.size()});
    return view;
}

} // namespace tarvex
