#pragma once

#include "captions/SonioxToken.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace tarvex {

// The part of a speech-service reply that the caption engine reads. Other keys are ignored; a
// JSON null counts as an absent optional key.
struct SonioxReply
{
    std::optional<QList<SonioxToken>> tokens;
    bool finished = false;
    std::optional<qint64> errorCode;
    std::optional<QByteArray> errorType;

    // Which token keys a reader checks: the validator ignores the speaker label, the pairing
    // reads it.
    enum class Speaker { ignored, read };

    // Decodes one reply; throws SonioxFailure (malformedResponse) for anything that is not such
    // an object or whose keys have the wrong JSON types.
    static SonioxReply read(const QByteArray &data, Speaker speaker);
};

} // namespace tarvex
