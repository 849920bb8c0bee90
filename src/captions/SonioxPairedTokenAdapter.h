#pragma once

#include "captions/SonioxTokenAdapter.h"
#include "lesson/CaptionEvent.h"
#include "lesson/CaptionPairMetadata.h"
#include "lesson/CaptionStreamRequest.h"
#include "support/Date.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tarvex {

struct SonioxToken;

// Turns each speech-service reply into caption events that pair a stretch of source text with
// its translation. Final text is kept from reply to reply and the current provisional tokens are
// laid over it; each side of each pair is emitted only when something about it changed, and
// provisional text that the service no longer reports is withdrawn. Every reply passes the
// validator first and is applied all or nothing.
class SonioxPairedTokenAdapter
{
public:
    // The kind of a token, compared to decide whether it continues the current pair.
    struct Run
    {
        CaptionEvent::Side side = CaptionEvent::Side::source;
        QByteArray status;
        std::optional<QByteArray> speaker;
        std::optional<QByteArray> language;

        bool operator==(const Run &) const = default;
    };

    struct Pair
    {
        QByteArray id;
        qint64 order = 0;
        Date receivedAt;
        QByteArray source;
        QByteArray translation;
        QByteArray sourceTail;
        QByteArray translationTail;
        std::optional<double> start;
        std::optional<double> end;
        bool closed = false;
    };

    // What was last emitted for one caption side.
    struct Emission
    {
        QByteArray text;
        QByteArray prefix;
        CaptionPairMetadata metadata;
        Date receivedAt;
        double timestamp = 0;
        bool complete = false;
        qint64 revision = -1;

        bool operator==(const Emission &) const = default;
    };

    SonioxPairedTokenAdapter(
        CaptionStreamRequest request, QUuid connectionID, std::function<Date()> now,
        CaptionSegmentationConfiguration configuration = {},
        SonioxTokenAdapter::EmissionPass pass = SonioxTokenAdapter::EmissionPass::incremental);

    // The events for one reply, possibly none; throws SonioxFailure and then leaves the adapter,
    // its validator included, exactly as it was.
    QList<CaptionEvent> consume(const QByteArray &data);

    SonioxTokenAdapter &validator() { return m_tokenValidator; }
    const SonioxTokenAdapter &validator() const { return m_tokenValidator; }
    const std::vector<Pair> &pairs() const { return m_keptPairs; }

private:
    // A pair list under construction: the pairs from position base onwards.
    struct PairList
    {
        std::vector<Pair> &pairs;
        qint64 base = 0;

        qint64 length() const { return base + qint64(pairs.size()); }
    };

    struct Staged;

    void append(const SonioxToken &token, PairList list, std::optional<Run> &run,
                std::vector<QByteArray> &newTimes);
    void emitSide(const Pair &pair, bool closed, CaptionEvent::Side side, Staged &staged);
    void withdraw(qint64 displayCount, Staged &staged);
    void produce(const QByteArray &key, const QByteArray &pairID, qint64 order, Emission emission,
                 std::optional<Emission> previous, CaptionEvent::Side side, bool confirmed,
                 Staged &staged);

    SonioxTokenAdapter m_tokenValidator;
    CaptionStreamRequest m_request;
    QUuid m_connectionID;
    std::function<Date()> m_now;
    std::vector<Pair> m_keptPairs;
    std::optional<Run> m_run;
    QHash<QByteArray, Date> m_firstTimes;
    QHash<QByteArray, Emission> m_emitted;
    // Emitted keys whose emission is provisional text only: the candidates for a withdrawal,
    // in ascending key order.
    std::set<QByteArray> m_provisionalKeys;
    qint64 m_cursor = 0;
    SonioxTokenAdapter::EmissionPass m_pass;
    // Kept pairs before this one were already followed by a kept pair at the last reply: they
    // cannot change any more, and their last emissions stand until the stream finishes.
    qint64 m_settledPairs = 0;
};

} // namespace tarvex
