#pragma once

#include "captions/CaptionAudioActivityClock.h"
#include "captions/CaptionSegmentationConfiguration.h"
#include "captions/CaptionTextSegmenter.h"
#include "lesson/CaptionStreamRequest.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tarvex {

struct AudioPCMFrame;
struct SonioxToken;

// Stands between the speech service and the rest of one caption connection: checks the size and
// shape of every reply and every token, maps the service's error codes, checks the upstream audio
// through its activity clock and keeps its own model of the recognised text, cut into segments,
// to hold the connection's content limits. Every operation is all or nothing: when one fails the
// validator is exactly as it was before the call.
class SonioxTokenAdapter
{
public:
    // One stretch of text: a source stretch between two audio seams, or the translation.
    struct Bucket
    {
        std::optional<double> anchor;
        qint64 slot = 0;
        QByteArray stable;
        QByteArray tail;
        std::map<qint64, QString> cuts;
        std::optional<QString> closingReason;
        qint64 protectedEnd = 0;
        bool pendingEndpoint = false;

        // What the incremental emission pass remembers; none of it changes what a pass finds.
        // The bucket's text or cuts changed since its last pass.
        bool changed = true;
        // The last cut at or before protectedEnd after the last pass: segments ending there
        // are settled.
        qint64 settledEnd = 0;
        // Where segmenting the bucket's text may start over.
        CaptionTextSegmenter::Checkpoint checkpoint;
    };

    // How the emission pass works: re-segmenting every bucket's whole text on every pass, or
    // only what can have changed since the bucket's last pass. Both find the same segments.
    enum class EmissionPass { incremental, straightforward };

    // What the last emission pass found for one segment identity.
    struct Segment
    {
        QByteArray text;
        QByteArray confirmedPrefix;

        bool operator==(const Segment &) const = default;
    };

    SonioxTokenAdapter(CaptionStreamRequest request, QUuid connectionID,
                       CaptionSegmentationConfiguration configuration = {},
                       EmissionPass pass = EmissionPass::incremental);

    // Called after each audio frame is sent, in sending order; throws SonioxFailure.
    void observeAudio(const AudioPCMFrame &frame);

    // The bytes of one reply, in arrival order; throws SonioxFailure.
    void consumeValidated(const QByteArray &data);

    // Puts back the state from before the last successful operation, for a caller whose own work
    // on the same reply failed afterwards. Only that one operation can be undone.
    void undoLastOperation();

    bool finished() const { return m_counters.finished; }
    qint64 controlMarkers() const { return m_counters.controlMarkers; }

    const std::vector<Bucket> &source() const { return m_sourceBuckets; }
    const Bucket &translation() const { return m_translationBucket; }
    // Keyed by segment identity; entries are never removed.
    const QHash<QByteArray, Segment> &emitted() const { return m_segments; }

private:
    struct Counters
    {
        qint64 sourceRawBytes = 0;
        qint64 translationRawBytes = 0;
        qint64 lastSourceIndex = 0;
        qint64 nextSlot = 2;
        bool finished = false;
        qint64 controlMarkers = 0;
    };

    struct Split
    {
        qsizetype previous = 0;
        QByteArray prefix;
        QByteArray suffix;
    };

    void beginOperation();
    void openBucket(double audioMs, const QString &reason);
    void addSourceToken(const SonioxToken &token);
    void addToken(Bucket &bucket, const SonioxToken &token, const QByteArray &text,
                  qint64 &rawBytes);
    std::optional<Split> split(const QByteArray &text, qsizetype b) const;
    void clearTails();
    void runEmissionPass();
    void emitBucket(Bucket &bucket, const QByteArray &identityBase);
    QByteArray identityBase(const Bucket &bucket, bool translationSide) const;

    // Journalled changes: each records how to put the old value back.
    void setTail(Bucket &bucket, QByteArray tail);
    void appendStable(Bucket &bucket, const QByteArray &text);
    void setCut(Bucket &bucket, qint64 offset, const QString &reason);
    void setProtectedEnd(Bucket &bucket, qint64 value);
    void setPendingEndpoint(Bucket &bucket, bool value);
    void setClosingReason(Bucket &bucket, const QString &reason);
    void setSettled(Bucket &bucket, qint64 settledEnd,
                    const CaptionTextSegmenter::Checkpoint &checkpoint);
    void storeSegment(const QByteArray &identity, Segment segment);

    // Buckets are named by index in the journal, so that it survives the bucket list growing;
    // -1 is the translation bucket.
    qsizetype indexOf(const Bucket &bucket) const;
    Bucket &bucketAt(qsizetype index);
    void journal(std::function<void(SonioxTokenAdapter &)> undo);

    std::vector<Bucket> m_sourceBuckets;
    Bucket m_translationBucket;
    QHash<QByteArray, Segment> m_segments;
    Counters m_counters;
    CaptionStreamRequest m_request;
    CaptionSegmentationConfiguration m_configuration;
    CaptionAudioActivityClock m_clock;
    QUuid m_connectionID;
    EmissionPass m_pass;

    // The undo journal of the last operation.
    std::vector<std::function<void(SonioxTokenAdapter &)>> m_undoLog;
    Counters m_countersBefore;
    std::optional<CaptionAudioActivityClock> m_clockBefore;
    size_t m_sourceCountBefore = 1;
};

} // namespace tarvex
