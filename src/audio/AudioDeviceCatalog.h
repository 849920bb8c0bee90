#pragma once

#include "lesson/AudioInputDevice.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tarvex {

// The list of audio input devices and the system's default input. Used on the main thread.
class AudioDeviceCatalog
{
public:
    virtual ~AudioDeviceCatalog() = default;

    virtual std::vector<AudioInputDevice> devices() const = 0;
    virtual std::optional<QString> defaultUID() const = 0;
    // The last enumeration of devices failed.
    virtual bool enumerationFailed() const = 0;
    // Runs on the main thread whenever the devices or the default input may have changed.
    virtual const std::function<void()> &onChange() const = 0;
    virtual void setOnChange(std::function<void()> callback) = 0;
    // Enumerates the devices again now.
    virtual void refresh() = 0;
    // Stops listening for changes for good; onChange is not called afterwards.
    virtual void close() = 0;
};

} // namespace tarvex
