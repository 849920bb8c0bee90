/*
 * Answers caption requests with feeds kept in a list, so earlier streams stay reachable after a
 * new one opens; the caller's stream and the test's feed() come from the same entry.
 */
#include "support/PlainCaptionSource.h"

namespace tarvex {

std::optional<CaptionNotice> PlainCaptionSource::notice(const LessonConfiguration &) const
{
    return standingNotice;
}

AsyncStream<CaptionEvent> PlainCaptionSource::events(const CaptionStreamRequest &request)
{
    feeds.append(std::make_shared<CaptionEventFeed>(request, std::nullopt));
    return feeds.last()->stream();
}

std::shared_ptr<CaptionEventFeed> PlainCaptionSource::feed() const
{
    return feeds.isEmpty() ? nullptr : feeds.last();
}

} // namespace tarvex
