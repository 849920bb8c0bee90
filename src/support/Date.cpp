#include "support/Date.h"

#include <QTimeZone>

#include <cmath>

namespace tarvex {

namespace {
// QDateTime holds milliseconds since 1970 in a qint64 but only for years it can represent;
// keeping to ±2^53 ms also keeps the double → integer conversion exact.
constexpr double maxMilliseconds = 9007199254740992.0;
} // namespace

std::optional<Date> Date::fromDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return std::nullopt;
    return fromSecondsSince1970(double(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Date::toDateTime() const
{
    const double ms = std::round(secondsSince1970() * 1000.0);
    if (!std::isfinite(ms) || std::fabs(ms) > maxMilliseconds)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), QTimeZone::utc());
}

} // namespace tarvex
