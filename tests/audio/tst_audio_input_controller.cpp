/*
 * Drives an AudioInputController through lessons, input tests, source switches and validations,
 * with a fake device catalogue, fake captures and a hand-moved clock in place of the platform.
 * Each test builds a Fixture, whose helpers start a controller operation on the main executor and
 * drain it, so that it has either finished or is parked at a step the test holds. A capture's
 * behaviour is scripted before the call that makes it; the test then answers held steps, pushes
 * frames or changes the catalogue, and looks at the phase, the failures, the interruptions and the
 * frame stream. Where a test wants to see a state in between, it looks before it drains the
 * executor again.
 */
#include "audio/AudioInputController.h"

#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"
#include "support/JobResult.h"

#include "support/async/CancellationError.h"
#include "support/async/ManualClock.h"
#include "support/async/SerialExecutor.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace tarvex;

namespace {

// Both devices are in the fixture's catalogue. A system audio request carries no device, whereas a
// microphone request without one is refused.
const AudioInputDevice desk{"desk-uid", "Desk microphone"};
const AudioInputDevice headset{"headset-uid", "Headset"};
const AudioCaptureRequest deskRequest{LessonInput::microphone, desk};
const AudioCaptureRequest headsetRequest{LessonInput::microphone, headset};
const AudioCaptureRequest systemRequest{LessonInput::systemAudio, std::nullopt};

using Failure = AudioInputFailure;

// Turns the outcome of a job into a value that can be compared: the failure it threw, or nullopt
// when it completed. An exception of another type is not caught here, so it cannot be mistaken for
// success.
template <class T>
std::optional<AudioInputFailure> failureOf(const JobHandle<T> &job)
{
    try {
        jobResult(job);
    } catch (const AudioInputFailure &failure) {
        return failure;
    }
    return std::nullopt;
}

// True when the job ended by cancellation, false when it completed normally. Other exceptions pass
// through, so a job that failed for a reason of its own does not count as cancelled.
template <class T>
bool wasCancelled(const JobHandle<T> &job)
{
    try {
        jobResult(job);
    } catch (const CancellationError &) {
        return true;
    }
    return false;
}

// Starts a job on the main thread and lets it run as far as it can.
template <class MakeTask>
auto begun(MakeTask makeTask)
{
    // Hands over the callable and not a task already made from it: a coroutine lambda reaches its
    // captures through the closure object, which has to live as long as the coroutine runs.
    auto job = spawn(mainExecutor(), std::move(makeTask));
    drainMainExecutor();
    return job;
}

using FrameStream = AsyncStream<AudioPCMFrame>;

// Starts one read and returns its handle. With no frame ready the read stays pending, which lets a
// test open it first and see afterwards whether a stop, a failure or a switch ends it.
JobHandle<std::optional<AudioPCMFrame>> read(const FrameStream &stream)
{
    return begun(
        [stream]() -> Task<std::optional<AudioPCMFrame>> { co_return co_await stream.next(); });
}

// Reads `count` frames that the stream has ready. A reader that gave up would stop the lesson
// capture, so the reads must not wait.
std::vector<AudioPCMFrame> readFrames(const FrameStream &stream, int count)
{
    std::vector<AudioPCMFrame> frames;
    // One read at a time, so the frames are collected in the order in which the stream gives them.
    for (int i = 0; i < count; ++i) {
        auto frame = jobResult(read(stream));
        // An empty optional means that the stream has ended. Throwing ends the test here instead
        // of dereferencing a frame that does not exist.
        if (!frame)
            throw std::logic_error("the lesson frame stream ended");
        frames.push_back(*frame);
    }
    return frames;
}

// A controller with everything it depends on, and helpers that start its operations. The
// controller refers to the other members and its callbacks capture this, so the fixture has to
// stay where it was built and the controller has to go before the rest.
struct Fixture
{
    FakeDeviceCatalog catalog;
    ManualClock clock;
    FakeCaptureFactory captures;
    // Read through a callback whenever the controller asks, so a test can change it in the middle
    // of an operation.
    bool lessonActive = false;
    std::vector<AudioInputFailure> interruptions;
    std::unique_ptr<AudioInputController> controller;

    Fixture()
    {
        // Filled before the controller is made: the tests expect it to know both devices and the
        // default without a change() from the catalogue.
        catalog.list = {desk, headset};
        catalog.defaultInput = desk.uid;
        // 60 is the length of an input test in seconds of the manual clock;
        // theTestEndsByItselfAfterItsDuration counts up to it.
        controller = std::make_unique<AudioInputController>(
            catalog, captures.factory(), [this] { return lessonActive; }, 60, clock);
        QObject::connect(controller.get(), &AudioInputController::lessonInterrupted,
                         [this](AudioInputFailure reason) { interruptions.push_back(reason); });
    }

    // Leaves nothing waiting: every open prompt is answered and the input released.
    ~Fixture()
    {
        // Shutdown comes after the open prompts are answered, because an operation that waits for
        // a prompt keeps the controller in the stopping phase. Held stopping steps are not
        // answered here, so a test that holds one must answer it itself.
        for (const auto &capture : captures.made()) {
            while (capture->permission.answer()) { }
        }
        begun([this] { return controller->shutdown(); });
        controller.reset();
        // What shutdown itself has left waiting is released once the controller is gone, and the
        // last drain lets those coroutines run to their end while the clock, the captures and the
        // catalogue still exist.
        for (const auto &capture : captures.made()) {
            while (capture->permission.answer() || capture->starting.answer()) { }
            capture->endStream();
        }
        drainMainExecutor();
    }

    // The capture made last. During and after a switch that is the new source or the restored one,
    // so a test that needs the earlier capture takes it from captures.made() or keeps a reference
    // beforehand.
    FakeAudioCapture &backend() const { return captures.last(); }

    // The job is still pending on return when the script holds the permission step; otherwise it
    // has completed or failed.
    JobHandle<void> prepare(AudioCaptureRequest request)
    {
        return begun([this, request] { return controller->prepareLesson(request); });
    }

    // Needs an earlier prepare() for the same request, or the controller answers captureBusy.
    JobHandle<FrameStream> start(AudioCaptureRequest request)
    {
        return begun([this, request] { return controller->startLesson(request); });
    }

    // A running lesson capture and its frame stream.
    FrameStream running(AudioCaptureRequest request)
    {
        // A failure of either step is thrown out of the helper, so a test that gets the stream
        // knows that both succeeded.
        jobResult(prepare(request));
        return jobResult(start(request));
    }

