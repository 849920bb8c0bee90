#pragma once

#include "lesson/CaptionStreaming.h"
#include "support/CaptionEventFeed.h"

#include <QList>

#include <memory>
#include <optional>

namespace tarvex {

// A caption source without explicit lifetime: every request gets a stream that the test feeds.
class PlainCaptionSource : public CaptionStreaming
{
public:
    std::optional<CaptionNotice> notice(const LessonConfiguration &configuration) const override;
    AsyncStream<CaptionEvent> events(const CaptionStreamRequest &request) override;

    // The newest opening, or none before the first.
    std::shared_ptr<CaptionEventFeed> feed() const;

    // What notice(for:) answers.
    std::optional<CaptionNotice> standingNotice;
    QList<std::shared_ptr<CaptionEventFeed>> feeds;
};

} // namespace tarvex
