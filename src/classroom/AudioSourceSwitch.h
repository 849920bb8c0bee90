#pragma once

#include "audio/AudioCaptureRequest.h"
#include "classroom/ClassroomStamp.h"
#include "support/async/Task.h"

#include <QUuid>

namespace tarvex {

class ClassroomService;

// Moves a live lesson's audio to another source, or checks the source for a paused one, and
// remembers it for the lesson's next opening.
class AudioSourceSwitch
{
public:
    explicit AudioSourceSwitch(ClassroomService &service);

    // Throws AudioInputFailure (captureBusy when a switch is not allowed now), ClassroomFailure
    // "IDENTITY_CHANGED" or a cancellation error.
    Task<void> select(AudioCaptureRequest request);

private:
    // The switch's steps after its gates.
    Task<void> move(AudioCaptureRequest request, QUuid sessionID, ClassroomStamp stamp);

    ClassroomService &m_service;
};

} // namespace tarvex
