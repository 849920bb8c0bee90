#pragma once

#include "lesson/ClassroomControlling.h"
#include "lesson/ManagedCaptionStreaming.h"
#include "support/CaptionEventFeed.h"
#include "support/ScriptedOperation.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvex {

// A managed caption source that also controls a classroom, as the classroom service does.
// Each of its operations answers when the test says so (see ScriptedOperation) and every call is
// logged by name, in call order, in `calls`: "open", "finish", "cancel", "pauseLesson",
// "endLesson", "retryPendingControl", "restoreState".
//
// A successful open gives a new feed with a fresh connection identifier; finish() and cancel(),
// once answered, end the newest feed's stream, as a drained or cancelled connection does.
class ScriptedClassroomSource : public ManagedCaptionStreaming, public ClassroomControlling
{
public:
    std::optional<CaptionNotice> notice(const LessonConfiguration &configuration) const override;
    AsyncStream<CaptionEvent> events(const CaptionStreamRequest &request) override;

    Task<AsyncStream<CaptionEvent>> open(CaptionStreamRequest request) override;
    Task<void> finish() override;
    Task<void> cancel() override;

    std::optional<CaptionNotice> controlNotice() const override { return controlNoticeValue; }
    Task<void> pauseLesson() override;
    Task<void> endLesson() override;
    Task<void> retryPendingControl() override;
    Task<void> restoreState() override;

    // The newest opening, or none before the first.
    std::shared_ptr<CaptionEventFeed> feed() const;

    ScriptedOperation openOperation;
    ScriptedOperation finishOperation;
    ScriptedOperation cancelOperation;
    ScriptedOperation pauseOperation;
    ScriptedOperation endOperation;
    ScriptedOperation retryOperation;
    ScriptedOperation restoreOperation;

    // What notice(for:) and controlNotice answer.
    std::optional<CaptionNotice> standingNotice;
    std::optional<CaptionNotice> controlNoticeValue;

    QStringList calls;
    QList<CaptionStreamRequest> requests;
    QList<std::shared_ptr<CaptionEventFeed>> feeds;

private:
    void endNewestStream();
};

} // namespace tarvex
