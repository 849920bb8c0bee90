#include "lesson/LessonTimestamp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarvex {

QString LessonTimestamp::text(double seconds)
{
    // 2^62 is exact as a double, and every whole number up to it fits in 64 bits.
    constexpr double limit = 4611686018427387904.0;
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, limit) : 0.0;
    const auto whole = static_cast<std::int64_t>(std::trunc(clamped));
    const QString minutes = QString::number(whole / 60).rightJustified(2, u'0');
    const QString rest = QString::number(whole % 60).rightJustified(2, u'0');
    return minutes + u':' + rest;
}

} // namespace tarvex