    // Ends a lesson capture. It can finish while the phase is still stopping, namely when a
    // permission prompt is open.
    JobHandle<void> stopLesson()
    {
        return begun([this] { return controller->stopLesson(); });
    }

    // Ends an input test and leaves a lesson running, unlike stopLesson().
    JobHandle<void> stopAndWait()
    {
        return begun([this] { return controller->stopAndWait(); });
    }

    // For a running lesson only. The caller gets the failure that decided the outcome, even when
    // the old source goes on or has been restored.
    JobHandle<void> switchTo(AudioCaptureRequest request)
    {
        return begun([this, request] { return controller->switchLessonSource(request); });
    }

    // Tries a source without a lesson: it asks for the permission and stops the back end again
    // without starting it.
    JobHandle<void> validate(AudioCaptureRequest request)
    {
        return begun([this, request] { return controller->validateLessonSource(request); });
    }

    // A running input test on the desk microphone.
    void testRunning()
    {
        // If the script holds the permission step, the controller is still in the starting phase
        // on return.
        controller->start(LessonInput::microphone, MicrophoneSelection::device(desk.uid));
        drainMainExecutor();
    }

    // Every frame delivered since the previous call arrives `step` seconds after the previous.
    void frames(int count, float level, double step = 0.02)
    {
        // The clock moves before the frame is pushed, and the executor is drained after each
        // frame. Pushing them all first would let the controller see them at one and the same
        // time, and the tests of the publication interval would measure nothing.
        for (int i = 0; i < count; ++i) {
            clock.advance(step);
            backend().pushFrames(1, level);
            drainMainExecutor();
        }
    }
};

} // namespace

// The test slots share no state: each builds its own Fixture, and those that cover several endings
// build one in each block. A slot ending in _data supplies the rows for the slot of the same name
// without that ending.
class AudioInputControllerTest : public QObject
{
    Q_OBJECT

private slots:
    // ---- Ownership, lesson preparation, start and stop ----

    void lessonRunsFromPreparationToStop()
    {
        // Preparing asks for the permission and reserves the input but starts no capture; only
        // start() passes the request to the back end. Between the two the phase is already
        // starting.
        Fixture f;
        const auto preparation = f.prepare(deskRequest);
        jobResult(preparation);
        QCOMPARE(f.controller->phase(), AudioTestPhase::starting);
        QVERIFY(f.controller->lessonPrepared());
        QCOMPARE(f.backend().permission.calls(), 1);
        QVERIFY(!f.backend().startedWith());

        const auto stream = jobResult(f.start(deskRequest));
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        QCOMPARE(f.backend().startedWith(), deskRequest);
        QCOMPARE(f.controller->statusMessage(), QStringLiteral("正在采集所选课堂音频。"));

        // Each frame holds 320 samples, so three frames make the 960 checked below.
        f.backend().pushFrames(3);
        const auto frames = readFrames(stream, 3);
        for (quint64 i = 0; i < 3; ++i)
            QCOMPARE(frames[i].sequence, i);
        QCOMPARE(f.controller->frameCount(), 3);
        QCOMPARE(f.controller->sampleCount(), 960);

        // Opened before the stop, so that it waits when the stream ends. A stop by the lesson
        // itself ends the stream normally: the reader gets an empty optional and no exception, and
        // there is neither a failure nor an interruption.
        const auto pending = read(stream);
        jobResult(f.stopLesson());
        QCOMPARE(jobResult(pending), std::nullopt);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QCOMPARE(f.controller->failure(), std::nullopt);
        QCOMPARE(f.controller->activeRequest(), std::nullopt);
        QVERIFY(f.backend().isStopped());
        QVERIFY(f.interruptions.empty());
        // A second stop is harmless, and the input is free again.
        jobResult(f.stopLesson());
        // A different source shows that nothing of the first lesson is left, and the frame count
        // starts again from 0.
        f.running(systemRequest);
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        QCOMPARE(f.controller->frameCount(), 0);
    }

    // The caption connection reads the lesson's frames on a thread of its own.
    void aReaderOnAnotherThreadGetsTheFrames()
    {
        // The counter is atomic because the reader's thread writes it while the main thread reads
        // it after the wait.
        Fixture f;
        const auto stream = f.running(deskRequest);
        SerialExecutor connectionThread;
        std::atomic<int> received = 0;
        auto reader = spawn(connectionThread, [stream, &received]() -> Task<void> {
            // Stops at 20 and does not ask for a 21st frame, since that read would wait for good
            // and the job would not finish.
            while (received < 20) {
                const std::optional<AudioPCMFrame> frame = co_await stream.next();
                // A missing or reordered frame ends the reader early, which leaves the count below
                // 20 and fails the comparison at the end.
                if (!frame || frame->sequence != quint64(received.load()))
                    co_return;
                ++received;
            }
        });
        f.backend().pushFrames(20);
        QDeadlineTimer deadline(10000);
        // This thread has to keep draining the main executor while the reader waits on its own,
        // and the deadline keeps a lost frame from hanging the test.
        while (!reader.isFinished() && !deadline.hasExpired()) {
            drainMainExecutor();
            QThread::msleep(1);
        }
        QCOMPARE(received.load(), 20);
        QCOMPARE(f.controller->frameCount(), 20);
    }

    // The second preparation finds the same request already admitted and succeeds without making
    // another capture or showing another prompt.
    void preparingTwiceForTheSameSourceAsksOnce()
    {
        Fixture f;
        jobResult(f.prepare(deskRequest));
        jobResult(f.prepare(deskRequest));
        QCOMPARE(f.captures.made().size(), 1u);
        QCOMPARE(f.backend().permission.calls(), 1);
    }

    // Covers the refusals in the order of a lesson's life: a missing or unknown device, a start
    // without preparation, another source after preparation, and a second start.
    void refusesWhatItCannotAdmit()
    {
        Fixture f;
        QCOMPARE(failureOf(f.prepare({LessonInput::microphone, std::nullopt})),
                 Failure::deviceUnavailable);
        QCOMPARE(failureOf(f.prepare({LessonInput::microphone, AudioInputDevice{"gone", "Gone"}})),
                 Failure::deviceUnavailable);
        // The device is looked up before a back end is made, so a refused request leaves no
        // capture behind that would have to be stopped.
        QVERIFY(f.captures.made().empty());
        QCOMPARE(failureOf(f.start(deskRequest)), Failure::captureBusy);

        jobResult(f.prepare(deskRequest));
        QCOMPARE(failureOf(f.prepare(systemRequest)), Failure::captureBusy);
        QCOMPARE(failureOf(f.start(systemRequest)), Failure::captureBusy);
        QCOMPARE(f.controller->activeRequest(), deskRequest);
        // The input test never takes the input from a lesson.
        f.controller->start(LessonInput::systemAudio, MicrophoneSelection::systemDefault());
        QCOMPARE(f.captures.made().size(), 1u);

        // Holding the first start puts the second one in the middle of it. The second is refused
        // there and again once the capture runs, and it does not disturb the first.
        f.backend().starting.hold();
        const auto first = f.start(deskRequest);
        QCOMPARE(failureOf(f.start(deskRequest)), Failure::captureBusy);
        f.backend().starting.answer();
        jobResult(first);
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        QCOMPARE(failureOf(f.start(deskRequest)), Failure::captureBusy);
    }

