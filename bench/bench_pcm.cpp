// CPU time to turn captured audio into caption frames, next to sox doing the same conversion of
// the same signal: one hour of 48 kHz stereo float audio, handed over in 1024-frame buffers (as a
// capture source delivers them), copied, mixed to mono, resampled to 16 kHz with the product's
// resampler and framed as 16-bit samples. Usage: bench_pcm [seconds] [runs]; each side runs
// `runs` times and the median CPU time counts.
#include "audio/AudioPCMConverter.h"
#include "audio/PCMBuffer.h"
#include "audio/SoxrResampler.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using namespace tarvex;

extern char **environ;

namespace {

constexpr double rate = 48000;
constexpr int channels = 2;
constexpr qint64 framesPerBuffer = 1024;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// Our side, in CPU time of this process: every buffer is copied as the pipeline copies it, then
// converted.
double convert(const std::vector<float> &samples, qint64 totalFrames, std::size_t &frames)
{
    const PCMFormat format{rate, channels, PCMFormat::SampleFormat::float32, true};
    AudioPCMConverter converter(SoxrResampler::factory());
    frames = 0;
    const std::clock_t start = std::clock();
    for (qint64 done = 0; done < totalFrames; done += framesPerBuffer) {
        const qint64 count = std::min(framesPerBuffer, totalFrames - done);
        const PCMBufferView view{
            format, count, {{samples.data(), qsizetype(count * channels * sizeof(float))}}};
        const auto copy = PCMBuffer::copy(view);
        frames += converter.convert(copy->view(), 0).size();
    }
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

// The same signal as raw interleaved floats in a file for sox to read.
bool writeSignal(QTemporaryFile &file, const std::vector<float> &samples, qint64 totalFrames)
{
    if (!file.open())
        return false;
    for (qint64 done = 0; done < totalFrames; done += framesPerBuffer) {
        const qint64 count = std::min(framesPerBuffer, totalFrames - done);
        const auto bytes = qint64(count * channels * qint64(sizeof(float)));
        if (file.write(reinterpret_cast<const char *>(samples.data()), bytes) != bytes)
            return false;
    }
    return file.flush();
}

// sox's side, in CPU time (user + system) of the sox process; none when sox fails.
std::optional<double> runSox(const QString &sox, const QString &input)
{
    const QByteArray path = input.toLocal8Bit();
    const std::string rateText = std::to_string(int(rate));
    const std::string channelText = std::to_string(channels);
    // -D: no dither, since ours rounds; "rate -h -M": libsoxr's high quality with a minimum-phase
    // filter, as our resampler is set up.
    std::vector<std::string> arguments{"sox",
                                       "-D",
                                       "-t",
                                       "raw",
                                       "-r",
                                       rateText,
                                       "-c",
                                       channelText,
                                       "-e",
                                       "floating-point",
                                       "-b",
                                       "32",
                                       path.toStdString(),
                                       "-t",
                                       "raw",
                                       "-e",
                                       "signed-integer",
                                       "-b",
                                       "16",
                                       "/dev/null",
                                       "channels",
                                       "1",
                                       "rate",
                                       "-h",
                                       "-M",
                                       "16000"};
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const QByteArray program = sox.toLocal8Bit();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main(int argc, char **argv)
{
    const double duration = argc > 1 ? std::atof(argv[1]) : 3600;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!(duration > 0))
        return 2;
    const auto totalFrames = qint64(duration * rate);

    // One buffer of speech-like content (two tones), reused so that making input costs nothing.
    std::vector<float> samples(std::size_t(framesPerBuffer * channels));
    for (qint64 f = 0; f < framesPerBuffer; ++f) {
        const double t = double(f) / rate;
        samples[std::size_t(f * channels)] = float(0.3 * std::sin(2 * M_PI * 220 * t));
        samples[std::size_t(f * channels + 1)] = float(0.2 * std::sin(2 * M_PI * 1330 * t));
    }

    std::printf("input: %.0f s of %.0f Hz, %d channels, 32-bit float, %lld-frame buffers; "
                "median of %d runs per side\n",
                duration, rate, channels, static_cast<long long>(framesPerBuffer), runs);
    std::vector<double> ours;
    std::size_t frames = 0;
    for (int run = 0; run < runs; ++run)
        ours.push_back(convert(samples, totalFrames, frames));
    const double oursCpu = median(ours);
    std::printf("ours: copy each buffer, mix to mono, soxr HQ minimum phase to 16 kHz, 16-bit "
                "320-sample frames with levels\n");
    std::printf("  output: %zu frames (%.1f s)\n", frames, double(frames) * 0.02);
    std::printf("  cpu time: %.2f s, %.0f x real time\n", oursCpu, duration / oursCpu);
    std::fflush(stdout);

    const QString soxProgram = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (soxProgram.isEmpty()) {
        std::printf("sox: not installed; no comparison\n");
        return 0;
    }
    QTemporaryFile signal;
    if (!writeSignal(signal, samples, totalFrames)) {
        std::printf("sox: cannot write the signal to a temporary file; no comparison\n");
        return 1;
    }
    std::vector<double> sox;
    for (int run = 0; run < runs; ++run) {
        const std::optional<double> cpu = runSox(soxProgram, signal.fileName());
        if (!cpu) {
            std::printf("sox: the conversion failed; no comparison\n");
            return 1;
        }
        sox.push_back(*cpu);
    }
    const double soxCpu = median(sox);
    std::printf("sox: read the same signal from a raw file, mix to mono, rate -h -M to 16 kHz, "
                "16-bit without dither, to /dev/null\n");
    std::printf("  cpu time: %.2f s, %.0f x real time\n", soxCpu, duration / soxCpu);
    std::printf("ratio ours / sox: %.2f\n", oursCpu / soxCpu);
    return 0;
}
