// CPU time to turn captured audio into caption frames: one hour of 48 kHz stereo float audio,
// handed over in 1024-frame buffers (as a capture source delivers them), copied, mixed to mono,
// resampled to 16 kHz with the product's resampler and framed.
#include "audio/AudioPCMConverter.h"
#include "audio/PCMBuffer.h"
#include "audio/SoxrResampler.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tarvex;

int main()
{
    constexpr double seconds = 3600;
    constexpr double rate = 48000;
    constexpr int channels = 2;
    constexpr qint64 framesPerBuffer = 1024;
    const auto totalFrames = qint64(seconds * rate);

    // One buffer of speech-like content (two tones), reused so that making input costs nothing.
    std::vector<float> samples(std::size_t(framesPerBuffer * channels));
    for (qint64 f = 0; f < framesPerBuffer; ++f) {
        const double t = double(f) / rate;
        samples[std::size_t(f * channels)] = float(0.3 * std::sin(2 * M_PI * 220 * t));
        samples[std::size_t(f * channels + 1)] = float(0.2 * std::sin(2 * M_PI * 1330 * t));
    }
    const PCMFormat format{rate, channels, PCMFormat::SampleFormat::float32, true};

    AudioPCMConverter converter(SoxrResampler::factory());
    std::size_t frames = 0;
    const std::clock_t start = std::clock();
    for (qint64 done = 0; done < totalFrames; done += framesPerBuffer) {
        const qint64 count = std::min(framesPerBuffer, totalFrames - done);
        const PCMBufferView view{
            format, count, {{samples.data(), qsizetype(count * channels * sizeof(float))}}};
        const auto copy = PCMBuffer::copy(view);
        frames += converter.convert(copy->view(), 0).size();
    }
    const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;

    std::printf("input: %.0f s of %.0f Hz, %d channels, 32-bit float, %lld-frame buffers\n",
                seconds, rate, channels, static_cast<long long>(framesPerBuffer));
    std::printf("output: %zu frames of 320 samples at 16 kHz (%.1f s)\n", frames,
                double(frames) * 0.02);
    std::printf("cpu time: %.2f s, %.0f x real time\n", cpu, seconds / cpu);
    return 0;
}