    // The input has one owner at a time, and each kind of stop acts on its own owner. A lesson is
    // refused while a test runs, and after that stopAndWait() and stopTest() both leave the
    // running lesson alone.
    void aLessonCannotTakeTheInputFromTheTest()
    {
        Fixture f;
        f.testRunning();
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        QCOMPARE(failureOf(f.prepare(deskRequest)), Failure::captureBusy);
        // A lesson holding the input is not the test's to stop.
        jobResult(f.stopAndWait());
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        f.running(deskRequest);
        jobResult(f.stopAndWait());
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        f.controller->stopTest();
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
    }

    // System audio has two refusals: access denied, and access granted that takes effect only
    // after a restart. The case travels through the table as an int and is cast back in the test.
    void refusedPermissionStopsWithItsFailure_data()
    {
        QTest::addColumn<AudioCaptureRequest>("request");
        QTest::addColumn<int>("refusal");
        QTest::newRow("microphone") << deskRequest << int(Failure::microphonePermission);
        QTest::newRow("system audio") << systemRequest << int(Failure::systemPermission);
        QTest::newRow("not yet effective") << systemRequest << int(Failure::restartRequired);
    }

    // A refused permission is both thrown to the caller and kept in the controller, where it also
    // supplies the status message. It is no interruption, because no lesson was running yet.
    void refusedPermissionStopsWithItsFailure()
    {
        QFETCH(AudioCaptureRequest, request);
        QFETCH(int, refusal);
        const Failure failure(static_cast<Failure::Case>(refusal));
        // Declared after the failure that the script captures by reference, so the fixture, script
        // included, is destroyed first.
        Fixture f;
        f.captures.script = [&](FakeAudioCapture &capture, int) {
            capture.permission.failNext(failure);
        };
        const auto job = f.prepare(request);
        QCOMPARE(failureOf(job), failure);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QCOMPARE(f.controller->failure(), failure);
        QCOMPARE(f.controller->statusMessage(), failure.message());
        QVERIFY(f.backend().isStopped());
        QVERIFY(f.interruptions.empty());
    }

    // An open prompt cannot be withdrawn. The stop therefore finishes as soon as the back end is
    // stopped, and the controller remains in the stopping phase, with the input taken, until the
    // prompt is answered.
    void stopDuringPermissionPromptWaitsOnlyForTheBackEnd()
    {
        Fixture f;
        f.captures.script = [](FakeAudioCapture &capture, int) { capture.permission.hold(); };
        const auto preparation = f.prepare(deskRequest);
        QVERIFY(f.controller->lessonAwaitingPermission());
        const auto stop = f.stopLesson();
        QVERIFY(stop.isFinished());
        QCOMPARE(f.backend().stops(), 1);
        // The prompt is still open, so the stop as a whole has not completed.
        QCOMPARE(f.controller->phase(), AudioTestPhase::stopping);
        QCOMPARE(failureOf(f.prepare(systemRequest)), Failure::captureBusy);
        // A further stop waits for the same back end and begins nothing.
        QVERIFY(f.stopLesson().isFinished());
        QCOMPARE(f.backend().stops(), 1);

        // The answer comes too late to count: the preparation ends as cancelled, and only now does
        // the phase become idle.
        f.backend().permission.answer();
        QVERIFY(wasCancelled(preparation));
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QCOMPARE(f.controller->failure(), std::nullopt);
        QVERIFY(!f.controller->lessonAwaitingPermission());
    }

    // The same rule for the input test: the stop does not wait for the prompt, and a permission
    // granted afterwards must not start the capture.
    void testStopDuringPermissionPromptWaitsOnlyForTheBackEnd()
    {
        Fixture f;
        f.captures.script = [](FakeAudioCapture &capture, int) { capture.permission.hold(); };
        f.testRunning();
        QCOMPARE(f.controller->phase(), AudioTestPhase::starting);
        QVERIFY(f.controller->testAwaitingPermission());
        QVERIFY(f.stopAndWait().isFinished());
        QVERIFY(f.backend().isStopped());
        QCOMPARE(f.controller->phase(), AudioTestPhase::stopping);
        f.backend().permission.answer();
        drainMainExecutor();
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QVERIFY(!f.controller->testAwaitingPermission());
        QCOMPARE(f.controller->failure(), std::nullopt);
        QVERIFY(!f.backend().startedWith());
    }

    // Cancelling the caller's job has the effect of a stop, but the two waits differ. The
    // permission prompt has to be answered before the input is free, while a held start gives way
    // to the cancellation without an answer.
    void cancelledLessonOperationsReleaseTheInput()
    {
        Fixture f;
        f.captures.script = [](FakeAudioCapture &capture, int) { capture.permission.hold(); };
        const auto preparation = f.prepare(deskRequest);
        preparation.cancel();
        drainMainExecutor();
        QCOMPARE(f.controller->phase(), AudioTestPhase::stopping);
        f.backend().permission.answer();
        QVERIFY(wasCancelled(preparation));
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QCOMPARE(f.controller->failure(), std::nullopt);

        // Replaces the script before the next preparation, so that the new capture gets its
        // permission at once and waits at its start instead.
        f.captures.script = [](FakeAudioCapture &capture, int) { capture.starting.hold(); };
        jobResult(f.prepare(deskRequest));
        const auto start = f.start(deskRequest);
        start.cancel();
        QVERIFY(wasCancelled(start));
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QVERIFY(f.backend().isStopped());
        QVERIFY(f.interruptions.empty());
    }

