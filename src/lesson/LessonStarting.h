#pragma once

#include "lesson/LessonConfiguration.h"
#include "support/async/Task.h"

#include <QUuid>

namespace tarvex {

// Admits a lesson with the service before any audio flows. Main thread only: every requirement
// is called there and a conformer returns there.
class LessonStarting
{
public:
    virtual ~LessonStarting() = default;

    // Whether a lesson may be started or resumed at all now; false blocks both.
    virtual bool isAvailable() const = 0;

    // Admits the new lesson sessionID (also its record's identifier). Throws LessonControlWait
    // while the service still holds the previous connection, and the matching
    // LessonStartFailure for every refusal it can name (not signed in, language pair, membership,
    // allowance, payment, audio permission or device); any other error is tolerated.
    virtual Task<void> start(LessonConfiguration configuration, QUuid sessionID) = 0;
};

} // namespace tarvex
