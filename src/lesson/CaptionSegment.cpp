#include "lesson/CaptionSegment.h"

#include <QDateTime>

#include <cmath>

namespace tarvex {

namespace {

// The widest span of moments that the calendar formatting accepts, in seconds either side of
// 1970.
constexpr double largestFormattableSeconds = 8'640'000'000'000.0;

std::optional<Date> momentOf(const CaptionSegment &segment, std::optional<Date> startedAt)
{
    if (segment.receivedAt)
        return segment.receivedAt;
    if (!startedAt || !segment.hasAudioTimestamp())
        return std::nullopt;
    if (!std::isfinite(segment.timestamp) || segment.timestamp < 0)
        return std::nullopt;
    return startedAt->addingSeconds(segment.timestamp);
}

} // namespace

bool CaptionSegment::hasAudioTimestamp() const
{
    if (pair)
        return pair->sourceAudioStartMs.has_value();
    if (paragraph)
        return paragraph->sourceAudioStartMs.has_value();
    return true;
}

QString CaptionSegment::readingClock(std::optional<Date> startedAt, const QTimeZone &timeZone) const
{
    const QString none = QStringLiteral("—");
    const std::optional<Date> moment = momentOf(*this, startedAt);
    if (!moment)
        return none;
    const double seconds = moment->secondsSince1970();
    if (!std::isfinite(seconds) || std::abs(seconds) > largestFormattableSeconds)
        return none;
    // Whole seconds are cut, not rounded: a caption heard at 09:05:07.9 was heard at 09:05:07.
    const auto milliseconds = static_cast<qint64>(std::floor(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(milliseconds, timeZone)
        .toString(QStringLiteral("HH:mm:ss"));
}

} // namespace tarvex