    void failedStartStopsTheInput()
    {
        Fixture f;
        jobResult(f.prepare(deskRequest));
        // Set on the capture itself, since the preparation has already made it and a script would
        // only reach the next one.
        f.backend().starting.failNext(Failure(Failure::deviceUnavailable));
        QCOMPARE(failureOf(f.start(deskRequest)), Failure::deviceUnavailable);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QCOMPARE(f.controller->failure(), Failure::deviceUnavailable);

        // The platform's own error stops the input without a reason and reaches the caller as it
        // is.
        jobResult(f.prepare(deskRequest));
        // A new capture, made by the second preparation; that it could be prepared shows that the
        // failed start had released the input.
        f.backend().starting.failNext(std::runtime_error("engine"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, jobResult(f.start(deskRequest)));
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QCOMPARE(f.controller->failure(), std::nullopt);
        QVERIFY(f.interruptions.empty());
    }

    // How a running lesson's stream ends when something other than the lesson stops it.
    void interruptionsReachTheLesson()
    {
        {
            // The catalogue reports twice that the device is gone, yet the lesson hears of it
            // once. The waiting read throws the reason, and the read after it finds a stream that
            // has simply ended.
            Fixture f;
            const auto stream = f.running(deskRequest);
            const auto pending = read(stream);
            f.catalog.list = {headset};
            f.catalog.change();
            f.catalog.change();
            QCOMPARE(failureOf(pending), Failure::deviceChanged);
            QCOMPARE(jobResult(read(stream)), std::nullopt);
            QCOMPARE(f.interruptions, std::vector<AudioInputFailure>{Failure::deviceChanged});
            QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
            QCOMPARE(f.controller->failure(), Failure::deviceChanged);
        }
        {
            // A system audio lesson does not depend on the list of microphones, so even an empty
            // list without a default leaves it running.
            Fixture f;
            const auto stream = f.running(systemRequest);
            f.catalog.list.clear();
            f.catalog.defaultInput.reset();
            f.catalog.change();
            QCOMPARE(f.controller->phase(), AudioTestPhase::running);
            QVERIFY(f.interruptions.empty());
        }
        {
            Fixture f;
            const auto stream = f.running(deskRequest);
            // The default input moving elsewhere is no concern of a lesson on its own device.
            f.catalog.defaultInput = headset.uid;
            f.catalog.change();
            QCOMPARE(f.controller->phase(), AudioTestPhase::running);
            // A back end that ends its stream unasked counts as startFailed for a lesson. For the
            // input test the same event is a quiet end, see theTestStopsWithWhatEndedIt.
            f.backend().endStream();
            QCOMPARE(failureOf(read(stream)), Failure::startFailed);
            QCOMPARE(f.interruptions, std::vector<AudioInputFailure>{Failure::startFailed});
        }
        {
            Fixture f;
            const auto stream = f.running(deskRequest);
            // A failure that the back end names itself reaches the reader, the signal and the
            // stored state unchanged.
            f.backend().failStream(Failure::formatChanged);
            QCOMPARE(failureOf(read(stream)), Failure::formatChanged);
            QCOMPARE(f.interruptions, std::vector<AudioInputFailure>{Failure::formatChanged});
            QCOMPARE(f.controller->failure(), Failure::formatChanged);
        }
    }

    // The first reason decides. The executor is not drained between the lost permission and the
    // lost device, so the second arrives while the stop for the first is under way and must change
    // neither the stored failure nor the list of interruptions.
    void aSecondInterruptionWhileStoppingChangesNothing()
    {
        Fixture f;
        const auto stream = f.running(deskRequest);
        const auto pending = read(stream);
        f.backend().currentPermissionFailure = Failure::microphonePermission;
        f.controller->recheckPermission(LessonInput::microphone);
        QCOMPARE(f.controller->phase(), AudioTestPhase::stopping);
        f.catalog.list.clear();
        f.catalog.change();
        QCOMPARE(f.controller->failure(), Failure::microphonePermission);
        QCOMPARE(f.interruptions, std::vector<AudioInputFailure>{Failure::microphonePermission});
        QCOMPARE(failureOf(pending), Failure::microphonePermission);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
    }

    // Cancelling the waiting read gives an empty optional and not a cancellation error. The
    // controller takes it as the lesson's own decision to stop, so it stores no failure and
    // reports no interruption.
    void aReaderThatGivesUpStopsTheCaptureQuietly()
    {
        Fixture f;
        const auto stream = f.running(deskRequest);
        const auto pending = read(stream);
        pending.cancel();
        QCOMPARE(jobResult(pending), std::nullopt);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QCOMPARE(f.controller->failure(), std::nullopt);
        QVERIFY(f.interruptions.empty());
    }

    // Rechecking does two things. While idle it refreshes the catalogue and clears an earlier
    // permission failure, so that the user may try again; during a capture it looks at the access
    // the back end has now and interrupts the lesson if that is lost.
    void recheckingPermission()
    {
        Fixture f;
        f.captures.script = [](FakeAudioCapture &capture, int) {
            capture.permission.failNext(Failure(Failure::microphonePermission));
        };
        QCOMPARE(failureOf(f.prepare(deskRequest)), Failure::microphonePermission);
        const int refreshes = f.catalog.refreshes();
        f.controller->recheckPermission(LessonInput::microphone);
        QCOMPARE(f.catalog.refreshes(), refreshes + 1);
        QCOMPARE(f.controller->failure(), std::nullopt);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);

        // Without this the next capture would be scripted to refuse its permission as well.
        f.captures.script = nullptr;
        const auto stream = f.running(systemRequest);
        // Access is still there, so the recheck must leave the running lesson untouched.
        f.controller->recheckPermission(LessonInput::systemAudio);
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        f.backend().currentPermissionFailure = Failure::systemPermission;
        f.controller->recheckPermission(LessonInput::systemAudio);
        QCOMPARE(failureOf(read(stream)), Failure::systemPermission);
        QCOMPARE(f.interruptions, std::vector<AudioInputFailure>{Failure::systemPermission});
    }

    // Shutdown also ends a lesson, which stopAndWait() does not, and it ends the stream normally
    // for the reader.
    void shutdownStopsAnyOwnerAndClosesTheCatalogue()
    {
        Fixture f;
        const auto stream = f.running(deskRequest);
        const auto pending = read(stream);
        auto job = spawn(mainExecutor(), [&f] { return f.controller->shutdown(); });
        jobResult(job);
        QCOMPARE(jobResult(pending), std::nullopt);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QVERIFY(f.catalog.isClosed());
        // A change after closing has no effect: the controller keeps the two devices it knew
        // although the catalogue is now empty.
        f.catalog.list.clear();
        f.catalog.change();
        QCOMPARE(f.controller->devices().size(), 2u);
    }

