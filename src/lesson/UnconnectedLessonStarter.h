#pragma once

#include "lesson/LessonStarting.h"

namespace tarvex {

// The starter used while no classroom service is connected: it refuses every lesson.
class UnconnectedLessonStarter : public LessonStarting
{
public:
    explicit UnconnectedLessonStarter(bool isAvailable = false) : isAvailable_(isAvailable) { }

    bool isAvailable() const override { return isAvailable_; }
    // Always fails with LessonStartFailure::serviceUnavailable, on the main thread.
    Task<void> start(LessonConfiguration configuration, QUuid sessionID) override;

private:
    bool isAvailable_;
};

} // namespace tarvex
