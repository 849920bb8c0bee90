#pragma once

#include "audio/AudioCaptureRequest.h"
#include "audio/AudioCapturing.h"
#include "audio/AudioInputFailure.h"
#include "audio/AudioPCMFrame.h"
#include "lesson/LessonInput.h"
#include "lesson/MicrophoneSelection.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class Clock;

// The input test: captures the chosen input for at most its duration and meters the frames, so
// that the user sees the input hear; the frames are dropped and nothing leaves the computer. The
// AudioInputController owns the input: it claims it for the test, hands the test its back end and
// the stamp of its run, and hears through the signals what became of the test. The test keeps its
// own jobs; after every wait they ask the run's stamp, and a step of a run that is no longer the
// controller's current one signals nothing. Main thread.
class AudioInputTest : public QObject
{
    Q_OBJECT

public:
    // lessonActive tells whether a lesson is active; duration is the test's time limit in
    // seconds, slept on `clock`, which must outlive the test.
    AudioInputTest(std::function<bool()> lessonActive, double duration, Clock &clock,
                   QObject *parent = nullptr);
    ~AudioInputTest() override;

    // Whether a lesson is active, which keeps the test from starting.
    bool lessonActive() const { return m_lessonActive(); }
    // Runs the test of `request` on `backend`; `selection` is the microphone choice that the
    // running test follows.
    void run(std::shared_ptr<AudioCapturing> backend, AudioCaptureRequest request,
             const MicrophoneSelection &selection);
    // The microphone choice of the latest test, which a running test follows.
    const MicrophoneSelection &selection() const { return m_selection; }
    // Cancels the test's own jobs as the input stops, and hands over its start-up job, which the
    // stop waits for.
    JobHandle<> cancelJobs();

signals:
    // Access was granted; the back end starts next.
    void permitted();
    // The back end delivers frames of `input`.
    void started(std::shared_ptr<tarvex::AudioCapturing> backend, tarvex::LessonInput input);
    void frameReceived(const tarvex::AudioPCMFrame &frame);
    // The test is over: its time is up, its frames ended or it was given up (no reason), or it
    // failed with `reason`.
    void ended(std::optional<tarvex::AudioInputFailure> reason);

private:
    using Stream = AsyncStream<AudioPCMFrame>;

    Task<void> runStart(std::shared_ptr<AudioCapturing> backend, AudioCaptureRequest request);
    Task<void> consumeFrames(Stream stream);

    std::function<bool()> m_lessonActive;
    double m_duration;
    Clock &m_clock;
    MicrophoneSelection m_selection = MicrophoneSelection::systemDefault();
    JobHandle<> m_startup;
    JobHandle<> m_consumer;
    JobHandle<> m_timeout;
    // Declared last: the jobs end before the members they touch.
    AsyncScope m_jobs;
};

} // namespace tarvex