    // The controller mirrors the catalogue and resolves a selection against that copy. A selection
    // that names a missing device resolves to nothing and does not fall back to the default.
    void devicesFollowTheCatalogue()
    {
        Fixture f;
        QSignalSpy devicesChanged(f.controller.get(), &AudioInputController::devicesChanged);
        QCOMPARE(f.controller->devices(), (std::vector<AudioInputDevice>{desk, headset}));
        QCOMPARE(f.controller->defaultUID(), desk.uid);
        QCOMPARE(f.controller->resolvedDevice(MicrophoneSelection::systemDefault()), desk);
        QCOMPARE(f.controller->resolvedDevice(MicrophoneSelection::device(headset.uid)), headset);
        QCOMPARE(f.controller->resolvedDevice(MicrophoneSelection::device("gone")), std::nullopt);

        // Nothing differs from what the controller already has, so no signal is due.
        f.catalog.change();
        QCOMPARE(devicesChanged.count(), 0);
        // The list, the default and the failure flag change together and produce one signal, not
        // three.
        f.catalog.list = {headset};
        f.catalog.defaultInput.reset();
        f.catalog.failed = true;
        f.catalog.change();
        QCOMPARE(devicesChanged.count(), 1);
        QVERIFY(f.controller->enumerationFailed());
        // Without a default device the system default resolves to nothing, even though the headset
        // is still listed.
        QCOMPARE(f.controller->resolvedDevice(MicrophoneSelection::systemDefault()), std::nullopt);
    }

    // Walks through a test and then a lesson, since the same phase has different texts for the two
    // owners. Held permissions keep the starting phase in place long enough to be read.
    void statusMessageFollowsOwnerPhaseAndFailure()
    {
        Fixture f;
        QSignalSpy statusChanged(f.controller.get(), &AudioInputController::statusMessageChanged);
        QCOMPARE(f.controller->statusMessage(), QStringLiteral("点击测试以检查所选输入。"));
        f.captures.script = [](FakeAudioCapture &capture, int) { capture.permission.hold(); };
        f.testRunning();
        QCOMPARE(f.controller->statusMessage(), QStringLiteral("正在请求权限并准备输入…"));
        f.backend().permission.answer();
        drainMainExecutor();
        QCOMPARE(f.controller->statusMessage(),
                 QStringLiteral("暂未检测到声音。请讲话或播放声音。"));
        // Ten frames of 0.02 s cover 0.2 s, enough to pass the 0.1 s after which levels are first
        // published.
        f.frames(10, 0.5f);
        QCOMPARE(f.controller->statusMessage(),
                 QStringLiteral("已检测到声音。输入测试仅在本机处理音频。"));
        f.controller->stopTest();
        // Read before the executor is drained, because the stop completes during the drain and the
        // text would be gone.
        QCOMPARE(f.controller->statusMessage(), QStringLiteral("正在停止测试…"));
        drainMainExecutor();
        // Four different texts were read after the first, and leaving the stopping phase changes
        // the text a fifth time. More signals than that are allowed.
        QVERIFY(statusChanged.count() >= 5);

        f.captures.script = [](FakeAudioCapture &capture, int) { capture.permission.hold(); };
        const auto preparation = f.prepare(deskRequest);
        QCOMPARE(f.controller->statusMessage(), QStringLiteral("正在准备课堂音频…"));
        f.backend().permission.answer();
        jobResult(preparation);
        // The lesson is prepared but not started, and losing its device stops it all the same.
        f.catalog.list.clear();
        f.catalog.change();
        // A stored failure wins over any phase.
        QCOMPARE(f.controller->phase(), AudioTestPhase::stopping);
        QCOMPARE(f.controller->statusMessage(), Failure(Failure::deviceChanged).message());
        drainMainExecutor();
        QCOMPARE(f.controller->statusMessage(), Failure(Failure::deviceChanged).message());
    }

    // ---- Input test and level metering ----

    void inputTestMetersAndDropsItsFrames()
    {
        Fixture f;
        f.testRunning();
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        QCOMPARE(f.backend().startedWith(), deskRequest);
        QVERIFY(!f.controller->testAwaitingPermission());

        // Frames come every 1/64 s here, so that the clock's sums stay exact. Silence: levels are
        // published with the first frame 0.1 s after the start, without "heard sound".
        const double step = 1.0 / 64;
        // Six frames end at 6/64 = 0.09375 s, short of the 0.1 s interval, so nothing is
        // published. The seventh, at 7/64 = 0.109375 s, is the first one past it.
        f.frames(6, 0.001f, step);
        QVERIFY(!f.controller->hasFrames());
        f.frames(1, 0.001f, step);
        QVERIFY(f.controller->hasFrames());
        QVERIFY(!f.controller->heardSound());
        QCOMPARE(f.controller->frameCount(), 7);
        QCOMPARE(f.controller->sampleCount(), 7 * 320);

        // One loud frame is heard at the next publication...
        f.frames(1, 0.5f, step);
        QVERIFY(!f.controller->heardSound());
        // These five bring the time since the last publication to 6/64 = 0.09375 s, so the loud
        // frame is still waiting. The one after them makes it 7/64 s and publishes all seven.
        f.frames(5, 0.001f, step);
        QVERIFY(!f.controller->heardSound());
        f.frames(1, 0.001f, step);
        QVERIFY(f.controller->heardSound());
        QVERIFY(qAbs(f.controller->peak() - 0.5f) < 1e-3f);
        // ...with the sample-weighted root mean square of the frames since the last publication.
        const float expected = std::sqrt((0.5f * 0.5f + 6 * 0.001f * 0.001f) / 7);
        // The frames are equally long, so each counts the same: (0.25 + 0.000006) / 7 is about
        // 0.0357, and its root about 0.189.
        QVERIFY(qAbs(f.controller->rms() - expected) < 1e-3f);
        // ...and forgotten at the first publication 2 s or more after that frame.
        f.frames(15, 0.001f, 0.125);
        // The loud frame came at 8/64 = 0.125 s and the clock now stands at 14/64 + 15 * 0.125 =
        // 2.09375 s, which is 1.96875 s later. The next step makes it 2.09375 s, past the 2 s
        // limit. Steps of 0.125 s exceed the publication interval, so each frame publishes.
        QVERIFY(f.controller->heardSound());
        f.frames(1, 0.001f, 0.125);
        QVERIFY(!f.controller->heardSound());
        QVERIFY(f.controller->peak() < 0.005f);

        // droppedBuffers follows the latest frame rather than adding up.
        f.backend().pushFrames(1, 0.001f, 3);
        f.backend().pushFrames(1, 0.001f, 2);
        drainMainExecutor();
        QCOMPARE(f.controller->droppedBuffers(), 2);
    }

