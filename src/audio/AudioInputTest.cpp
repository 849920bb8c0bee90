#include "audio/AudioInputTest.h"

#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"

#include <utility>

namespace tarvex {

AudioInputTest::AudioInputTest(std::function<bool()> lessonActive, double duration, Clock &clock,
                               QObject *parent)
    : QObject(parent), m_lessonActive(std::move(lessonActive)), m_duration(duration),
      m_clock(clock), m_jobs(mainExecutor())
{ }

// The timer and every other job end with the scope; ending their sleeps keeps them from holding
// the clock.
AudioInputTest::~AudioInputTest() = default;

void AudioInputTest::run(std::shared_ptr<AudioCapturing> backend, AudioCaptureRequest request,
                         const MicrophoneSelection &selection, AsyncScope::Stamp run)
{
    m_selection = selection;
    m_timeout = m_jobs.spawn([this, run]() -> Task<void> {
        try {
            co_await m_clock.sleep(m_duration);
        } catch (const CancellationError &) {
            // The test stopped before its time was up.
            co_return;
        }
        if (run.isCurrent())
            emit ended(std::nullopt);
    });
    m_startup = m_jobs.spawn([this, backend = std::move(backend), request, run] {
        return runStart(backend, request, run);
    });
}

JobHandle<> AudioInputTest::cancelJobs()
{
    for (JobHandle<> *job : {&m_timeout, &m_consumer})
        std::exchange(*job, {}).cancel();
    const JobHandle<> startup = std::exchange(m_startup, {});
    startup.cancel();
    return startup;
}

// Signals only while the run's stamp is current.
Task<void> AudioInputTest::runStart(std::shared_ptr<AudioCapturing> backend,
                                    AudioCaptureRequest request, AsyncScope::Stamp run)
{
    const Outcome<void> permitted = co_await attempt(backend->requestPermission(request.input));
    std::exception_ptr error = permitted.error();
    if (!error) {
        const bool cancelled = co_await isCancelled();
        if (!run.isCurrent() || cancelled || m_lessonActive()) {
            if (run.isCurrent())
                emit ended(std::nullopt);
            co_await backend->stop();
            co_return;
        }
        emit this->permitted();
        Task<Stream> starting = backend->start(request);
        Outcome<Stream> started = co_await attempt(std::move(starting));
        error = started.error();
        if (!error) {
            const bool cancelledAfterStart = co_await isCancelled();
            if (!run.isCurrent() || cancelledAfterStart || m_lessonActive()) {
                if (run.isCurrent())
                    emit ended(std::nullopt);
                started.value().cancel();
                co_await backend->stop();
                co_return;
            }
            emit this->started(backend, request.input);
            const Stream frames = started.value();
            m_consumer = m_jobs.spawn([this, frames, run] { return consumeFrames(frames, run); });
            co_return;
        }
    }
    if (run.isCurrent())
        emit ended(AudioInputFailure::of(error));
    else
        co_await backend->stop();
}

// Meters the test's frames and drops them.
Task<void> AudioInputTest::consumeFrames(Stream stream, AsyncScope::Stamp run)
{
    for (;;) {
        std::optional<AudioPCMFrame> frame;
        std::exception_ptr error;
        try {
            frame = co_await stream.next();
        } catch (...) {
            error = std::current_exception();
        }
        const bool cancelled = co_await isCancelled();
        if (!run.isCurrent() || cancelled)
            co_return;
        if (error) {
            emit ended(AudioInputFailure::of(error));
            co_return;
        }
        if (!frame) {
            emit ended(std::nullopt);
            co_return;
        }
        emit frameReceived(*frame);
    }
}

} // namespace tarvex
