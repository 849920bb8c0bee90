/*
 * Builds caption events for one stream opening and puts them into its stream. event() stamps the
 * session data and cursor, textEvent() adds a caption's text and order on top, and the sending
 * methods pass the result to send().
 */
#include "support/CaptionEventFeed.h"

namespace tarvex {

// The counters read m_request, not the moved-from parameter; this works because m_request is
// declared before them.
CaptionEventFeed::CaptionEventFeed(CaptionStreamRequest request, std::optional<QUuid> connectionID)
    : m_request(std::move(request)), m_connectionID(connectionID),
      m_nextCursor(m_request.nextCursor), m_nextOrder(m_request.nextOrder)
{ }

CaptionEvent CaptionEventFeed::event(CaptionEvent::Payload payload)
{
    // The cursor is used up when the event is built, so an event that is never sent leaves a gap.
    return CaptionEvent{m_request.sessionID, m_request.generation, m_nextCursor++,
                        std::move(payload),  m_connectionID,       std::nullopt,
                        std::nullopt,        std::nullopt};
}

CaptionEvent CaptionEventFeed::textEvent(const QString &id, CaptionEvent::Side side,
                                         const QString &text, qint64 revision, bool confirmed,
                                         std::optional<QString> confirmedPrefix)
{
    // Both sides and all revisions of a caption share the order given at its first event. With a
    // next order of 5, a first id gets 5, a second 6, and the first keeps 5 afterwards.
    auto order = m_orders.constFind(id);
    if (order == m_orders.cend())
        order = m_orders.insert(id, m_nextOrder++);
    CaptionEvent::Text payload;
    payload.id = id;
    payload.order = *order;
    payload.timestamp = m_request.audioOffset;
    payload.language = side;
    payload.text = text;
    payload.revision = revision;
    payload.confirmed = confirmed;
    payload.confirmedPrefix = std::move(confirmedPrefix);
    return event(payload);
}

bool CaptionEventFeed::send(CaptionEvent event)
{
    using Kind = YieldResult<CaptionEvent>::Kind;
    return m_stream.yield(std::move(event)).kind == Kind::enqueued;
}

bool CaptionEventFeed::text(const QString &id, CaptionEvent::Side side, const QString &text,
                            qint64 revision, bool confirmed, std::optional<QString> confirmedPrefix)
{
    return send(textEvent(id, side, text, revision, confirmed, std::move(confirmedPrefix)));
}

bool CaptionEventFeed::disconnected()
{
    return send(event(CaptionEvent::Disconnected{}));
}

bool CaptionEventFeed::failed()
{
    return send(event(CaptionEvent::Failed{}));
}

void CaptionEventFeed::finish()
{
    m_stream.finish();
}

} // namespace tarvex
