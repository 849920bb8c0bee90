#pragma once

#include <QtGlobal>

namespace tarvex {

// Counters of one caption connection's audio upstream.
struct SonioxConnectionMetrics
{
    // Audio frames sent and accepted, and the samples in them.
    qint64 frames = 0;
    qint64 samples = 0;
    // The largest dropped-buffer count of a frame that was sent.
    qint64 upstreamDroppedBuffers = 0;
    // Total of missing frame numbers met.
    quint64 sequenceGaps = 0;

    friend bool operator==(const SonioxConnectionMetrics &,
                           const SonioxConnectionMetrics &) = default;
};

} // namespace tarvex
