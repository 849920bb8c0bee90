#pragma once

#include "audio/PulseContext.h"
#include "audio/SoundSourceDirectory.h"

#include <chrono>
#include <memory>

namespace tarvex {

// The sound server's sources over a connection of its own, which is made again when the server
// has gone and come back.
class PulseSourceDirectory final : public SoundSourceDirectory
{
public:
    explicit PulseSourceDirectory(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    std::optional<std::vector<PulseContext::Source>> sources() override;
    std::optional<QString> defaultSourceName() override;
    void setChangeHandler(std::function<void()> handler) override;

private:
    PulseContext *connection();

    std::chrono::milliseconds m_timeout;
    std::shared_ptr<PulseContext> m_context;
    std::function<void()> m_handler;
};

} // namespace tarvex
