#pragma once

#include <QDateTime>

#include <functional>

namespace tarvex {

// The current date and time (UTC), for receipt times and records. Tests pass their own source.
class WallClock
{
public:
    // The system's wall clock.
    WallClock();
    explicit WallClock(std::function<QDateTime()> source);

    QDateTime now() const;

private:
    std::function<QDateTime()> m_source;
};

} // namespace tarvex
