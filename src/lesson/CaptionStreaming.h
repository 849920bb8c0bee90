#pragma once

#include "lesson/CaptionEvent.h"
#include "lesson/CaptionNotice.h"
#include "lesson/CaptionStreamRequest.h"
#include "lesson/LessonConfiguration.h"
#include "support/async/AsyncStream.h"

#include <optional>

namespace tarvex {

// Any caption source. A source may also be a ManagedCaptionStreaming (explicit opening, draining
// and cancelling) and a ClassroomControlling; the session coordinator takes its path by that.
// Main thread only.
class CaptionStreaming
{
public:
    virtual ~CaptionStreaming() = default;

    // The stream's standing condition for this configuration: the most recent reason why it
    // stopped or cannot run, none when there is nothing to report (also after a clean drain).
    virtual std::optional<CaptionNotice> notice(const LessonConfiguration &configuration) const = 0;

    // The events of one opening, for a source without explicit lifetime.
    virtual AsyncStream<CaptionEvent> events(const CaptionStreamRequest &request) = 0;
};

} // namespace tarvex
