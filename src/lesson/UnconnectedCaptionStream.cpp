/*
 * Answers every request with an already finished stream, so a reader reaches its end at once
 * instead of waiting.
 */
#include "lesson/UnconnectedCaptionStream.h"

namespace tarvex {

std::optional<CaptionNotice> UnconnectedCaptionStream::notice(const LessonConfiguration &) const
{
    return CaptionNotice::unconnected;
}

AsyncStream<CaptionEvent> UnconnectedCaptionStream::events(const CaptionStreamRequest &)
{
    AsyncStream<CaptionEvent> stream(StreamBuffering::unbounded());
    stream.finish();
    return stream;
}

} // namespace tarvex
