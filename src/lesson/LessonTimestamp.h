#pragma once

#include <QString>

namespace tarvex {

// Elapsed lesson time as the screens show it: "mm:ss", the minutes not wrapped at an hour, in
// ASCII digits whatever the interface language (the header clock, the caption panel, records).
class LessonTimestamp
{
public:
    // A value that is not finite counts as 0; others are clamped to 0 ... 2^62 seconds and
    // truncated toward zero.
    static QString text(double seconds);
};

} // namespace tarvex
