#pragma once

#include "audio/SoundServerAccess.h"

#include <chrono>

namespace tarvex {

// Asks the session's sound server, over a short-lived connection for each question.
class PulseServerAccess final : public SoundServerAccess
{
public:
    explicit PulseServerAccess(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    bool acceptsClient() override;
    bool canRecordDefaultOutput() override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace tarvex
