#include "audio/AudioPCMConverter.h"

#include "audio/AudioInputFailure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <span>

namespace tarvex {

namespace {

constexpr double outputRate = 16000;
constexpr double countingTolerance = 0.000001;
constexpr qint64 extraOutputCapacity = 64;

template <typename T>
float readSample(const void *data, qint64 index)
{
    T value;
    std::memcpy(&value, static_cast<const char *>(data) + index * qint64(sizeof(T)), sizeof(T));
    if constexpr (std::is_same_v<T, qint16>)
        return float(value) * 0x1p-15f;
    else if constexpr (std::is_same_v<T, qint32>)
        return float(value) * 0x1p-31f;
    else
        return float(value);
}

// Each mono sample is the sum of the frame's channel values divided by the channel count. The
// channels are added one after another over the whole buffer, in the same order as frame by
// frame, so that the compiler can vectorise the loops.
template <typename T>
void mixDown(const PCMBufferView &buffer, std::span<float> mono)
{
    const int channels = buffer.format.channelCount;
    const bool interleaved = buffer.format.interleaved;
    std::fill(mono.begin(), mono.end(), 0.0f);
    for (int c = 0; c < channels; ++c) {
        const void *data = buffer.buffers[interleaved ? 0 : std::size_t(c)].data;
        const qint64 first = interleaved ? c : 0;
        const qint64 stride = interleaved ? channels : 1;
        for (std::size_t f = 0; f < mono.size(); ++f)
            mono[f] += readSample<T>(data, first + qint64(f) * stride);
    }
    for (float &sample : mono)
        sample /= float(channels);
}

} // namespace

AudioPCMConverter::AudioPCMConverter(ResamplerFactory makeResampler)
    : m_makeResampler(std::move(makeResampler))
{ }

void AudioPCMConverter::monoMix(const PCMBufferView &buffer)
{
    const PCMFormat &format = buffer.format;
    const qint64 frames = buffer.frameLength;
    const int channels = format.channelCount;
    const qint64 sampleBytes = format.bytesPerSample();
    if (sampleBytes == 0)
        throw AudioInputFailure(AudioInputFailure::conversionFailed);

    // Every data buffer read must be present and hold the samples it is read for.
    const int bufferCount = format.interleaved ? 1 : channels;
    const qint64 neededBytes = frames * sampleBytes * (format.interleaved ? channels : 1);
    if (qsizetype(buffer.buffers.size()) < bufferCount)
        throw AudioInputFailure(AudioInputFailure::conversionFailed);
    for (int b = 0; b < bufferCount; ++b) {
        if (buffer.buffers[b].data == nullptr || buffer.buffers[b].byteSize < neededBytes)
            throw AudioInputFailure(AudioInputFailure::conversionFailed);
    }

    m_mono.resize(static_cast<std::size_t>(frames));
    switch (format.sampleFormat) {
    case PCMFormat::SampleFormat::float32:
        mixDown<float>(buffer, m_mono);
        break;
    case PCMFormat::SampleFormat::float64:
        mixDown<double>(buffer, m_mono);
        break;
    case PCMFormat::SampleFormat::int16:
        mixDown<qint16>(buffer, m_mono);
        break;
    case PCMFormat::SampleFormat::int32:
        mixDown<qint32>(buffer, m_mono);
        break;
    case PCMFormat::SampleFormat::other:
        throw AudioInputFailure(AudioInputFailure::conversionFailed);
    }
}

std::vector<AudioPCMFrame> AudioPCMConverter::convert(const PCMBufferView &buffer, int dropped)
{
    const double rate = buffer.format.sampleRate;
    if (!(rate > 0) || !std::isfinite(rate) || buffer.format.channelCount <= 0 ||
        buffer.frameLength < 0)
        throw AudioInputFailure(AudioInputFailure::conversionFailed);

    monoMix(buffer);

    // A new input rate starts the resampler and the counting afresh; a change of channel count
    // or sample format alone does not, since the mono mix hides it.
    if (m_rate != rate) {
        m_assembler.discardSamples();
        m_rate = rate;
        m_expectedSamples = 0;
        m_producedSamples = 0;
        m_pendingOutput.clear();
        m_converter.reset();
        try {
            m_converter = m_makeResampler(rate);
        } catch (const std::exception &) {
            // Decision: a resampler that cannot be made is a conversion failure like any other.
        }
    }
    if (!m_converter)
        throw AudioInputFailure(AudioInputFailure::conversionFailed);

    const double exact = double(buffer.frameLength) * outputRate / m_rate;
    m_expectedSamples += exact;
    const auto capacity = std::size_t(std::ceil(exact) + double(extraOutputCapacity));
    std::vector<float> output;
    try {
        output = m_converter->process(m_mono, capacity);
    } catch (const std::exception &) {
        throw AudioInputFailure(AudioInputFailure::conversionFailed);
    }
    return releaseOutput(output, capacity, dropped);
}

std::vector<AudioPCMFrame> AudioPCMConverter::flush(int dropped)
{
    if (!m_converter)
        return {};
    const auto target = qint64(std::floor(m_expectedSamples + countingTolerance));
    const qint64 missing =
        std::max(qint64(0), target - m_producedSamples - qint64(m_pendingOutput.size()));
    const auto capacity = std::size_t(missing + extraOutputCapacity);
    std::vector<float> output;
    try {
        output = m_converter->flush(capacity);
    } catch (const std::exception &) {
        throw AudioInputFailure(AudioInputFailure::conversionFailed);
    }
    std::vector<AudioPCMFrame> frames = releaseOutput(output, capacity, dropped);
    discardPendingSamples();
    return frames;
}

std::vector<AudioPCMFrame> AudioPCMConverter::releaseOutput(const std::vector<float> &output,
                                                            std::size_t capacity, int dropped)
{
    m_pendingOutput.insert(m_pendingOutput.end(), output.begin(),
                           output.begin() + std::ptrdiff_t(std::min(output.size(), capacity)));

    const auto target = qint64(std::floor(m_expectedSamples + countingTolerance));
    const qint64 release =
        std::clamp(target - m_producedSamples, qint64(0), qint64(m_pendingOutput.size()));
    m_producedSamples += release;
    std::vector<AudioPCMFrame> frames =
        m_assembler.append(std::span(m_pendingOutput).first(std::size_t(release)), dropped);
    // What stays ran ahead of the input duration: a few samples from a resampler that keeps to
    // its ratio.
    m_pendingOutput.erase(m_pendingOutput.begin(),
                          m_pendingOutput.begin() + std::ptrdiff_t(release));
    return frames;
}

void AudioPCMConverter::discardPendingSamples()
{
    m_converter.reset();
    m_rate = 0;
    m_expectedSamples = 0;
    m_producedSamples = 0;
    m_pendingOutput.clear();
    m_assembler.discardSamples();
}

} // namespace tarvex
