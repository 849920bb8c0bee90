/*
 * Plays a classroom connection whose steps the test controls. Each operation logs its name first
 * and then awaits its own scripted answer, so a held or failed call still shows in the log. A
 * successful open() adds a feed, and finish() and cancel() end the last one.
 */
#include "support/ScriptedClassroomSource.h"

#include "support/async/Attempt.h"

namespace tarvex {

std::optional<CaptionNotice> ScriptedClassroomSource::notice(const LessonConfiguration &) const
{
    return standingNotice;
}

AsyncStream<CaptionEvent> ScriptedClassroomSource::events(const CaptionStreamRequest &)
{
    // Used only through open(), like the classroom service.
    AsyncStream<CaptionEvent> stream;
    // Ended before it is handed out, so a reader sees the end at once instead of waiting.
    stream.finish();
    return stream;
}

Task<AsyncStream<CaptionEvent>> ScriptedClassroomSource::open(CaptionStreamRequest request)
{
    calls.append(QStringLiteral("open"));
    // Recorded before the answer, so after a failed or held open there are more requests than
    // feeds.
    requests.append(request);
    // The source answers whether or not its caller still waits: a caller that was cancelled
    // meanwhile drops the stream unread.
    (co_await attemptEvenIfCancelled(openOperation.call())).take();
    feeds.append(std::make_shared<CaptionEventFeed>(request, QUuid::createUuid()));
    co_return feeds.last()->stream();
}

Task<void> ScriptedClassroomSource::finish()
{
    calls.append(QStringLiteral("finish"));
    co_await finishOperation.call();
    // Reached only when the operation succeeds: a scripted failure leaves the stream open.
    endNewestStream();
}

Task<void> ScriptedClassroomSource::cancel()
{
    calls.append(QStringLiteral("cancel"));
    co_await cancelOperation.call();
    endNewestStream();
}

Task<void> ScriptedClassroomSource::pauseLesson()
{
    calls.append(QStringLiteral("pauseLesson"));
    co_await pauseOperation.call();
}

Task<void> ScriptedClassroomSource::endLesson()
{
    calls.append(QStringLiteral("endLesson"));
    co_await endOperation.call();
}

Task<void> ScriptedClassroomSource::retryPendingControl()
{
    calls.append(QStringLiteral("retryPendingControl"));
    co_await retryOperation.call();
}

Task<void> ScriptedClassroomSource::restoreState()
{
    calls.append(QStringLiteral("restoreState"));
    co_await restoreOperation.call();
}

std::shared_ptr<CaptionEventFeed> ScriptedClassroomSource::feed() const
{
    return feeds.isEmpty() ? nullptr : feeds.last();
}

void ScriptedClassroomSource::endNewestStream()
{
    if (!feeds.isEmpty())
        feeds.last()->finish();
}

} // namespace tarvex
