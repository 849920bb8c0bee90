#pragma once

#include "audio/AudioCaptureRequest.h"
#include "lesson/LessonConfiguration.h"

#include <QUuid>

#include <optional>

namespace tarvex {

// The lesson the classroom service admitted, kept across its openings until another lesson
// settles it or the account goes.
struct BoundLesson
{
    std::optional<QUuid> sessionID;
    // The configuration locked for the lesson at its admission.
    std::optional<LessonConfiguration> configuration;
    // The audio source chosen during the lesson, which later openings take.
    std::optional<AudioCaptureRequest> selectedAudio;

    bool operator==(const BoundLesson &) const = default;
};

} // namespace tarvex
