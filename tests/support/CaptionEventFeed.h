#pragma once

#include "lesson/CaptionEvent.h"
#include "lesson/CaptionStreamRequest.h"
#include "support/async/AsyncStream.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarvex {

// One opening of a scripted caption stream. Events sent through it carry the request's session
// and generation, the feed's connection and consecutive cursors from the request's next cursor;
// a caption that is new to the feed gets the next paragraph order from the request's.
class CaptionEventFeed
{
public:
    CaptionEventFeed(CaptionStreamRequest request, std::optional<QUuid> connectionID);

    const CaptionStreamRequest &request() const { return m_request; }
    const AsyncStream<CaptionEvent> &stream() const { return m_stream; }
    const std::optional<QUuid> &connectionID() const { return m_connectionID; }
    qint64 nextCursor() const { return m_nextCursor; }

    // An event of this feed with the next cursor; sending it is up to the caller.
    CaptionEvent event(CaptionEvent::Payload payload);
    CaptionEvent textEvent(const QString &id, CaptionEvent::Side side, const QString &text,
                           qint64 revision, bool confirmed,
                           std::optional<QString> confirmedPrefix = std::nullopt);

    // Sends events; false when the stream no longer takes them.
    bool send(CaptionEvent event);
    bool text(const QString &id, CaptionEvent::Side side, const QString &text, qint64 revision,
              bool confirmed, std::optional<QString> confirmedPrefix = std::nullopt);
    bool disconnected();
    bool failed();

    void finish();
    bool isTerminated() const { return m_stream.isTerminated(); }

private:
    CaptionStreamRequest m_request;
    std::optional<QUuid> m_connectionID;
    AsyncStream<CaptionEvent> m_stream;
    qint64 m_nextCursor;
    qint64 m_nextOrder;
    QHash<QString, qint64> m_orders;
};

} // namespace tarvex
