#pragma once

#include "audio/AudioDeviceCatalog.h"
#include "audio/SoundSourceDirectory.h"

#include <memory>

namespace tarvex {

class Executor;

// The sound server's input devices: its sources, less the monitors of its outputs (what the
// computer plays is the separate system-audio input). A device's uid is the source's name and its
// name the source's description. Changes the server reports reach onChange on the main thread.
class PulseDeviceCatalog final : public AudioDeviceCatalog
{
public:
    // Connects to the session's sound server.
    PulseDeviceCatalog();
    // `mainThread` runs the change handling; it must be the executor of the catalogue's thread.
    PulseDeviceCatalog(std::unique_ptr<SoundSourceDirectory> server, Executor &mainThread);
    ~PulseDeviceCatalog() override;

    std::vector<AudioInputDevice> devices() const override { return m_devices; }
    std::optional<QString> defaultUID() const override { return m_defaultUID; }
    bool enumerationFailed() const override { return m_enumerationFailed; }
    const std::function<void()> &onChange() const override { return m_onChange; }
    void setOnChange(std::function<void()> callback) override { m_onChange = std::move(callback); }
    void refresh() override;
    void close() override;

private:
    void serverChanged();

    std::unique_ptr<SoundSourceDirectory> m_server;
    std::vector<AudioInputDevice> m_devices;
    std::optional<QString> m_defaultUID;
    bool m_enumerationFailed = false;
    std::function<void()> m_onChange;
    bool m_closed = false;
    // Change handlers hold this weakly: a change reported after the catalogue is gone does nothing.
    std::shared_ptr<PulseDeviceCatalog *> m_self;
};

} // namespace tarvex
