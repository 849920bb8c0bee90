/*
 * Checks how a run of audio frames becomes caption seams: which frames and configurations the
 * clock refuses, and where and when it reports a pause or a continuation. The seam tests go
 * through Driver, which numbers frames from 0, feeds them and keeps each boundary beside the audio
 * time at which it came out. The refusal tests call rejected() on a clock of their own. At 16 kHz
 * a frame of 320 samples lasts 20 ms, so frame counts convert directly to the expected times.
 */
#include "CaptionFrames.h"

#include "captions/CaptionAudioActivityClock.h"
#include "captions/SonioxFailure.h"

#include <QTest>

#include <limits>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;

// Makes the type known to QMetaType so that it can be a column of a data table; the macro has to
// stand at global scope.
Q_DECLARE_METATYPE(CaptionSegmentationConfiguration)

namespace {

// Drives a clock with consecutive frames and collects the seams it reports.
struct Driver
{
    CaptionAudioActivityClock clock;
    quint64 sequence = 0;
    std::vector<CaptionAudioBoundary> boundaries;
    // The audio time at the end of the frame that reported each seam.
    std::vector<double> reportedAt;

    void feed(int frames, double level, double peak)
    {
        for (int i = 0; i < frames; ++i) {
            const AudioPCMFrame frame =
                level == 0 ? silentFrame(sequence) : levelFrame(sequence, level, peak);
            // The frame already holds its number. Counting it before consume() makes sequence * 20
            // the end of this frame: frame 0 would report at 20 ms.
            ++sequence;
            if (const auto boundary = clock.consume(frame)) {
                boundaries.push_back(*boundary);
                reportedAt.push_back(double(sequence) * 20);
            }
        }
    }
    void silence(int frames) { feed(frames, 0, 0); }
    // Speech-like audio: peaks well above 1.8 times the level, so it never passes for noise.
    void speech(int frames, double level = 0.01) { feed(frames, level, 2.5 * level); }
    // Steady background noise: peaks close to the level.
    void noise(int frames, double level) { feed(frames, level, 1.2 * level); }
};

// True only for invalidPCM; any other SonioxFailure gives false, and other exceptions pass through
// to the test. An accepted frame is really consumed, so a call that returns false after acceptance
// also moves the clock on by one frame.
bool rejected(CaptionAudioActivityClock &clock, const AudioPCMFrame &frame)
{
    try {
        clock.consume(frame);
        return false;
    } catch (const SonioxFailure &failure) {
        return failure.value() == SonioxFailure::invalidPCM;
    }
}

} // namespace

class CaptionAudioActivityClockTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows mark out an acceptable first frame: 1 to 320 samples, two bytes to a sample,
    // sequence 0, no dropped buffers, and finite levels with 0 <= rms <= peak <= 1.
    void checksEveryFrame_data()
    {
        QTest::addColumn<int>("sampleCount");
        QTest::addColumn<int>("byteCount");
        QTest::addColumn<quint64>("sequence");
        QTest::addColumn<int>("droppedBuffers");
        QTest::addColumn<float>("rms");
        QTest::addColumn<float>("peak");
        QTest::addColumn<bool>("accepted");

        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float infinity = std::numeric_limits<float>::infinity();
        QTest::newRow("full frame") << 320 << 640 << quint64(0) << 0 << 0.1f << 0.2f << true;
        QTest::newRow("one sample") << 1 << 2 << quint64(0) << 0 << 0.f << 0.f << true;
        QTest::newRow("full-scale levels") << 320 << 640 << quint64(0) << 0 << 1.f << 1.f << true;
        QTest::newRow("no samples") << 0 << 0 << quint64(0) << 0 << 0.f << 0.f << false;
        QTest::newRow("321 samples") << 321 << 642 << quint64(0) << 0 << 0.f << 0.f << false;
        QTest::newRow("639 bytes") << 320 << 639 << quint64(0) << 0 << 0.f << 0.f << false;
        QTest::newRow("first frame numbered 1")
            << 320 << 640 << quint64(1) << 0 << 0.f << 0.f << false;
        QTest::newRow("largest sequence")
            << 320 << 640 << std::numeric_limits<quint64>::max() << 0 << 0.f << 0.f << false;
        QTest::newRow("dropped buffer") << 320 << 640 << quint64(0) << 1 << 0.f << 0.f << false;
        QTest::newRow("rms above peak") << 320 << 640 << quint64(0) << 0 << 0.5f << 0.4f << false;
        QTest::newRow("peak above full scale")
            << 320 << 640 << quint64(0) << 0 << 0.5f << 1.5f << false;
        QTest::newRow("negative rms") << 320 << 640 << quint64(0) << 0 << -0.1f << 0.2f << false;
        QTest::newRow("rms not a number") << 320 << 640 << quint64(0) << 0 << nan << 0.2f << false;
        QTest::newRow("infinite rms") << 320 << 640 << quint64(0) << 0 << infinity << 1.f << false;
        QTest::newRow("peak not a number") << 320 << 640 << quint64(0) << 0 << 0.1f << nan << false;
        QTest::newRow("infinite peak")
            << 320 << 640 << quint64(0) << 0 << 0.1f << infinity << false;
    }

    void checksEveryFrame()
    {
        QFETCH(int, sampleCount);
        QFETCH(int, byteCount);
        QFETCH(quint64, sequence);
        QFETCH(int, droppedBuffers);
        QFETCH(float, rms);
        QFETCH(float, peak);
        QFETCH(bool, accepted);

        CaptionAudioActivityClock clock;
        // The bytes are zero whatever levels the row gives. That rows with levels of 0.1 and 1 are
        // accepted shows that the levels are not checked against the samples.
        const AudioPCMFrame frame{
            QByteArray(byteCount, '\0'), sampleCount, sequence, rms, peak, droppedBuffers};
        // An accepted frame uses up number 0, so in that case the closing check expects a second
        // frame 0 to be refused.
        QCOMPARE(rejected(clock, frame), !accepted);
        // A rejected frame leaves the clock as it was: the next frame must still be number 0.
        if (!accepted)
            QVERIFY(!rejected(clock, silentFrame(0)));
        else
            QVERIFY(rejected(clock, silentFrame(0)));
    }

    void refusesFramesUnderAnInvalidConfiguration_data()
    {
        QTest::addColumn<CaptionSegmentationConfiguration>("configuration");
        QTest::addColumn<bool>("valid");
        // Starts from the default configuration and changes only what the row is about, so that a
        // refusal can be put down to that change.
        const auto with = [](auto change) {
            CaptionSegmentationConfiguration configuration;
            change(configuration);
            return configuration;
        };
        using C = CaptionSegmentationConfiguration;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("connection values") << C{} << true;
        QTest::newRow("no pause") << with([](C &c) { c.speechPauseMs = 0; }) << false;
        QTest::newRow("endless speech") << with([&](C &c) { c.maxSpeechMs = infinity; }) << false;
        QTest::newRow("activity not a number")
            << with([&](C &c) { c.minActivityMs = nan; }) << false;
        QTest::newRow("negative onset") << with([](C &c) { c.minimumOnsetRMS = -1; }) << false;
        QTest::newRow("no words") << with([](C &c) { c.maxEnglishWords = 0; }) << false;
        QTest::newRow("no Han characters") << with([](C &c) { c.maxHanCharacters = -1; }) << false;
        // Release has to lie strictly below onset, for the fixed levels here as for the noise
        // ratios in the next row; equal values are refused.
        QTest::newRow("release equals onset")
            << with([](C &c) { c.minimumReleaseRMS = c.minimumOnsetRMS; }) << false;
        QTest::newRow("release ratio equals onset ratio")
            << with([](C &c) { c.releaseNoiseRatio = c.onsetNoiseRatio; }) << false;
        // There is no smallest size beyond being positive: 1e-9 passes in both release fields.
        QTest::newRow("small but positive") << with([](C &c) {
            c.minimumReleaseRMS = 1e-9;
            c.releaseNoiseRatio = 1e-9;
        }) << true;
    }

    void refusesFramesUnderAnInvalidConfiguration()
    {
        QFETCH(CaptionSegmentationConfiguration, configuration);
        QFETCH(bool, valid);
        QCOMPARE(configuration.isValid(), valid);
        // Construction does not refuse an invalid configuration. The refusal comes with the first
        // frame, as invalidPCM, although the frame itself is in order.
        CaptionAudioActivityClock clock(configuration);
        QCOMPARE(rejected(clock, silentFrame(0)), !valid);
    }

    // After frames 0 and 1 the clock expects 2. The jump to 3 and the repeat of 1 are both
    // refused, and neither moves the expected number, as the accepted 2 at the end shows.
    void acceptsNoGapInTheSequence()
    {
        CaptionAudioActivityClock clock;
        QVERIFY(!rejected(clock, silentFrame(0)));
        QVERIFY(!rejected(clock, silentFrame(1)));
        QVERIFY(rejected(clock, silentFrame(3)));
        QVERIFY(rejected(clock, silentFrame(1)));
        QVERIFY(!rejected(clock, silentFrame(2)));
    }

    void acceptsFiveHoursOfAudio()
    {
        CaptionAudioActivityClock clock;
        // One frame is reused with only its number changed. 900,000 frames of 20 ms are 18,000 s,
        // exactly five hours.
        AudioPCMFrame frame = silentFrame(0);
        for (quint64 sequence = 0; sequence < 900'000; ++sequence) {
            frame.sequence = sequence;
            clock.consume(frame);
        }
        // This number is the next in order, so it is the length of the audio that gets the frame
        // refused, not a gap.
        frame.sequence = 900'000;
        QVERIFY(rejected(clock, frame));
        // A single sample is one too many as well.
        QVERIFY(rejected(clock, silentFrame(900'000, 1)));
    }

    void speechNeedsSixtyMillisecondsOfLoudAudio_data()
    {
        QTest::addColumn<int>("loudFrames");
        QTest::addColumn<bool>("counted");
        QTest::newRow("two frames") << 2 << false;
        QTest::newRow("three frames") << 3 << true;
    }

    void speechNeedsSixtyMillisecondsOfLoudAudio()
    {
        QFETCH(int, loudFrames);
        QFETCH(bool, counted);
        Driver driver;
        driver.silence(10);
        driver.speech(loudFrames);
        driver.silence(200);
        if (!counted) {
            QVERIFY(driver.boundaries.empty());
            return;
        }
        // The pause is reported at the end of the last speech frame, by the frame that ends
        // 1200 ms after it, and only once.
        const double speechEnd = 200 + 20 * loudFrames;
        // With three loud frames, 200 ms of silence and 60 ms of speech put the seam at 260 ms,
        // reported at 1460 ms. The silence runs on to 4260 ms, long enough for a repeated report
        // to show up.
        QCOMPARE(driver.boundaries.size(), size_t(1));
        QCOMPARE(driver.boundaries[0], (CaptionAudioBoundary{speechEnd, "speech-pause"}));
        QCOMPARE(driver.reportedAt[0], speechEnd + 1200);

        // Speech again: one more pause.
        driver.speech(5);
        driver.silence(100);
        QCOMPARE(driver.boundaries.size(), size_t(2));
        QCOMPARE(driver.boundaries[1].reason, QStringLiteral("speech-pause"));
    }

    void longSpeechIsContinuedInANewStretch()
    {
        Driver driver;
        // 2100 frames are 42,000 ms: past the second seam at 40,000 ms and well short of a third.
        driver.speech(2100);
        // Speech counts from the third frame with the 60 ms gathered so far, then 20 ms a frame:
        // 20000 ms are gathered at the end of frame 1000.
        QCOMPARE(driver.boundaries.size(), size_t(2));
        QCOMPARE(driver.boundaries[0], (CaptionAudioBoundary{20000, "continuation"}));
        QCOMPARE(driver.boundaries[1], (CaptionAudioBoundary{40000, "continuation"}));
        // A pause is reported 1200 ms after its seam, but a continuation comes from the very frame
        // at whose end it lies.
        QCOMPARE(driver.reportedAt[0], 20000.0);
    }

    void steadyNoiseBecomesTheFloorUntilTheServiceHeardSpeech_data()
    {
        QTest::addColumn<bool>("serviceHeardSpeech");
        QTest::addColumn<bool>("pauseReported");
        QTest::newRow("no timed token yet") << false << false;
        QTest::newRow("after a timed token") << true << true;
    }

    void steadyNoiseBecomesTheFloorUntilTheServiceHeardSpeech()
    {
        QFETCH(bool, serviceHeardSpeech);
        QFETCH(bool, pauseReported);
        Driver driver;
        // One frame goes first so that the token from 0 to 10 ms lies within audio the clock has
        // consumed; a token starting beyond it would mark no speech.
        driver.silence(1);
        if (serviceHeardSpeech)
            driver.clock.observeSpeech(0, 10);
        // Noise of level 0.01 sets the floor after 200 ms; speech of 0.02 then stays below the
        // onset threshold of 2.4 times the floor, so nothing counts as speech and no pause follows.
        driver.noise(50, 0.01);
        // The floor of 0.01 puts the onset threshold at 0.024, so 0.02 is too quiet to count.
        driver.speech(50, 0.02);
        driver.silence(100);
        // In the row with a token, the last loud frame ends at 20 + 1000 + 1000 = 2020 ms, and the
        // 2000 ms of silence after it outlast the 1200 ms a pause needs.
        QCOMPARE(!driver.boundaries.empty(), pauseReported);
        if (pauseReported)
            QCOMPARE(driver.boundaries.back(), (CaptionAudioBoundary{20 + 2000, "speech-pause"}));
    }

    void timedTokensMarkSpeech_data()
    {
        // A pauseAt of -1 means that no seam is expected at all.
        QTest::addColumn<double>("startMs");
        QTest::addColumn<double>("endMs");
        QTest::addColumn<double>("pauseAt");
        QTest::addColumn<double>("reportedAt");
        // 3000 ms of silence have been consumed when the token arrives.
        QTest::newRow("ended long ago") << 500.0 << 1000.0 << 1000.0 << 3020.0;
        // A report is due 1200 ms after the speech ends, but cannot come before the next frame. An
        // end at 1000 was due at 2200, already past, so the frame ending at 3020 reports it; an
        // end at 2500 is due at 3700.
        QTest::newRow("ended recently") << 2000.0 << 2500.0 << 2500.0 << 3700.0;
        // The end of 3500 is cut back to the 3000 ms consumed, which puts the seam at 3000 and the
        // report at 4200.
        QTest::newRow("clamped to the audio consumed") << 2900.0 << 3500.0 << 3000.0 << 4200.0;
        QTest::newRow("starts after the audio consumed") << 3001.0 << 3500.0 << -1.0 << -1.0;
        QTest::newRow("no duration") << 1000.0 << 1000.0 << -1.0 << -1.0;
    }

    void timedTokensMarkSpeech()
    {
        QFETCH(double, startMs);
        QFETCH(double, endMs);
        QFETCH(double, pauseAt);
        QFETCH(double, reportedAt);
        Driver driver;
        driver.silence(150);
        driver.clock.observeSpeech(startMs, endMs);
        // These frames run to 5000 ms, beyond the latest report expected, 4200 ms.
        driver.silence(100);
        if (pauseAt < 0) {
            QVERIFY(driver.boundaries.empty());
            return;
        }
        QCOMPARE(driver.boundaries.size(), size_t(1));
        QCOMPARE(driver.boundaries[0], (CaptionAudioBoundary{pauseAt, "speech-pause"}));
        QCOMPARE(driver.reportedAt[0], reportedAt);
    }
};

QTEST_GUILESS_MAIN(CaptionAudioActivityClockTest)
#include "tst_caption_audio_activity_clock.moc"
