#include "audio/AudioInputTest.h"

#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"

#include <utility>

namespace tarvex {

namespace {

// A read as a task: the reading job's cancellation ends it as it ends any wait, rather than as
// the end of the frames.
Task<std::optional<AudioPCMFrame>> nextFrame(AsyncStream<AudioPCMFrame> stream)
{
    co_return co_await stream.next();
}

} // namespace

AudioInputTest::AudioInputTest(std::function<bool()> lessonActive, double duration, Clock &clock,
                               QObject *parent)
    : QObject(parent), m_lessonActive(std::move(lessonActive)), m_duration(duration),
      m_clock(clock), m_jobs(mainExecutor())
{ }

// The timer and every other job end with the scope; ending their sleeps keeps them from holding
// the clock.
AudioInputTest::~AudioInputTest() = default;

void AudioInputTest::run(std::shared_ptr<AudioCapturing> backend, AudioCaptureRequest request,
                         const MicrophoneSelection &selection)
{
    m_selection = selection;
    m_timeout = m_jobs.spawn([this]() -> Task<void> {
        try {
            co_await m_clock.sleep(m_duration);
        } catch (const CancellationError &) {
            // The test stopped before its time was up.
            co_return;
        }
        emit ended(std::nullopt);
    });
    m_startup = m_jobs.spawn(
        [this, backend = std::move(backend), request] { return runStart(backend, request); });
}

JobHandle<> AudioInputTest::cancelJobs()
{
    for (JobHandle<> *job : {&m_timeout, &m_consumer})
        std::exchange(*job, {}).cancel();
    const JobHandle<> startup = std::exchange(m_startup, {});
    startup.cancel();
    return startup;
}

// Every stop of the input cancels the test's jobs, so a step after a wait belongs to the test
// that is running.
Task<void> AudioInputTest::runStart(std::shared_ptr<AudioCapturing> backend,
                                    AudioCaptureRequest request)
{
    const Outcome<void> permitted = co_await attempt(backend->requestPermission(request.input));
    std::exception_ptr error = permitted.error();
    if (!error) {
        if (m_lessonActive()) {
            emit ended(std::nullopt);
            co_await backend->stop();
            co_return;
        }
        emit this->permitted();
        Task<Stream> starting = backend->start(request);
        Outcome<Stream> started = co_await attempt(std::move(starting));
        error = started.error();
        if (!error) {
            if (m_lessonActive()) {
                emit ended(std::nullopt);
                started.value().cancel();
                co_await backend->stop();
                co_return;
            }
            emit this->started(backend, request.input);
            const Stream frames = started.value();
            m_consumer = m_jobs.spawn([this, frames] { return consumeFrames(frames); });
            co_return;
        }
    }
    emit ended(AudioInputFailure::of(error));
}

// Meters the test's frames and drops them.
Task<void> AudioInputTest::consumeFrames(Stream stream)
{
    for (;;) {
        Outcome<std::optional<AudioPCMFrame>> read = co_await attempt(nextFrame(stream));
        if (read.failed()) {
            emit ended(AudioInputFailure::of(read.error()));
            co_return;
        }
        const std::optional<AudioPCMFrame> frame = read.take();
        if (!frame) {
            emit ended(std::nullopt);
            co_return;
        }
        emit frameReceived(*frame);
    }
}

} // namespace tarvex
