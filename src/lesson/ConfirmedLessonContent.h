#pragma once

#include "lesson/CaptionSegment.h"
#include "lesson/LessonConfiguration.h"

#include <QList>
#include <QUuid>

namespace tarvex {

// The part of a running lesson that may be saved: its segments cut down to their final text.
struct ConfirmedLessonContent
{
    QUuid sessionID;
    LessonConfiguration configuration;
    QList<CaptionSegment> segments;

    bool operator==(const ConfirmedLessonContent &) const = default;
};

} // namespace tarvex