    // Three quiet frames end at 0.06 s, before the first publication. The loud one follows at 0.46
    // s and is published on arrival, with its own peak. The gap of 0.4 s stays below the 0.5 s
    // that would be a stall.
    void aFrameAfterALongGapPublishesAtOnceFromItself()
    {
        Fixture f;
        f.testRunning();
        f.frames(3, 0.001f);
        f.frames(1, 0.3f, 0.4);
        QVERIFY(f.controller->hasFrames());
        QVERIFY(qAbs(f.controller->peak() - 0.3f) < 1e-3f);
    }

    // The last frame arrives at 0.2 s. At 0.7 s the levels still stand, and by 0.95 s they have
    // been cleared. A stall resets only what is shown as the level: the phase stays running and
    // the counts are kept.
    void aStallClearsTheLevelsButTheTestGoesOn()
    {
        Fixture f;
        f.testRunning();
        f.frames(10, 0.5f);
        QVERIFY(f.controller->hasFrames());
        QVERIFY(f.controller->heardSound());
        // 0.5 s without frames is no stall yet; the tick after it is.
        f.clock.advance(0.5);
        QVERIFY(f.controller->hasFrames());
        f.clock.advance(0.25);
        QVERIFY(!f.controller->hasFrames());
        QVERIFY(!f.controller->heardSound());
        QCOMPARE(f.controller->rms(), 0.0f);
        QCOMPARE(f.controller->peak(), 0.0f);
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        // Frames that come back after the stall bring the levels back, and the count goes on from
        // 10 to 20.
        f.frames(10, 0.5f);
        QVERIFY(f.controller->hasFrames());
        QCOMPARE(f.controller->frameCount(), 20);
    }

    // The times add up to 59.5 + 5 * 0.0625 + 0.125 = 59.9375 s, where the test still runs, and
    // the last step reaches exactly 60 s. All the steps are binary fractions, so the sum has no
    // rounding error that could move the end.
    void theTestEndsByItselfAfterItsDuration()
    {
        Fixture f;
        f.testRunning();
        f.clock.advance(59.5);
        f.frames(5, 0.2f, 0.0625);
        f.clock.advance(0.125);
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        f.clock.advance(0.0625);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QCOMPARE(f.controller->failure(), std::nullopt);
        QVERIFY(f.backend().isStopped());
        // The counts of the ended test stay until the next capture; the levels do not.
        QCOMPARE(f.controller->frameCount(), 5);
        QCOMPARE(f.controller->rms(), 0.0f);
        // No timer of the ended test may still be waiting on the clock.
        QCOMPARE(f.clock.sleeperCount(), 0);
    }

    // One block for each way in which a test ends without being stopped. None of them goes through
    // the lesson's interruption signal; the reason, if there is one, is left in failure().
    void theTestStopsWithWhatEndedIt()
    {
        {
            Fixture f;
            f.testRunning();
            f.frames(10, 0.2f);
            // No recheck is requested here: the running test looks at its access by itself, and a
            // quarter of a second is enough for it to notice the loss.
            f.backend().currentPermissionFailure = Failure::microphonePermission;
            f.clock.advance(0.25);
            QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
            QCOMPARE(f.controller->failure(), Failure::microphonePermission);
            QCOMPARE(f.controller->frameCount(), 10);
            QVERIFY(!f.controller->hasFrames());
            QVERIFY(f.interruptions.empty());
        }
        {
            Fixture f;
            f.testRunning();
            f.backend().failStream(Failure::formatChanged);
            drainMainExecutor();
            QCOMPARE(f.controller->failure(), Failure::formatChanged);
        }
        {
            Fixture f;
            f.testRunning();
            // For the test a stream that just ends is no failure, unlike for a lesson.
            f.backend().endStream();
            drainMainExecutor();
            QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
            QCOMPARE(f.controller->failure(), std::nullopt);
        }
        {
            Fixture f;
            // An error of the platform's own is stored as startFailed here. A lesson's start
            // throws such an error to its caller and stores nothing.
            f.captures.script = [](FakeAudioCapture &capture, int) {
                capture.starting.failNext(std::runtime_error("engine"));
            };
            f.testRunning();
            QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
            QCOMPARE(f.controller->failure(), Failure::startFailed);
        }
        {
            // The default input moving away from the test that follows it.
            Fixture f;
            // Only a selection of the system default follows the default device. The headset
            // becoming the default ends this test although the desk microphone is still listed.
            f.controller->start(LessonInput::microphone, MicrophoneSelection::systemDefault());
            drainMainExecutor();
            f.catalog.defaultInput = headset.uid;
            f.catalog.change();
            QCOMPARE(f.controller->failure(), Failure::deviceChanged);
        }
    }

    // A missing device leaves a failure to show, whereas an active lesson makes the start do
    // nothing at all: no capture is made and the earlier failure stays as it was.
    void aTestThatCannotStartStartsNothing()
    {
        Fixture f;
        f.controller->start(LessonInput::microphone, MicrophoneSelection::device("gone"));
        QCOMPARE(f.controller->failure(), Failure::deviceUnavailable);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        f.lessonActive = true;
        f.controller->start(LessonInput::systemAudio, MicrophoneSelection::systemDefault());
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QVERIFY(f.captures.made().empty());
        QCOMPARE(f.controller->failure(), Failure::deviceUnavailable);

        // A lesson becoming active while the test asks for access ends the test quietly.
        f.lessonActive = false;
        f.captures.script = [](FakeAudioCapture &capture, int) { capture.permission.hold(); };
        // This start is admitted and therefore clears the failure left from above.
        f.testRunning();
        QCOMPARE(f.controller->failure(), std::nullopt);
        // The callback is asked again once the permission is there. A check at the start alone
        // would let the test take the input from a lesson that began during the prompt.
        f.lessonActive = true;
        f.backend().permission.answer();
        drainMainExecutor();
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QCOMPARE(f.controller->failure(), std::nullopt);
        QVERIFY(!f.backend().startedWith());
    }

    // ---- Source switching ----

