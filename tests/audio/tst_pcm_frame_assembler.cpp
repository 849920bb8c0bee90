/*
 * Feeds float samples to PCMFrameAssembler and checks the 16-bit frames that come back: rounding
 * and clamping, byte order, rms and peak, frame numbers and leftover samples. Each slot ending in
 * _data supplies the rows for the test of the same name. A call with exactly 320 samples on an
 * empty assembler yields one frame, which the value and level tests rely on. The last test leaves
 * remainders instead, so the order of its calls matters.
 */
#include "FrameInspection.h"

#include "audio/PCMFrameAssembler.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tarvex;

class PCMFrameAssemblerTest : public QObject
{
    Q_OBJECT

private:
    static AudioPCMFrame constantFrame(qint16 sample)
    {
        // Dividing by 32768, a power of two, is exact in float, so each 16-bit value survives the
        // round trip: 16384 becomes 0.5 and then 16384 again.
        PCMFrameAssembler assembler;
        const std::vector<float> samples(320, float(sample) / 32768.0f);
        auto frames = assembler.append(samples, 0);
        return frames.at(0);
    }

private slots:
    void convertsFloatSamplesToInt16_data()
    {
        QTest::addColumn<float>("input");
        QTest::addColumn<int>("expected");
        // Scaling gives 32768, one more than a 16-bit sample can hold, so the result is clamped;
        // the negative side reaches -32768 without clamping.
        QTest::newRow("full scale") << 1.0f << 32767;
        QTest::newRow("negative full scale") << -1.0f << -32768;
        QTest::newRow("half") << 0.5f << 16384;
        // 0.00001526 * 32768 is about 0.50004, which rounds to 1; the 0.0000150 row gives about
        // 0.4915 and stays at 0.
        QTest::newRow("just over half a step") << 0.00001526f << 1;
        QTest::newRow("just over half a step, negative") << -0.00001526f << -1;
        QTest::newRow("half a step rounds away from zero") << float(0.5 / 32768) << 1;
        QTest::newRow("negative half a step rounds away from zero") << float(-0.5 / 32768) << -1;
        QTest::newRow("under half a step") << 0.0000150f << 0;
        QTest::newRow("over full scale") << 2.5f << 32767;
        QTest::newRow("far under full scale") << -1e30f << -32768;
        // Infinities become silence, unlike finite values out of range such as -1e30, which clamp
        // to the nearest end.
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << 0;
        QTest::newRow("negative infinite") << -std::numeric_limits<float>::infinity() << 0;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
    }

    void convertsFloatSamplesToInt16()
    {
        QFETCH(float, input);
        QFETCH(int, expected);
        PCMFrameAssembler assembler;
        std::vector<float> samples(320, 0.0f);
        // Writing and reading the same index among zeros also shows that the sample keeps its
        // place in the frame.
        samples[7] = input;
        const auto frames = assembler.append(samples, 0);
        QCOMPARE(frames.size(), 1u);
        QCOMPARE(int(test::sampleAt(frames[0], 7)), expected);
    }

    // Every half step between two 16-bit values, and the float just nearer zero: a half step
    // goes away from zero, anything nearer zero stays on the nearer value. Rounding in single
    // precision, rounding half to even or a sum that is not exact goes wrong on some of these.
    void roundsEveryHalfStepAwayFromZero()
    {
        const auto clamped = [](int value) { return std::clamp(value, -32768, 32767); };
        // Both ends lie half a step outside the 16-bit range, so they exercise the clamp: step
        // 32767 gives 32767.5, whose away value 32768 is clamped to 32767.
        for (int step = -32769; step <= 32767; ++step) {
            const float half = float((step + 0.5) / 32768);
            const float inner = std::nextafter(half, 0.0f);
            // Away from zero means up for positive halves and down for negative ones: step 2 is
            // 2.5, with away 3 and near 2; step -3 is -2.5, with away -3 and near -2.
            const int away = step >= 0 ? step + 1 : step;
            const int near = step >= 0 ? step : step + 1;
            if (PCMFrameAssembler::toInt16(half) != clamped(away) ||
                PCMFrameAssembler::toInt16(inner) != clamped(near))
                QFAIL(qPrintable(QStringLiteral("half step after %1").arg(step)));
        }
    }

    void measuresFrames_data()
    {
        QTest::addColumn<int>("sample");
        QTest::addColumn<float>("rms");
        QTest::addColumn<float>("peak");
        QTest::newRow("silence") << 0 << 0.0f << 0.0f;
        QTest::newRow("half scale") << 16384 << 0.5f << 0.5f;
        // Levels are fractions of 32768, so only this sample value reaches exactly 1.0; its
        // magnitude does not fit in a qint16.
        QTest::newRow("negative full scale") << -32768 << 1.0f << 1.0f;
        QTest::newRow("one step") << 1 << float(1.0 / 32768) << float(1.0 / 32768);
    }

