#pragma once

#include "audio/AudioDeviceCatalog.h"

namespace tarvex {

// An input device list that the test sets; change() tells the listener, as the system would.
class FakeDeviceCatalog final : public AudioDeviceCatalog
{
public:
    std::vector<AudioInputDevice> list;
    std::optional<QString> defaultInput;
    bool failed = false;

    std::vector<AudioInputDevice> devices() const override { return list; }
    std::optional<QString> defaultUID() const override { return defaultInput; }
    bool enumerationFailed() const override { return failed; }
    const std::function<void()> &onChange() const override { return m_onChange; }
    void setOnChange(std::function<void()> callback) override { m_onChange = std::move(callback); }
    void refresh() override { ++m_refreshes; }
    void close() override;

    // Tells the listener that the list may have changed; nothing once closed.
    void change();

    int refreshes() const { return m_refreshes; }
    bool isClosed() const { return m_closed; }

private:
    std::function<void()> m_onChange;
    int m_refreshes = 0;
    bool m_closed = false;
};

} // namespace tarvex