    // The must-have of a lesson: across switches its frame stream has neither a gap nor a
    // dropped buffer, and the one reader never sees the stream end.
    void switchesKeepOneUnbrokenFrameStream()
    {
        // The reader takes its frames from one stream that the controller keeps while the captures
        // behind it are exchanged, so the sequence must run on from 0 to 14 over three back ends.
        Fixture f;
        const auto stream = f.running(deskRequest);
        f.backend().pushFrames(5, 0.2f);
        std::vector<AudioPCMFrame> frames = readFrames(stream, 5);
        // The reader waits through the switch's gap.
        auto pending = read(stream);

        // The read opened before the switch must still be waiting afterwards: the end of the old
        // back end's stream may not reach the reader.
        jobResult(f.switchTo(systemRequest));
        QCOMPARE(f.controller->activeRequest(), systemRequest);
        QVERIFY(!f.controller->switchingLessonSource());
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        QVERIFY(f.captures.made()[0]->isStopped());
        QVERIFY(!pending.isFinished());
        // Four frames from the new source: the first answers the waiting read and the other three
        // are read below.
        f.backend().pushFrames(4, 0.2f);
        frames.push_back(*jobResult(pending));
        for (const auto &frame : readFrames(stream, 3))
            frames.push_back(frame);

        jobResult(f.switchTo(headsetRequest));
        QCOMPARE(f.controller->activeRequest(), headsetRequest);
        f.backend().pushFrames(6, 0.2f);
        for (const auto &frame : readFrames(stream, 6))
            frames.push_back(frame);

        // 5 from the desk microphone, 4 from system audio and 6 from the headset.
        QCOMPARE(frames.size(), 15u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].sequence, quint64(i));
            QCOMPARE(frames[i].droppedBuffers, 0);
        }
        QCOMPARE(f.controller->frameCount(), 15);
        QCOMPARE(f.captures.made().size(), 3u);
        QVERIFY(f.interruptions.empty());
    }

    // A switch needs a running lesson, a source that exists and no other switch in progress.
    // Asking for the source already in use succeeds without a new capture and without a change
    // signal.
    void switchAdmission()
    {
        Fixture f;
        QCOMPARE(failureOf(f.switchTo(systemRequest)), Failure::captureBusy);
        const auto stream = f.running(deskRequest);
        QSignalSpy switching(f.controller.get(),
                             &AudioInputController::switchingLessonSourceChanged);
        jobResult(f.switchTo(deskRequest));
        QCOMPARE(switching.count(), 0);
        QCOMPARE(f.captures.made().size(), 1u);

        QCOMPARE(failureOf(f.switchTo({LessonInput::microphone, std::nullopt})),
                 Failure::deviceUnavailable);
        // A refused switch is also kept in switchFailure(), apart from failure(), because the
        // lesson itself goes on.
        QCOMPARE(f.controller->switchFailure(), Failure::deviceUnavailable);
        QCOMPARE(failureOf(f.switchTo({LessonInput::microphone, AudioInputDevice{"gone", "Gone"}})),
                 Failure::deviceUnavailable);
        QCOMPARE(f.captures.made().size(), 1u);

        f.captures.script = [](FakeAudioCapture &capture, int) { capture.permission.hold(); };
        const auto first = f.switchTo(systemRequest);
        QVERIFY(f.controller->switchingLessonSource());
        // The new switch has cleared the failure of the one before it.
        QCOMPARE(f.controller->switchFailure(), std::nullopt);
        QCOMPARE(failureOf(f.switchTo(headsetRequest)), Failure::captureBusy);
        f.backend().permission.answer();
        jobResult(first);
        QCOMPARE(f.controller->activeRequest(), systemRequest);
    }

    // The new source is asked for its permission while the old one still runs, so a refusal costs
    // the lesson nothing. Only the new capture is stopped.
    void aRefusedSwitchKeepsTheOldSourceWithoutAGap()
    {
        Fixture f;
        const auto stream = f.running(deskRequest);
        f.backend().pushFrames(2);
        readFrames(stream, 2);
        f.captures.script = [](FakeAudioCapture &capture, int) {
            capture.permission.failNext(Failure(Failure::systemPermission));
        };
        QCOMPARE(failureOf(f.switchTo(systemRequest)), Failure::systemPermission);
        QCOMPARE(f.controller->switchFailure(), Failure::systemPermission);
        QCOMPARE(f.controller->activeRequest(), deskRequest);
        QVERIFY(f.captures.made()[1]->isStopped());
        QVERIFY(!f.captures.made()[0]->isStopped());
        // Pushed through made()[0], because backend() is now the refused capture.
        f.captures.made()[0]->pushFrames(2);
        const auto frames = readFrames(stream, 2);
        QCOMPARE(frames[0].sequence, 2u);

        // Access that the back end reports lost after the prompt counts the same.
        f.captures.script = [](FakeAudioCapture &capture, int) {
            capture.currentPermissionFailure = Failure::microphonePermission;
        };
        QCOMPARE(failureOf(f.switchTo(headsetRequest)), Failure::microphonePermission);
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        QVERIFY(f.interruptions.empty());
    }

    // By the time the new source fails to start, the old one has been stopped. Going back
    // therefore means a third capture made for the old request, not a restart of the first one.
    void aSwitchThatFailsToStartGoesBackToThePreviousSource()
    {
        Fixture f;
        const auto stream = f.running(deskRequest);
        f.backend().pushFrames(3);
        readFrames(stream, 3);
        // The index counts the captures from 0 and the lesson's own is 0. Only the new source, 1,
        // fails, so the restoring capture, 2, can start.
        f.captures.script = [](FakeAudioCapture &capture, int index) {
            if (index == 1)
                capture.starting.failNext(Failure(Failure::deviceUnavailable));
        };
        QCOMPARE(failureOf(f.switchTo(headsetRequest)), Failure::deviceUnavailable);
        QCOMPARE(f.controller->switchFailure(), Failure::deviceUnavailable);
        QCOMPARE(f.controller->activeRequest(), deskRequest);
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        QVERIFY(!f.controller->switchingLessonSource());
        QCOMPARE(f.captures.made().size(), 3u);
        QCOMPARE(f.backend().startedWith(), deskRequest);
        QVERIFY(f.captures.made()[0]->isStopped());
        QVERIFY(f.captures.made()[1]->isStopped());

        f.backend().pushFrames(2);
        const auto frames = readFrames(stream, 2);
        // The restored source carries on the numbering after the three frames read before the
        // switch, so the reader cannot tell that the capture was replaced.
        QCOMPARE(frames[0].sequence, 3u);
        QCOMPARE(frames[1].sequence, 4u);
        QVERIFY(f.interruptions.empty());
    }

    // Captures 1 and 2 fail for different reasons, which shows which of them counts. It is the
    // restore's: the caller, the waiting read and the signal all get formatChanged, and
    // switchFailure() stays empty because the lesson as a whole has ended.
    void whenTheRestoreFailsTooTheLessonIsInterrupted()
    {
        Fixture f;
        const auto stream = f.running(deskRequest);
        const auto pending = read(stream);
        f.captures.script = [](FakeAudioCapture &capture, int index) {
            capture.starting.failNext(
                Failure(index == 1 ? Failure::deviceUnavailable : Failure::formatChanged));
        };
        QCOMPARE(failureOf(f.switchTo(headsetRequest)), Failure::formatChanged);
        QCOMPARE(failureOf(pending), Failure::formatChanged);
        QCOMPARE(f.interruptions, std::vector<AudioInputFailure>{Failure::formatChanged});
        QCOMPARE(f.controller->switchFailure(), std::nullopt);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QVERIFY(!f.controller->switchingLessonSource());
        for (const auto &capture : f.captures.made())
            QVERIFY(capture->isStopped());
    }

    // The stop does not wait for the prompt of the switch. The reader's stream ends at once, but
    // the switch counts as in progress until the prompt is answered, and then it ends as cancelled
    // instead of bringing the capture back.
    void stoppingTheLessonOvertakesASwitch()
    {
        Fixture f;
        const auto stream = f.running(deskRequest);
        const auto pending = read(stream);
        f.captures.script = [](FakeAudioCapture &capture, int) { capture.permission.hold(); };
        const auto switching = f.switchTo(systemRequest);
        QVERIFY(f.controller->lessonAwaitingPermission());
        QVERIFY(f.stopLesson().isFinished());
        QCOMPARE(jobResult(pending), std::nullopt);
        QVERIFY(f.controller->switchingLessonSource());
        f.backend().permission.answer();
        QVERIFY(wasCancelled(switching));
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QVERIFY(!f.controller->switchingLessonSource());
        QVERIFY(!f.controller->lessonAwaitingPermission());
        QCOMPARE(f.controller->switchFailure(), std::nullopt);
        QVERIFY(f.interruptions.empty());
    }

    // The rows are the three waits of a switch in the order in which it reaches them.
    void cancellingTheSwitchCallerEndsTheLessonCapture_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::newRow("asking for the new source's permission") << QStringLiteral("permission");
        QTest::newRow("stopping the old source") << QStringLiteral("old stop");
        QTest::newRow("starting the new source") << QStringLiteral("start");
    }

    // Whichever wait of the switch its caller gives up at, the lesson capture ends and every
    // back end the switch made is stopped, the one that never fed the lesson included.
    void cancellingTheSwitchCallerEndsTheLessonCapture()
    {
        QFETCH(QString, wait);
        Fixture f;
        const auto stream = f.running(deskRequest);
        const auto pending = read(stream);
        // Kept now, because backend() means the new capture as soon as the switch has begun.
        FakeAudioCapture &old = f.backend();
        if (wait == u"old stop")
            old.stopping.hold();
        f.captures.script = [wait](FakeAudioCapture &capture, int) {
            if (wait == u"permission")
                capture.permission.hold();
            else if (wait == u"start")
                capture.starting.hold();
        };
        const auto switching = f.switchTo(systemRequest);
        // In each row the new capture exists before the wait, so there is a second back end to
        // clean up.
        QCOMPARE(f.captures.made().size(), 2u);
        QVERIFY(!switching.isFinished());
        switching.cancel();
        drainMainExecutor();
        // The waits that a cancellation does not interrupt come to their end.
        old.stopping.hold(false);
        // The fixture does not answer this step when it is destroyed, so it has to be done here.
        while (old.stopping.answer()) { }
        f.backend().permission.answer();
        drainMainExecutor();
        QVERIFY(wasCancelled(switching));
        QCOMPARE(jobResult(pending), std::nullopt);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QVERIFY(!f.controller->switchingLessonSource());
        QVERIFY(!f.controller->lessonAwaitingPermission());
        // A third capture would mean that the switch had tried to restore the old source after its
        // caller had given up.
        QCOMPARE(f.captures.made().size(), 2u);
        for (const auto &capture : f.captures.made())
            QVERIFY(capture->isStopped());
        QVERIFY(f.interruptions.empty());
    }

    // A validation borrows the input for the length of a permission request. It uses the same
    // in-progress flag and the same stored failure as a switch, but the phase stays idle
    // throughout and no request becomes active.
    void validatingASource()
    {
        Fixture f;
        jobResult(f.validate(systemRequest));
        QVERIFY(!f.controller->switchingLessonSource());
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QVERIFY(f.backend().isStopped());
        QVERIFY(!f.backend().startedWith());
        QCOMPARE(f.controller->activeRequest(), std::nullopt);

        QCOMPARE(failureOf(f.validate({LessonInput::microphone, AudioInputDevice{"gone", "Gone"}})),
                 Failure::deviceUnavailable);
        // An unknown device is only thrown to the caller, unlike in switchTo(), which also stores
        // it. A refused permission, below, is stored here too.
        QCOMPARE(f.controller->switchFailure(), std::nullopt);

        f.captures.script = [](FakeAudioCapture &capture, int) {
            capture.permission.failNext(Failure(Failure::microphonePermission));
        };
        QCOMPARE(failureOf(f.validate(deskRequest)), Failure::microphonePermission);
        QCOMPARE(f.controller->switchFailure(), Failure::microphonePermission);
        QVERIFY(!f.controller->switchingLessonSource());

        // While a validation asks, neither the input test nor a lesson may take the input.
        f.captures.script = [](FakeAudioCapture &capture, int) { capture.permission.hold(); };
        const auto asking = f.validate(systemRequest);
        QVERIFY(f.controller->switchingLessonSource());
        // The input test gives no error of its own here; it simply does not begin, while the
        // lesson and the second validation are refused with captureBusy.
        f.testRunning();
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        QCOMPARE(failureOf(f.prepare(deskRequest)), Failure::captureBusy);
        QCOMPARE(failureOf(f.validate(deskRequest)), Failure::captureBusy);
        f.backend().permission.answer();
        jobResult(asking);
        QCOMPARE(f.controller->switchFailure(), std::nullopt);

        // The script in place would hold the lesson's permission, and running() needs a
        // preparation that completes.
        f.captures.script = nullptr;
        const auto stream = f.running(deskRequest);
        QCOMPARE(failureOf(f.validate(systemRequest)), Failure::captureBusy);
        QCOMPARE(f.controller->activeRequest(), deskRequest);
    }
};

// Runs the slots under a QCoreApplication, without a display. The .moc file is included after the
// class because a Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_GUILESS_MAIN(AudioInputControllerTest)
#include "tst_audio_input_controller.moc"
