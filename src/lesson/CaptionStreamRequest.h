#pragma once

#include "lesson/LessonConfiguration.h"

#include <QUuid>

namespace tarvex {

// What a caption stream is opened with. Only the session coordinator builds one; requests are
// not compared.
struct CaptionStreamRequest
{
    QUuid sessionID;
    // This opening of the stream; its events carry it so that events of an earlier opening can
    // be recognised and dropped.
    QUuid generation;
    LessonConfiguration configuration;
    // The cursor of the stream's first event; producers number events on from here.
    qint64 nextCursor = 0;
    // The paragraph order of the stream's first new caption, so orders keep rising across
    // reconnections.
    qint64 nextOrder = 0;
    // Lesson seconds already run when the stream's audio begins; added to the service's audio
    // times to make them lesson-relative.
    double audioOffset = 0;
};

} // namespace tarvex
