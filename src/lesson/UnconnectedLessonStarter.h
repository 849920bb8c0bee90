#pragma once

#include "lesson/LessonStarting.h"

namespace tarvex {

// The starter used while no classroom service is connected: it refuses every lesson.
class UnconnectedLessonStarter : public LessonStarting
{
public:
    explicit UnconnectedLessonStarter(bool isAvailable = false) : m_isAvailable(isAvailable) { }

    bool isAvailable() const override { return m_isAvailable; }
    // Always fails with LessonStartFailure::serviceUnavailable, on the main thread.
    Task<void> start(LessonConfiguration configuration, QUuid sessionID) override;

private:
    bool m_isAvailable;
};

} // namespace tarvex
