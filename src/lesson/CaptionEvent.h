#pragma once

#include "lesson/CaptionEventSide.h"
#include "lesson/CaptionPairMetadata.h"
#include "lesson/CaptionParagraphMetadata.h"
#include "support/Date.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace tarvex {

// One message of a caption stream: a new text of one side of one caption, or the news that the
// stream lost its connection or failed. Events are not compared.
struct CaptionEvent
{
    using Side = CaptionEventSide;

    // One new text of one side of one caption.
    struct Text
    {
        // The caption's identifier, shared by every event of both its sides.
        QString id;
        // Paragraph order; captions are shown in ascending order.
        qint64 order = 0;
        // Lesson seconds at which the caption starts.
        double timestamp = 0;
        Side language = Side::source;
        // The side's complete current text: its final part, then any provisional part.
        QString text;
        // Counts from 0 per caption and side.
        qint64 revision = 0;
        // The side's text is final.
        bool confirmed = false;
        // The leading part of `text` that is final; absent when the producer states none.
        std::optional<QString> confirmedPrefix;
    };
    // The stream lost its connection to the service.
    struct Disconnected
    { };
    // The stream failed.
    struct Failed
    { };
    using Payload = std::variant<Text, Disconnected, Failed>;

    QUuid sessionID;
    QUuid generation;
    // Position in the session's event sequence; valid cursors are neither negative nor the
    // largest 64-bit value.
    qint64 cursor = 0;
    Payload payload;
    // The speech-service connection that produced the event.
    std::optional<QUuid> connectionID;
    std::optional<CaptionParagraphMetadata> paragraph;
    std::optional<CaptionPairMetadata> pair;
    // When the caption's text was first received from the service (wall clock).
    std::optional<Date> receivedAt;
};

} // namespace tarvex
