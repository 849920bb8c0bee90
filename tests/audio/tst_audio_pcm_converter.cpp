#include "ExactResampler.h"
#include "FrameInspection.h"
#include "SyntheticBuffer.h"

#include "audio/AudioInputFailure.h"
#include "audio/AudioPCMConverter.h"
#include "audio/PCMFrameAssembler.h"
#include "audio/SoxrResampler.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;
using SampleFormat = PCMFormat::SampleFormat;

Q_DECLARE_METATYPE(PCMFormat)
Q_DECLARE_METATYPE(ExactResampler::Options)

namespace {

PCMFormat format(double rate, int channels, SampleFormat sampleFormat = SampleFormat::float32,
                 bool interleaved = true)
{
    return PCMFormat{rate, channels, sampleFormat, interleaved};
}

std::vector<AudioPCMFrame> feed(AudioPCMConverter &converter, PCMFormat bufferFormat,
                                std::vector<qint64> bufferLengths, double value = 0.25)
{
    std::vector<AudioPCMFrame> frames;
    for (qint64 length : bufferLengths) {
        const auto buffer = SyntheticBuffer::constant(
            bufferFormat, length,
            std::vector<double>(std::size_t(bufferFormat.channelCount), value));
        for (AudioPCMFrame &frame : converter.convert(buffer.view(), 0))
            frames.push_back(std::move(frame));
    }
    return frames;
}

} // namespace

class AudioPCMConverterTest : public QObject
{
    Q_OBJECT

private slots:
    void mixesEveryInputFormatToMono_data()
    {
        QTest::addColumn<PCMFormat>("bufferFormat");
        QTest::addColumn<int>("expectedSample");
        // Left 0.5, right 0.25: stereo mixes to 0.375 (12288), mono stays 0.5 (16384).
        for (double rate : {44100.0, 48000.0}) {
            for (auto [sampleFormat, name] : {std::pair{SampleFormat::float32, "float32"},
                                              std::pair{SampleFormat::float64, "float64"},
                                              std::pair{SampleFormat::int16, "int16"},
                                              std::pair{SampleFormat::int32, "int32"}}) {
                const QByteArray prefix = QByteArray(name) + " " + QByteArray::number(rate);
                QTest::newRow(prefix + " mono") << format(rate, 1, sampleFormat) << 16384;
                QTest::newRow(prefix + " stereo interleaved")
                    << format(rate, 2, sampleFormat, true) << 12288;
                QTest::newRow(prefix + " stereo planar")
                    << format(rate, 2, sampleFormat, false) << 12288;
            }
        }
    }

