#pragma once

#include "audio/PulseContext.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tarvex {

// What the device catalogue reads of the sound server: its sources, its default source, and
// word of changes. Tests stand a scripted server in for the real one.
class SoundSourceDirectory
{
public:
    virtual ~SoundSourceDirectory() = default;

    // None when the server's sources cannot be read.
    virtual std::optional<std::vector<PulseContext::Source>> sources() = 0;
    // The default source's name; none when it cannot be read.
    virtual std::optional<QString> defaultSourceName() = 0;
    // `handler` runs on a thread of the directory's own after each change; empty stops it.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

} // namespace tarvex
