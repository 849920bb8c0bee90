#include "ExactResampler.h"
#include "FrameInspection.h"
#include "QueueExecutor.h"
#include "StreamReading.h"
#include "SyntheticBuffer.h"

#include "audio/AudioBufferPipeline.h"
#include "audio/AudioInputFailure.h"

#include <QTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

const PCMFormat stereo48k{48000, 2, PCMFormat::SampleFormat::float32, true};

SyntheticBuffer constantBuffer(qint64 frames, double value, PCMFormat format = stereo48k)
{
    return SyntheticBuffer::constant(format, frames,
                                     std::vector<double>(std::size_t(format.channelCount), value));
}

} // namespace

class AudioBufferPipelineTest : public QObject
{
    Q_OBJECT

private slots:
    void acceptsBuffersOfAtMostAQuarterSecond_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("expectedFrames");
        QTest::newRow("exactly 0.25 s") << qint64(12000) << 48000.0 << false << 12;
        QTest::newRow("one frame more") << qint64(12001) << 48000.0 << true << 0;
        QTest::newRow("empty buffer is ignored") << qint64(0) << 48000.0 << false << 0;
        QTest::newRow("no sample rate") << qint64(480) << 0.0 << true << 0;
        QTest::newRow("rate not a number") << qint64(480) << qQNaN() << true << 0;
        QTest::newRow("negative rate") << qint64(480) << -48000.0 << true << 0;
    }

    void acceptsBuffersOfAtMostAQuarterSecond()
    {
        QFETCH(qint64, frames);
        QFETCH(double, rate);
        QFETCH(bool, fails);
        QFETCH(int, expectedFrames);
        QueueExecutor queue;
        auto pipeline = AudioBufferPipeline::make(queue, ExactResampler::factory());
        PCMFormat format = stereo48k;
        format.sampleRate = rate;
        const auto buffer = constantBuffer(frames, 0.1, format);
        pipeline->enqueue(buffer.view());
        queue.runAll();
        pipeline->finish();
        queue.runAll();
        const auto contents = readStream(pipeline->stream());
        QVERIFY(contents.ended);
        const std::optional<AudioInputFailure> expected =
            fails ? std::optional(AudioInputFailure(AudioInputFailure::conversionFailed))
                  : std::nullopt;
        QCOMPARE(failureOf(contents.error), expected);
        QCOMPARE(int(contents.elements.size()), expectedFrames);
    }

    void endsWhenABufferCannotBeCopied()
    {
        QueueExecutor queue;
        auto pipeline = AudioBufferPipeline::make(queue, ExactResampler::factory());
        const QByteArray samples(480 * 8, '\0');
        // Planar stereo needs one data buffer per channel.
        const PCMBufferView planar{PCMFormat{48000, 2, PCMFormat::SampleFormat::float32, false},
                                   480,
                                   {{samples.constData(), samples.size()}}};
        pipeline->enqueue(planar);
        queue.runAll();
        const auto contents = readStream(pipeline->stream());
        QCOMPARE(failureOf(contents.error), AudioInputFailure(AudioInputFailure::conversionFailed));
        // Later buffers are ignored.
        pipeline->enqueue(constantBuffer(960, 0.1).view());
        queue.runAll();
        QVERIFY(readStream(pipeline->stream()).elements.empty());
    }

    void overloadDropsTheOldestWaitingBuffers_data()
    {
        QTest::addColumn<int>("buffers");
        QTest::addColumn<int>("expectedDropped");
        QTest::addColumn<int>("expectedFrames");
        // Quarter-second buffers: the fourth pushes the wait to 1.0 s and the oldest goes; with
        // three the wait is exactly 0.75 s, which is allowed.
        QTest::newRow("three wait") << 3 << 0 << 37;
        QTest::newRow("a fourth arrives") << 4 << 1 << 37;
        QTest::newRow("a fifth arrives") << 5 << 2 << 37;
    }

    void overloadDropsTheOldestWaitingBuffers()
    {
        QFETCH(int, buffers);
        QFETCH(int, expectedDropped);
        QFETCH(int, expectedFrames);
        QueueExecutor queue;
        auto pipeline = AudioBufferPipeline::make(queue, ExactResampler::factory());
        for (int i = 0; i < buffers; ++i)
            pipeline->enqueue(constantBuffer(12000, 0.1 * (i + 1)).view());
        queue.runAll();
        pipeline->finish();
        queue.runAll();
        const auto contents = readStream(pipeline->stream());
        QCOMPARE(int(contents.elements.size()), expectedFrames);
        // The first frame comes from the oldest buffer that was kept, and every frame reports
        // the drops.
        QCOMPARE(sampleAt(contents.elements.front(), 0),
                 PCMFrameAssembler::toInt16(float(0.1 * (expectedDropped + 1))));
        for (std::size_t i = 0; i < contents.elements.size(); ++i) {
            QCOMPARE(contents.elements[i].droppedBuffers, expectedDropped);
            QCOMPARE(contents.elements[i].sequence, quint64(i));
        }
    }

    void audioAcrossADropIsNotJoined()
    {
        QueueExecutor queue;
        auto pipeline = AudioBufferPipeline::make(queue, ExactResampler::factory());
        // 900 frames: 300 samples waiting for more.
        pipeline->enqueue(constantBuffer(900, 0.5).view());
        queue.runAll();
        for (int i = 0; i < 4; ++i)
            pipeline->enqueue(constantBuffer(12000, 0.25).view());
        queue.runAll();
        pipeline->finish();
        queue.runAll();
        const auto contents = readStream(pipeline->stream());
        // After the gap 12000 samples alone make 37 frames; joined to the 300 they would make 38,
        // the first starting with the lost stretch.
        QCOMPARE(contents.elements.size(), 37u);
        for (std::size_t i = 0; i < contents.elements.size(); ++i) {
            QCOMPARE(contents.elements[i].sequence, quint64(i));
            QCOMPARE(contents.elements[i].droppedBuffers, 1);
        }
        QCOMPARE(sampleAt(contents.elements[0], 0), PCMFrameAssembler::toInt16(0.25f));
    }

    void aSlowReaderFindsTheNewestFiftyFrames()
    {
        QueueExecutor queue;
        auto pipeline = AudioBufferPipeline::make(queue, ExactResampler::factory());
        // 80 buffers of exactly one frame each, converted at once, never read.
        for (int i = 0; i < 80; ++i) {
            pipeline->enqueue(constantBuffer(960, 0.01 * i).view());
            queue.runAll();
        }
        pipeline->finish();
        queue.runAll();
        const auto contents = readStream(pipeline->stream());
        QCOMPARE(contents.elements.size(), 50u);
        for (std::size_t i = 0; i < 50; ++i) {
            const quint64 sequence = 30 + i;
            QCOMPARE(contents.elements[i].sequence, sequence);
            // A frame reports the frames discarded before its buffer was taken for conversion.
            QCOMPARE(contents.elements[i].droppedBuffers,
                     int(std::max<qint64>(0, qint64(sequence) - 50)));
        }
    }

    void onlyTheFirstFinishDecidesTheEnd()
    {
        QueueExecutor queue;
        auto pipeline = AudioBufferPipeline::make(queue, ExactResampler::factory());
        pipeline->enqueue(constantBuffer(960, 0.1).view());
        queue.runAll();
        pipeline->finish();
        pipeline->finish();
        pipeline->finish(AudioInputFailure::restartRequired);
        queue.runAll();
        auto contents = readStream(pipeline->stream());
        QCOMPARE(contents.elements.size(), 1u);
        QVERIFY(contents.ended);
        QVERIFY(!contents.error);

        auto failing = AudioBufferPipeline::make(queue, ExactResampler::factory());
        failing->finish(AudioInputFailure::restartRequired);
        failing->finish();
        contents = readStream(failing->stream());
        QCOMPARE(failureOf(contents.error), AudioInputFailure(AudioInputFailure::restartRequired));
    }

    // A normal finish still converts what the capture handed over before it; what comes after
    // is not taken, and a failure ends the stream without converting anything more.
    void aNormalFinishConvertsWhatWasHandedOver()
    {
        QueueExecutor queue;
        auto pipeline = AudioBufferPipeline::make(queue, ExactResampler::factory());
        pipeline->enqueue(constantBuffer(960, 0.1).view());
        pipeline->finish(); // before the pass runs
        pipeline->enqueue(constantBuffer(960, 0.1).view());
        queue.runAll();
        auto contents = readStream(pipeline->stream());
        QCOMPARE(contents.elements.size(), 1u);
        QVERIFY(contents.ended);
        QVERIFY(!contents.error);

        auto failing = AudioBufferPipeline::make(queue, ExactResampler::factory());
        failing->enqueue(constantBuffer(960, 0.1).view());
        failing->finish(AudioInputFailure::deviceUnavailable);
        queue.runAll();
        contents = readStream(failing->stream());
        QVERIFY(contents.elements.empty());
        QCOMPARE(failureOf(contents.error),
                 AudioInputFailure(AudioInputFailure::deviceUnavailable));
    }

    // The resampler's tail is flushed at the end, released only as far as the input's duration
    // calls for; a pipeline whose owner lets go of it still ends its stream.
    void theEndFlushesTheResampler()
    {
        QueueExecutor queue;
        // Holds back 200 samples for good while the input runs, as a filter's latency does.
        auto pipeline = AudioBufferPipeline::make(
            queue, ExactResampler::factory(nullptr, ExactResampler::Options{0, 200, false}));
        // 0.1 s at 48 kHz: 1600 samples at 16 kHz, five whole frames.
        pipeline->enqueue(constantBuffer(4800, 0.1).view());
        queue.runAll();
        const AsyncStream<AudioPCMFrame> stream = pipeline->stream();
        QCOMPARE(readStream(stream, 4, 200).elements.size(), 4u);
        pipeline->finish();
        pipeline.reset();
        queue.runAll();
        const auto contents = readStream(stream);
        QVERIFY(contents.ended);
        QVERIFY(!contents.error);
        QCOMPARE(contents.elements.size(), 1u);
        QCOMPARE(contents.elements.front().sequence, quint64(4));
    }
};

QTEST_GUILESS_MAIN(AudioBufferPipelineTest)
#include "tst_audio_buffer_pipeline.moc"
