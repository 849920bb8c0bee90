#include "audio/AudioLevelMeter.h"

#include "support/async/ManualClock.h"

#include <QTest>

using namespace tarvex;

namespace {

// A 20 ms frame whose samples all sit at `level` of full scale.
AudioPCMFrame frameAt(float level, int droppedBuffers = 0)
{
    return AudioPCMFrame{QByteArray(640, '\0'), 320, 0, level, level, droppedBuffers};
}

} // namespace

class AudioLevelMeterTest : public QObject
{
    Q_OBJECT

private slots:
    // Times are multiples of 1/8 s so that the clock's sums stay exact at the edges.
    void heardSoundNeedsALoudEnoughFrameWithinTwoSeconds_data()
    {
        QTest::addColumn<float>("loudPeak");
        QTest::addColumn<double>("publishedAfter");
        QTest::addColumn<bool>("heard");
        QTest::newRow("above the threshold") << 0.006f << 1.0 << true;
        QTest::newRow("at the threshold is no sound") << 0.005f << 1.0 << false;
        QTest::newRow("just inside the window") << 0.5f << 1.875 << true;
        QTest::newRow("2 s later it is forgotten") << 0.5f << 2.0 << false;
    }

    void heardSoundNeedsALoudEnoughFrameWithinTwoSeconds()
    {
        QFETCH(float, loudPeak);
        QFETCH(double, publishedAfter);
        QFETCH(bool, heard);
        ManualClock clock;
        AudioLevelMeter meter(clock);
        meter.sourceStarted();
        clock.advance(0.125);
        meter.receive(frameAt(loudPeak));
        clock.advance(publishedAfter);
        meter.receive(frameAt(0.001f));
        QVERIFY(meter.hasFrames());
        QCOMPARE(meter.heardSound(), heard);
        QCOMPARE(meter.peak(), 0.001f);
    }

    // A switch to a new source starts its levels afresh; the former source coming back after a
    // failed switch goes on where it was. The counts run on through both, as a lesson's do.
    void aNewSourceStartsFromSilenceAResumedOneGoesOn()
    {
        ManualClock clock;
        AudioLevelMeter meter(clock);
        meter.sourceStarted();
        for (int i = 0; i < 8; ++i) {
            clock.advance(0.125);
            meter.receive(frameAt(0.5f, 1));
        }
        QVERIFY(meter.heardSound());

        meter.sourceResumed();
        QVERIFY(meter.heardSound());
        QVERIFY(meter.hasFrames());
        QCOMPARE(meter.peak(), 0.5f);

        meter.sourceStarted();
        QVERIFY(!meter.heardSound());
        QVERIFY(!meter.hasFrames());
        QCOMPARE(meter.rms(), 0.0f);
        QCOMPARE(meter.peak(), 0.0f);
        QCOMPARE(meter.frameCount(), 8);
        QCOMPARE(meter.sampleCount(), 8 * 320);
        // The loud frames of the former source, 1 s old, are not heard from the new one.
        clock.advance(0.125);
        meter.receive(frameAt(0.001f));
        QVERIFY(meter.hasFrames());
        QVERIFY(!meter.heardSound());

        meter.reset();
        QCOMPARE(meter.frameCount(), 0);
        QCOMPARE(meter.sampleCount(), 0);
        QCOMPARE(meter.droppedBuffers(), 0);
        QVERIFY(!meter.hasFrames());
    }

    void aStallIsMoreThanHalfASecondWithoutFrames()
    {
        ManualClock clock;
        AudioLevelMeter meter(clock);
        meter.sourceStarted();
        clock.advance(0.5);
        QVERIFY(!meter.isStalled());
        clock.advance(0.125);
        QVERIFY(meter.isStalled());
        meter.receive(frameAt(0.2f));
        QVERIFY(!meter.isStalled());

        // The gap of a failed switch is no stall of the source that comes back.
        clock.advance(2.0);
        QVERIFY(meter.isStalled());
        meter.sourceResumed();
        QVERIFY(!meter.isStalled());
    }
};

QTEST_GUILESS_MAIN(AudioLevelMeterTest)
#include "tst_audio_level_meter.moc"
