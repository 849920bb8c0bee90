#include "audio/CaptureWatchdog.h"

#include "audio/AudioLevelMeter.h"
#include "support/async/Every.h"
#include "support/async/MainExecutor.h"

#include <utility>

namespace tarvex {

namespace {

// The watch's tick.
constexpr double watchInterval = 0.25;

} // namespace

CaptureWatchdog::CaptureWatchdog(AudioLevelMeter &meter, Clock &clock, QObject *parent)
    : QObject(parent), m_meter(meter), m_clock(clock), m_jobs(mainExecutor())
{ }

// Ending the watch's sleep keeps it from holding the clock.
CaptureWatchdog::~CaptureWatchdog() = default;

void CaptureWatchdog::watch(std::shared_ptr<AudioCapturing> backend, LessonInput input)
{
    m_watch = m_jobs.spawn([this, backend = std::move(backend), input]() -> Task<void> {
        // A cancellation means the capture stopped or moved to another back end.
        auto tick = [&] {
            if (const auto lost = backend->permissionFailure(input)) {
                emit accessLost(*lost);
                return false;
            }
            if (m_meter.isStalled())
                m_meter.clearLevels();
            return true;
        };
        co_await every(m_clock, watchInterval, tick);
    });
}

void CaptureWatchdog::stop()
{
    std::exchange(m_watch, {}).cancel();
}

} // namespace tarvex
