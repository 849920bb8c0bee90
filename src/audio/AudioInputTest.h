#pragma once

#include "audio/AudioCaptureRequest.h"
#include "audio/AudioInputFailure.h"
#include "audio/AudioPCMFrame.h"
#include "lesson/LessonInput.h"
#include "lesson/MicrophoneSelection.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/JobHandle.h"
#include "support/async/Task.h"

#include <functional>
#include <memory>

namespace tarvex {

class AudioCapturing;
class AudioInputController;

// The input test: captures the chosen input for at most its duration and meters the frames, so
// that the user sees the input hear; the frames are dropped and nothing leaves the computer. A
// part of the AudioInputController, which owns the input and stops the test; the test's jobs run
// in the controller's scope, and after every wait its steps ask the stamp of the controller's
// run they began in. Main thread.
class AudioInputTest
{
public:
    // lessonActive tells whether a lesson is active; duration is the test's time limit in seconds.
    AudioInputTest(AudioInputController &controller, std::function<bool()> lessonActive,
                   double duration);
    AudioInputTest(const AudioInputTest &) = delete;
    AudioInputTest &operator=(const AudioInputTest &) = delete;

    // Starts the test on `input` (the microphone that `selection` resolves to) unless the input
    // is held, a source switch runs or a lesson is active.
    void start(LessonInput input, const MicrophoneSelection &selection);
    // The microphone choice of the latest test, which a running test follows.
    const MicrophoneSelection &selection() const { return m_selection; }
    // Cancels the test's own jobs as the input stops, and hands over its start-up job, which the
    // stop waits for.
    JobHandle<> cancelJobs();

private:
    using Stream = AsyncStream<AudioPCMFrame>;

    Task<void> runStart(std::shared_ptr<AudioCapturing> backend, AudioCaptureRequest request,
                        AsyncScope::Stamp run);
    Task<void> consumeFrames(Stream stream, AsyncScope::Stamp run);

    AudioInputController &m_controller;
    std::function<bool()> m_lessonActive;
    double m_duration;
    MicrophoneSelection m_selection = MicrophoneSelection::systemDefault();
    JobHandle<> m_startup;
    JobHandle<> m_consumer;
    JobHandle<> m_timeout;
};

} // namespace tarvex
