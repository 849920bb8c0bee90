// ctest-labels: pulse
#include "FrameInspection.h"
#include "PulseTestServer.h"
#include "StreamReading.h"

#include "audio/NativeAudioCapture.h"
#include "audio/NativeAudioPermissions.h"
#include "audio/SoundServerAccess.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include "support/MemoryDefaultsStore.h"
#include <QTemporaryDir>
#include <QTest>

using namespace tarvex;
using namespace tarvex::test;

// Lets a request be a column type in the data table of the refusal test.
Q_DECLARE_METATYPE(AudioCaptureRequest)

namespace {

// How a start ended: its frame stream, or the error it threw.
struct StartResult
{
    // Both fields are empty until the start ends. Then either this one is set or the error is, so
    // a test can tell a running stream from a refusal.
    std::optional<AsyncStream<AudioPCMFrame>> stream;
    std::exception_ptr error;
};

// Stores an error in the result instead of letting the job fail with it. The job holds the capture
// by reference, so the capture must outlive it, while the result is shared and stays valid for a
// late write.
JobHandle<void> startJob(NativeAudioCapture &capture, AudioCaptureRequest request,
                         std::shared_ptr<StartResult> result)
{
    return spawn(mainExecutor(), [&capture, request, result]() -> Task<void> {
        try {
            result->stream = co_await capture.start(request);
        } catch (...) {
            result->error = std::current_exception();
        }
    });
}

// Runs a start to its end while the test waits. A test that must act in the middle of a start,
// such as aStopWhileStartingEndsTheStart, uses startJob directly.
std::shared_ptr<StartResult> start(NativeAudioCapture &capture, AudioCaptureRequest request)
{
    auto result = std::make_shared<StartResult>();
    auto job = startJob(capture, request, result);
    waitUntil([&] { return job.isFinished(); });
    return result;
}

// Waits for the job because it refers to the capture, which is usually a local variable of the
// calling test.
void stop(NativeAudioCapture &capture)
{
    auto job = spawn(mainExecutor(), [&capture]() -> Task<void> { co_await capture.stop(); });
    waitUntil([&] { return job.isFinished(); });
}

bool audible(const AudioPCMFrame &frame)
{
    // Separates speech from silence; a frame at exactly 0.01 counts as silent.
    return frame.rms > 0.01f;
}

const AudioInputDevice testMicrophone{"tarvex_mic", "Tarvex_Test_Microphone"};

// What a fresh connection to the server would meet, as the test sets it; counts the questions.
struct CountingAccess final : SoundServerAccess
{
    bool granted = true;
    // Both kinds of question add to the same number, so an unchanged count means that neither was
    // asked.
    int questions = 0;

    bool acceptsClient() override
    {
        ++questions;
        return granted;
    }
    bool canRecordDefaultOutput() override
    {
        ++questions;
        return granted;
    }
};

} // namespace

class NativeAudioCaptureTest : public QObject
{
    Q_OBJECT

    MemoryDefaultsStore m_defaults;
    // Made once in initTestCase and shared by the tests that do not build their own, so a request
    // made in one test is visible to later ones. As it is declared after m_defaults, this pointer
    // is released before the store is destroyed.
    std::shared_ptr<NativeAudioPermissions> m_permissions;

    // Reads until some speech has arrived, at most a few seconds of audio.
    static std::vector<AudioPCMFrame> readSpeech(const AsyncStream<AudioPCMFrame> &stream)
    {
        std::vector<AudioPCMFrame> frames;
        // The limits are tested between batches of ten: with 20 audible frames after one batch
        // another is read, so the result can hold more than 25. An empty batch ends the loop, so a
        // stream that has run dry cannot keep it going.
        int audibleFrames = 0;
        while (frames.size() < 400 && audibleFrames < 25) {
            const auto contents = readStream(stream, 10);
            if (contents.elements.empty())
                break;
            for (const AudioPCMFrame &frame : contents.elements) {
                audibleFrames += audible(frame) ? 1 : 0;
                frames.push_back(frame);
            }
        }
        return frames;
    }

