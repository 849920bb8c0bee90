#pragma once

#include "lesson/CaptionNotice.h"
#include "support/async/Task.h"

#include <optional>

namespace tarvex {

// A caption source that also controls a classroom held by the service. Its operations never
// fail: a notice that cannot be delivered stays pending inside the conformer and shows through
// controlNotice. Main thread only.
class ClassroomControlling
{
public:
    virtual ~ClassroomControlling() = default;

    // controlNotificationPending while a pause or finish notice is unconfirmed,
    // controlPlaneWaiting while the service asks the client to wait, interrupted when the
    // service-side classroom has gone; none otherwise.
    virtual std::optional<CaptionNotice> controlNotice() const = 0;

    // Tells the service that the lesson's audio stopped and the lesson is paused.
    virtual Task<void> pauseLesson() = 0;
    // Tells the service that the lesson is finished.
    virtual Task<void> endLesson() = 0;
    // Sends a still-pending pause or finish notice again.
    virtual Task<void> retryPendingControl() = 0;
    // Reads the service's classroom state again and adopts it.
    virtual Task<void> restoreState() = 0;
};

} // namespace tarvex