    void mixesEveryInputFormatToMono()
    {
        QFETCH(PCMFormat, bufferFormat);
        QFETCH(int, expectedSample);
        AudioPCMConverter converter(ExactResampler::factory());
        std::vector<AudioPCMFrame> frames;
        // 0.2 s in 1024-frame buffers plus a remainder, the way a capture tap delivers them.
        const auto total = qint64(bufferFormat.sampleRate / 5);
        qint64 done = 0;
        while (done < total) {
            const qint64 length = std::min<qint64>(1024, total - done);
            const auto buffer = SyntheticBuffer(bufferFormat, length,
                                                [](qint64, int c) { return c == 0 ? 0.5 : 0.25; });
            for (AudioPCMFrame &frame : converter.convert(buffer.view(), 0))
                frames.push_back(std::move(frame));
            done += length;
        }
        QCOMPARE(frames.size(), 10u); // 3200 samples at 16 kHz
        for (std::size_t i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].sequence, quint64(i));
            QCOMPARE(sampleAt(frames[i], 0), qint16(expectedSample));
            QCOMPARE(sampleAt(frames[i], 319), qint16(expectedSample));
        }
    }

    void releasesExactlyWhatTheInputDurationCallsFor_data()
    {
        QTest::addColumn<ExactResampler::Options>("options");
        QTest::addColumn<int>("framesAfterHalfSecond");
        QTest::addColumn<int>("framesAfterMore");
        // 22050 frames at 44100 Hz are 8000 samples: 25 frames. A further 0.1 s brings 1600
        // samples, 5 frames more. A resampler that puts out too much never raises the count; one
        // that lags releases less, and makes it up once its output catches up.
        QTest::newRow("exact") << ExactResampler::Options{} << 25 << 30;
        QTest::newRow("puts out extra samples") << ExactResampler::Options{7, 0} << 25 << 30;
        QTest::newRow("lags by 100 samples") << ExactResampler::Options{0, 100} << 24 << 29;
        QTest::newRow("lags, then catches up") << ExactResampler::Options{30, 700} << 24 << 30;
    }

    void releasesExactlyWhatTheInputDurationCallsFor()
    {
        QFETCH(ExactResampler::Options, options);
        QFETCH(int, framesAfterHalfSecond);
        QFETCH(int, framesAfterMore);
        AudioPCMConverter converter(ExactResampler::factory(nullptr, options));
        std::vector<qint64> lengths(21, 1024);
        lengths.push_back(546);
        auto frames = feed(converter, format(44100, 2, SampleFormat::int16), lengths);
        QCOMPARE(int(frames.size()), framesAfterHalfSecond);
        const auto more = feed(converter, format(44100, 2, SampleFormat::int16), {1470, 2940});
        frames.insert(frames.end(), more.begin(), more.end());
        QCOMPARE(int(frames.size()), framesAfterMore);
        for (std::size_t i = 0; i < frames.size(); ++i)
            QCOMPARE(frames[i].sequence, quint64(i));
    }

    void tenMillisecondsMakeNoFrame()
    {
        AudioPCMConverter converter(ExactResampler::factory());
        QVERIFY(feed(converter, format(48000, 2, SampleFormat::int16), {480}).empty());
        // The 160 released samples wait for the next 160.
        QCOMPARE(feed(converter, format(48000, 2, SampleFormat::int16), {480}).size(), 1u);
    }

    void aNewRateStartsAfreshWithoutASequenceGap()
    {
        auto madeFor = std::make_shared<std::vector<double>>();
        AudioPCMConverter converter(ExactResampler::factory(madeFor));
        // 2000 frames at 48 kHz: two frames and 26 samples waiting.
        auto frames = feed(converter, format(48000, 1), {1000, 1000});
        QCOMPARE(frames.size(), 2u);
        // A change of layout or sample format at the same rate keeps the partial frame.
        frames = feed(converter, format(48000, 2, SampleFormat::int16, false), {882});
        QCOMPARE(frames.size(), 1u); // 26 + 294 = 320
        QCOMPARE(frames[0].sequence, 2u);
        QCOMPARE(*madeFor, std::vector<double>({48000}));

        // 441 frames at 48 kHz leave 147 samples waiting; 44.1 kHz drops them: 0.02 s at the new
        // rate makes exactly one frame, numbered on.
        QVERIFY(feed(converter, format(48000, 1), {441}).empty());
        frames = feed(converter, format(44100, 1), {882});
        QCOMPARE(frames.size(), 1u);
        QCOMPARE(frames[0].sequence, 3u);
        QCOMPARE(*madeFor, std::vector<double>({48000, 44100}));
    }

    void discardingForgetsThePartialFrameAndTheResampler()
    {
        auto madeFor = std::make_shared<std::vector<double>>();
        AudioPCMConverter converter(ExactResampler::factory(madeFor, {0, 10}));
        QCOMPARE(feed(converter, format(16000, 1), {300}).size(), 0u);
        converter.discardPendingSamples();
        // 300 + 30 would have made a frame; after the discard 330 more are needed, of which the
        // new resampler holds back 10.
        QCOMPARE(feed(converter, format(16000, 1), {320}).size(), 0u);
        const auto frames = feed(converter, format(16000, 1), {10});
        QCOMPARE(frames.size(), 1u);
        QCOMPARE(frames[0].sequence, 0u);
        QCOMPARE(*madeFor, std::vector<double>({16000, 16000}));
    }

    void stampsTheDropCount()
    {
        AudioPCMConverter converter(ExactResampler::factory());
        const auto buffer = SyntheticBuffer::constant(format(16000, 1), 640, {0.1});
        const auto frames = converter.convert(buffer.view(), 3);
        QCOMPARE(frames.size(), 2u);
        QCOMPARE(frames[0].droppedBuffers, 3);
        QCOMPARE(frames[1].droppedBuffers, 3);
    }

    // The product's resampler behind the same counting: a 1 kHz tone at 48 kHz stereo keeps its
    // level, and the released total never runs ahead of the input duration.
    void convertsAToneWithTheProductResampler()
    {
        AudioPCMConverter converter(SoxrResampler::factory());
        const PCMFormat stereo = format(48000, 2);
        std::vector<AudioPCMFrame> frames;
        for (int buffer = 0; buffer < 47; ++buffer) { // 47 × 1024 frames: just over 1 s
            const qint64 start = buffer * 1024;
            const auto tone = SyntheticBuffer(stereo, 1024, [start](qint64 f, int) {
                return 0.5 * std::sin(2 * M_PI * 1000 * double(start + f) / 48000);
            });
            for (AudioPCMFrame &frame : converter.convert(tone.view(), 0))
                frames.push_back(std::move(frame));
        }
        const std::size_t exact = 47 * 1024 / 3 / 320; // 50 frames
        QVERIFY(frames.size() <= exact);
        QVERIFY(frames.size() >= exact - 2);
        for (std::size_t i = 5; i < frames.size(); ++i) {
            QCOMPARE(frames[i].sequence, quint64(i));
            QVERIFY(std::abs(frames[i].rms - float(0.5 / std::sqrt(2.0))) < 0.01f);
            QVERIFY(std::abs(frames[i].peak - 0.5f) < 0.02f);
        }
    }

    // At the end of a stream the resampler's tail is flushed: the whole input gives the frames
    // that the frame rule makes of it, floor(floor(n × 16000 / rate) / 320), and the last of
    // them carries the end of the signal (a tone over its last 40 ms, after silence).
    void theEndOfAStreamIsFlushed_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("inputFrames");
        QTest::addColumn<int>("expectedFrames");
        // 25600 frames: 8533 samples at 16 kHz, 26 frames and 213 samples left over.
        QTest::newRow("48 kHz") << 48000.0 << qint64(25600) << 26;
        // 24052 frames: 8726 samples at 16 kHz, 27 frames and 86 samples left over.
        QTest::newRow("44.1 kHz") << 44100.0 << qint64(24052) << 27;
    }

    void theEndOfAStreamIsFlushed()
    {
        QFETCH(double, rate);
        QFETCH(qint64, inputFrames);
        QFETCH(int, expectedFrames);
        AudioPCMConverter converter(SoxrResampler::factory());
        const PCMFormat stereo = format(rate, 2);
        const auto toneFrom = inputFrames - qint64(rate * 0.04);
        std::vector<AudioPCMFrame> frames;
        for (qint64 start = 0; start < inputFrames; start += 1024) {
            const auto buffer = SyntheticBuffer(
                stereo, std::min<qint64>(1024, inputFrames - start), [&](qint64 f, int) {
                    const qint64 at = start + f;
                    return at < toneFrom ? 0.0
                                         : 0.5 * std::sin(2 * M_PI * 1000 * double(at) / rate);
                });
            for (AudioPCMFrame &frame : converter.convert(buffer.view(), 0))
                frames.push_back(std::move(frame));
        }
        // The filter still holds the last milliseconds.
        QVERIFY(int(frames.size()) < expectedFrames);
        for (AudioPCMFrame &frame : converter.flush(0))
            frames.push_back(std::move(frame));
        QCOMPARE(int(frames.size()), expectedFrames);
        for (std::size_t i = 0; i < frames.size(); ++i)
            QCOMPARE(frames[i].sequence, quint64(i));
        QVERIFY(frames.front().peak < 0.01f);
        QVERIFY(std::abs(frames.back().rms - float(0.5 / std::sqrt(2.0))) < 0.02f);
        QVERIFY(std::abs(frames.back().peak - 0.5f) < 0.03f);
        // Nothing is left for a later flush; the next input starts afresh.
        QVERIFY(converter.flush(0).empty());
    }

    void refusesWhatItCannotConvert_data()
    {
        QTest::addColumn<PCMFormat>("bufferFormat");
        QTest::addColumn<int>("dataBuffers");
        QTest::addColumn<int>("shortBy");
        QTest::addColumn<bool>("nullData");
        QTest::addColumn<ExactResampler::Options>("options");
        const ExactResampler::Options fine{};
        QTest::newRow("no sample rate") << format(0, 1) << 1 << 0 << false << fine;
        QTest::newRow("rate not a number") << format(qQNaN(), 1) << 1 << 0 << false << fine;
        QTest::newRow("no channels") << format(48000, 0) << 1 << 0 << false << fine;
        QTest::newRow("unknown sample format")
            << format(48000, 1, SampleFormat::other) << 1 << 0 << false << fine;
        QTest::newRow("planar stereo with one data buffer")
            << format(48000, 2, SampleFormat::float32, false) << 1 << 0 << false << fine;
        QTest::newRow("missing data pointer") << format(48000, 2) << 1 << 0 << true << fine;
        QTest::newRow("data shorter than the frame length")
            << format(48000, 2) << 1 << 4 << false << fine;
        QTest::newRow("resampler cannot be made") << format(44100.5, 1) << 1 << 0 << false << fine;
        QTest::newRow("resampler fails")
            << format(48000, 1) << 1 << 0 << false << ExactResampler::Options{0, 0, true};
    }

    void refusesWhatItCannotConvert()
    {
        QFETCH(PCMFormat, bufferFormat);
        QFETCH(int, dataBuffers);
        QFETCH(int, shortBy);
        QFETCH(bool, nullData);
        QFETCH(ExactResampler::Options, options);
        const QByteArray data(4096, '\0');
        PCMBufferView view{bufferFormat, 256, {}};
        for (int i = 0; i < dataBuffers; ++i)
            view.buffers.push_back({nullData ? nullptr : data.constData(),
                                    256 * 4 * std::max(bufferFormat.channelCount, 1) - shortBy});
        AudioPCMConverter converter(ExactResampler::factory(nullptr, options));
        try {
            converter.convert(view, 0);
            QFAIL("the buffer was converted");
        } catch (const AudioInputFailure &failure) {
            QCOMPARE(failure, AudioInputFailure(AudioInputFailure::conversionFailed));
        }
    }
};

QTEST_GUILESS_MAIN(AudioPCMConverterTest)
#include "tst_audio_pcm_converter.moc"