    void measuresFrames()
    {
        QFETCH(int, sample);
        QFETCH(float, rms);
        QFETCH(float, peak);
        const AudioPCMFrame frame = constantFrame(qint16(sample));
        QCOMPARE(frame.rms, rms);
        QCOMPARE(frame.peak, peak);
        QCOMPARE(frame.sampleCount, 320);
        QCOMPARE(frame.bytes.size(), 640);
    }

    void writesLittleEndianSamples()
    {
        PCMFrameAssembler assembler;
        std::vector<float> samples(320, 0.0f);
        samples[0] = float(0x1234) / 32768.0f;
        samples[1] = -1.0f;
        samples[319] = float(-2) / 32768.0f;
        const AudioPCMFrame frame = assembler.append(samples, 0).at(0);
        // The explicit length is needed because the third byte is zero, which would otherwise end
        // the literal. 0x1234 is stored as 34 12, and -32768, or 0x8000, as 00 80.
        QCOMPARE(frame.bytes.left(4), QByteArray("\x34\x12\x00\x80", 4));
        QCOMPARE(frame.bytes.right(2), QByteArray("\xFE\xFF", 2));
        // rms over the mixed frame, measured on the 16-bit values.
        const double sumOfSquares = std::pow(0x1234 / 32768.0, 2) + 1.0 + std::pow(2 / 32768.0, 2);
        QCOMPARE(frame.rms, float(std::sqrt(sumOfSquares / 320)));
        QCOMPARE(frame.peak, 1.0f);
    }

    // A single-precision sum of squares puts the rms above the peak for tens of thousands of
    // constant frames; the speech connection refuses such frames as invalid audio.
    void levelsStayOrderedForEveryConstantFrame()
    {
        // The counter is an int because a qint16 could never exceed 32767 and the loop would not
        // end.
        for (int sample = -32768; sample <= 32767; ++sample) {
            const AudioPCMFrame frame = constantFrame(qint16(sample));
            // Negating the whole chain makes a NaN level fail too, since every comparison with NaN
            // is false.
            if (!(0.0f <= frame.rms && frame.rms <= frame.peak && frame.peak <= 1.0f))
                QFAIL(qPrintable(QStringLiteral("sample %1: rms %2 peak %3")
                                     .arg(sample)
                                     .arg(double(frame.rms), 0, 'g', 9)
                                     .arg(double(frame.peak), 0, 'g', 9)));
        }
    }

    void levelsStayOrderedForRandomFrames()
    {
        // The fixed seed repeats the same frames on each run, so a failure can be reproduced.
        QRandomGenerator random(20240611);
        PCMFrameAssembler assembler;
        for (int round = 0; round < 2000; ++round) {
            std::vector<float> samples(320);
            // Scales run up to 1.2, so some rounds include samples beyond full scale that must be
            // clamped before they are measured.
            const double scale = random.bounded(1.2);
            for (float &sample : samples)
                sample = float((random.generateDouble() * 2 - 1) * scale);
            const AudioPCMFrame frame = assembler.append(samples, 0).at(0);
            QVERIFY(0.0f <= frame.rms);
            QVERIFY(frame.rms <= frame.peak);
            QVERIFY(frame.peak <= 1.0f);
        }
    }

    void cutsSamplesIntoNumberedFrames()
    {
        PCMFrameAssembler assembler;
        QVERIFY(assembler.append(std::vector<float>(319, 0.1f), 0).empty());
        QCOMPARE(assembler.pendingSampleCount(), 319);

        // 319 + 702 = 1021: three frames, all stamped with this call's drop count, 61 left over.
        auto frames = assembler.append(std::vector<float>(702, 0.1f), 4);
        QCOMPARE(frames.size(), 3u);
        for (quint64 i = 0; i < 3; ++i) {
            QCOMPARE(frames[i].sequence, i);
            QCOMPARE(frames[i].droppedBuffers, 4);
        }
        QCOMPARE(assembler.pendingSampleCount(), 61);

        // Drops the 61 leftover samples but not the numbering: the next frame is number 3, and 320
        // new samples leave nothing pending instead of 61.
        assembler.discardSamples();
        frames = assembler.append(std::vector<float>(320, 0.1f), 5);
        QCOMPARE(frames.size(), 1u);
        QCOMPARE(frames[0].sequence, 3u);
        QCOMPARE(assembler.pendingSampleCount(), 0);
    }
};

QTEST_GUILESS_MAIN(PCMFrameAssemblerTest)
#include "tst_pcm_frame_assembler.moc"