    // A failed check returns from this function but not from the test that called it; the failure
    // is still recorded.
    static void checkFrames(const std::vector<AudioPCMFrame> &frames)
    {
        QVERIFY(!frames.empty());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].sampleCount, 320);
            QCOMPARE(frames[i].bytes.size(), 640);
            // Numbers must run on without a gap from whatever the first frame carries: if that is
            // 12, the frame at index 3 must be 15.
            QCOMPARE(frames[i].sequence, frames[0].sequence + i);
            // An average level cannot be above the highest one in the same frame.
            QVERIFY(frames[i].rms <= frames[i].peak);
        }
        // This is the count readSpeech aims for, so a stream that gave 400 mostly silent frames
        // fails here.
        QVERIFY(std::count_if(frames.begin(), frames.end(), audible) >= 25);
    }

private slots:
    void initTestCase()
    {
        REQUIRE_PULSE_SERVER();
        m_permissions = std::make_shared<NativeAudioPermissions>(m_defaults);
    }

    void capturesSpeechFromTheChosenMicrophone()
    {
        SpeechPlayer speech;
        QVERIFY(speech.ready());
        NativeAudioCapture capture(m_permissions);
        const auto result = start(capture, {LessonInput::microphone, testMicrophone});
        QVERIFY(!result->error);
        QVERIFY(result->stream);
        // Playback begins after the start has finished, so the speech meets a stream that already
        // exists.
        speech.play();
        checkFrames(readSpeech(*result->stream));

        stop(capture);
        QVERIFY(capture.cancelled());
        // Frames queued before the stop may still come out; what counts is that the stream then
        // ends, and without an error.
        const auto rest = readStream(*result->stream);
        QVERIFY(rest.ended);
        QVERIFY(!rest.error);
    }

    void capturesWhatTheComputerPlays()
    {
        SpeechPlayer speech;
        QVERIFY(speech.ready());
        NativeAudioCapture capture(m_permissions);
        // System audio names no device, whereas a microphone request without one is refused.
        const auto result = start(capture, {LessonInput::systemAudio, std::nullopt});
        QVERIFY(!result->error);
        speech.play();
        checkFrames(readSpeech(*result->stream));
        stop(capture);
        QVERIFY(readStream(*result->stream).ended);
    }

    // The controller checks access every 0.25 s while it captures; a recording stream answers
    // that itself instead of a new server connection on the main thread each time.
    void recordingStreamAnswersForAccess()
    {
        // The server's answers are scripted, and the two lambdas stand in for the launcher and the
        // program finder, which this test has no use for.
        auto access = std::make_shared<CountingAccess>();
        auto permissions = std::make_shared<NativeAudioPermissions>(
            m_defaults, access, [](const QString &, const QStringList &) { return false; },
            [](const QString &) { return QString(); });
        NativeAudioCapture capture(permissions);
        const auto result = start(capture, {LessonInput::microphone, testMicrophone});
        QVERIFY(!result->error);

        // From here on the server would refuse, so eight checks without a failure and an unchanged
        // count show that the stream itself answered. The count is taken after the start, because
        // starting may ask questions of its own.
        access->granted = false;
        const int asked = access->questions;
        for (int check = 0; check < 8; ++check)
            QCOMPARE(capture.permissionFailure(LessonInput::microphone), std::nullopt);
        QCOMPARE(access->questions, asked);

        // Without a recording stream the server is asked again.
        stop(capture);
        // The refusal set above now shows, at the cost of exactly one question.
        QCOMPARE(capture.permissionFailure(LessonInput::microphone),
                 std::optional(AudioInputFailure(AudioInputFailure::microphonePermission)));
        QCOMPARE(access->questions, asked + 1);
    }

    void refusesMicrophonesItCannotUse_data()
    {
        // A missing device, an unknown name and a monitor source must all be refused alike. A
        // sink's monitor carries what the sink plays, so accepting it would record the computer's
        // output as if it were a microphone.
        QTest::addColumn<AudioCaptureRequest>("request");
        QTest::newRow("no device") << AudioCaptureRequest{LessonInput::microphone, std::nullopt};
        QTest::newRow("unknown device") << AudioCaptureRequest{
            LessonInput::microphone, AudioInputDevice{"tarvex_unplugged", "Gone"}};
        QTest::newRow("what the speakers play") << AudioCaptureRequest{
            LessonInput::microphone, AudioInputDevice{"tarvex_null.monitor", "Monitor"}};
    }

    void refusesMicrophonesItCannotUse()
    {
        QFETCH(AudioCaptureRequest, request);
        NativeAudioCapture capture(m_permissions);
        const auto result = start(capture, request);
        QCOMPARE(failureOf(result->error), AudioInputFailure(AudioInputFailure::deviceUnavailable));
        // A back end that fails to start is stopped.
        QVERIFY(capture.cancelled());
    }

    void aSourceRemovedDuringCaptureEndsTheStream()
    {
        // The test brings its own microphone, since unloading the shared one would break other
        // tests.
        auto module = addMicrophone("tarvex_capture_unplug", "Capture_Unplug_Microphone");
        QVERIFY(module->loaded());
        NativeAudioCapture capture(m_permissions);
        const auto result = start(
            capture, {LessonInput::microphone,
                      AudioInputDevice{"tarvex_capture_unplug", "Capture_Unplug_Microphone"}});
        QVERIFY(!result->error);
        // Frames must flow before the removal; otherwise the test would look at a capture that
        // never delivered.
        QVERIFY(!readStream(*result->stream, 5).elements.empty());

        module->unload();
        // Unlike the end after a stop, this one carries an error, so the reader can tell a lost
        // device from a normal finish.
        const auto rest = readStream(*result->stream);
        QVERIFY(rest.ended);
        QCOMPARE(failureOf(rest.error), AudioInputFailure(AudioInputFailure::deviceUnavailable));
        stop(capture);
    }

    void stoppingIsHarmlessBeforeStartAndTwice()
    {
        NativeAudioCapture capture(m_permissions);
        // A stop before the start is remembered: the later start throws CancellationError instead
        // of opening a stream. The second capture covers stopping twice while running, where the
        // stream must simply end.
        stop(capture);
        stop(capture);
        const auto result = start(capture, {LessonInput::microphone, testMicrophone});
        QVERIFY(errorAs<CancellationError>(result->error));

        NativeAudioCapture running(m_permissions);
        const auto started = start(running, {LessonInput::microphone, testMicrophone});
        QVERIFY(started->stream);
        stop(running);
        stop(running);
        QVERIFY(readStream(*started->stream).ended);
    }

    void aStopWhileStartingEndsTheStart()
    {
        NativeAudioCapture capture(m_permissions);
        auto result = std::make_shared<StartResult>();
        auto job = startJob(capture, {LessonInput::microphone, testMicrophone}, result);
        // The start now waits for the server to make the stream.
        drainMainExecutor();
        // Proves that the start is suspended halfway; otherwise the stop below would meet a
        // finished start.
        QVERIFY(!job.isFinished());
        stop(capture);
        QVERIFY(waitUntil([&] { return job.isFinished(); }));
        // The waiting start must be woken by the stop and end with a cancellation, not with a
        // stream or an audio failure.
        QVERIFY(errorAs<CancellationError>(result->error));
    }

    void reportsPermissionsOfAReachableServer()
    {
        // These checks run against the real server. As m_permissions is shared, the last check
        // also holds for the tests that ran before this one.
        NativeAudioCapture capture(m_permissions);
        QCOMPARE(capture.permissionFailure(LessonInput::microphone), std::nullopt);
        QCOMPARE(capture.permissionFailure(LessonInput::systemAudio), std::nullopt);
        auto job = spawn(mainExecutor(), [&capture]() -> Task<void> {
            co_await capture.requestPermission(LessonInput::systemAudio);
        });
        QVERIFY(waitUntil([&] { return job.isFinished(); }));
        // Access already there: nothing was requested.
        QVERIFY(!m_permissions->systemPromptAttempted());
    }
};

QTEST_GUILESS_MAIN(NativeAudioCaptureTest)
#include "tst_native_audio_capture.moc"
