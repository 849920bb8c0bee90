// ctest-labels: pulse
#include "PulseTestServer.h"
#include "TonePipe.h"

#include "audio/AudioInputController.h"
#include "audio/NativeAudioCapture.h"
#include "audio/NativeAudioPermissions.h"
#include "audio/PulseDeviceCatalog.h"
#include "support/MemoryDefaultsStore.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using namespace tarvex;
using namespace tarvex::test;

namespace {

const AudioInputDevice pipeDevice{"tarvex_pipe", "Tarvex_Test_Pipe"};
const AudioInputDevice micDevice{"tarvex_mic", "Tarvex_Test_Microphone"};
struct Reading
{
    std::vector<AudioPCMFrame> frames;
    bool ended = false;
};

// Reads until the lesson stream holds `count` frames, feeding the pipe if one is given (only
// while the pipe source is recorded: what it is fed meanwhile would wait in the pipe and arrive
// later in one burst).
bool readFrames(const AsyncStream<AudioPCMFrame> &stream, Reading &reading, std::size_t count,
                TonePipe *pipe)
{
    auto job = spawn(mainExecutor(), [stream, &reading, count]() -> Task<void> {
        while (reading.frames.size() < count) {
            const std::optional<AudioPCMFrame> frame = co_await stream.next();
            if (!frame) {
                reading.ended = true;
                co_return;
            }
            reading.frames.push_back(*frame);
        }
    });
    const bool done = waitUntil([&] {
        if (pipe)
            pipe->pump();
        return job.isFinished();
    });
    if (!done) {
        job.cancel();
        waitUntil([&] { return job.isFinished(); });
    }
    return done && !reading.ended;
}

bool loud(const AudioPCMFrame &frame)
{
    return frame.rms > 0.1f;
}

} // namespace

class AudioInputControllerPulseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_PULSE_SERVER(); }

    // A lesson on the real sound server: the tone fed to the pipe source arrives with its levels,
    // numbered from 0 without a gap or a lost buffer, also across a switch to another microphone
    // and back.
    void lessonCaptureOnTheSoundServer()
    {
        TonePipe pipe;
        QVERIFY2(pipe.isOpen(), "the test server's pipe (TARVEX_TEST_PULSE_PIPE) cannot be opened");
        MemoryDefaultsStore defaults;
        auto permissions = std::make_shared<NativeAudioPermissions>(defaults);
        PulseDeviceCatalog catalog;
        ManualClock clock;
        AudioInputController controller(
            catalog, [permissions] { return std::make_shared<NativeAudioCapture>(permissions); },
            [] { return false; }, 60, clock);
        std::vector<AudioInputFailure> interruptions;
        QObject::connect(&controller, &AudioInputController::lessonInterrupted,
                         [&](AudioInputFailure reason) { interruptions.push_back(reason); });
        QVERIFY(controller.resolvedDevice(MicrophoneSelection::device(pipeDevice.uid)));

        const AudioCaptureRequest request{LessonInput::microphone, pipeDevice};
        auto prepare = spawn(mainExecutor(), [&] { return controller.prepareLesson(request); });
        QVERIFY(waitUntil([&] { return prepare.isFinished(); }));
        std::optional<AsyncStream<AudioPCMFrame>> stream;
        auto start = spawn(mainExecutor(), [&]() -> Task<void> {
            stream = co_await controller.startLesson(request);
        });
        QVERIFY(waitUntil([&] { return start.isFinished(); }));
        QVERIFY2(stream, "the lesson capture did not start");
        QCOMPARE(controller.phase(), AudioTestPhase::running);

        Reading reading;
        QVERIFY(readFrames(*stream, reading, 100, &pipe));
        auto switchAway = spawn(mainExecutor(), [&] {
            return controller.switchLessonSource({LessonInput::microphone, micDevice});
        });
        QVERIFY(waitUntil([&] { return switchAway.isFinished(); }));
        // Frames are numbered as the controller passes them on, so these counts mark the sources
        // (give or take the frames the new source delivered while the switch returned).
        const qint64 awayFrom = controller.frameCount();
        QVERIFY(readFrames(*stream, reading, 150, nullptr));
        auto switchBack =
            spawn(mainExecutor(), [&] { return controller.switchLessonSource(request); });
        QVERIFY(waitUntil([&] { return switchBack.isFinished(); }));
        const qint64 backFrom = controller.frameCount();
        QCOMPARE(controller.activeRequest(), request);
        QVERIFY(readFrames(*stream, reading, 250, &pipe));

        const auto &frames = reading.frames;
        int toneFrames = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].sequence, quint64(i));
            QVERIFY2(frames[i].droppedBuffers == 0, qPrintable(QString::number(i)));
            QCOMPARE(frames[i].sampleCount, 320);
            QVERIFY(frames[i].rms <= frames[i].peak);
            // The microphone in between hears whatever other tests play on the test speakers;
            // only the pipe's frames have known levels.
            const bool fromPipe = qint64(i) < awayFrom - 10 || qint64(i) >= backFrom + 10;
            if (!fromPipe)
                continue;
            QVERIFY(frames[i].peak < toneAmplitude + 0.01);
            if (loud(frames[i])) {
                ++toneFrames;
                QVERIFY2(std::abs(frames[i].rms - toneAmplitude / std::numbers::sqrt2) < 0.02,
                         qPrintable(QString::number(frames[i].rms)));
            }
        }
        QVERIFY2(toneFrames >= 50, qPrintable(QString::number(toneFrames)));

        auto stop = spawn(mainExecutor(), [&] { return controller.stopLesson(); });
        QVERIFY(waitUntil([&] { return stop.isFinished(); }));
        // The server goes on recording while the test reads, so a frame or two may have been
        // passed on after the last one read; the stream still holds them until its end.
        Reading rest;
        QVERIFY(!readFrames(*stream, rest, 100, nullptr));
        QVERIFY(rest.ended);
        QVERIFY(rest.frames.size() < 10);
        for (std::size_t i = 0; i < rest.frames.size(); ++i)
            QCOMPARE(rest.frames[i].sequence, quint64(frames.size() + i));
        QCOMPARE(controller.frameCount(), qint64(frames.size() + rest.frames.size()));
        QCOMPARE(controller.phase(), AudioTestPhase::idle);
        QVERIFY(interruptions.empty());
        QCOMPARE(controller.failure(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(AudioInputControllerPulseTest)
#include "tst_audio_input_controller_pulse.moc"
