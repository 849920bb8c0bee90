#pragma once

#include "lesson/CaptionStreaming.h"

namespace tarvex {

// The caption source used while no service is connected: its standing notice is unconnected and
// its streams end without an event.
class UnconnectedCaptionStream : public CaptionStreaming
{
public:
    std::optional<CaptionNotice> notice(const LessonConfiguration &configuration) const override;
    AsyncStream<CaptionEvent> events(const CaptionStreamRequest &request) override;
};

} // namespace tarvex
