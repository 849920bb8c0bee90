/*
 * Both constructors store a callable, and now() calls it anew each time without caching.
 */
#include "support/async/WallClock.h"

namespace tarvex {

WallClock::WallClock() : m_source([] { return QDateTime::currentDateTimeUtc(); }) { }

WallClock::WallClock(std::function<QDateTime()> source) : m_source(std::move(source)) { }

QDateTime WallClock::now() const
{
    return m_source();
}

} // namespace tarvex
