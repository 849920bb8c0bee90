#pragma once

#include "audio/PCMFormat.h"

#include <QtGlobal>

#include <vector>

namespace tarvex {

// A captured buffer as the capture source hands it over: it does not own the samples, which the
// source reuses or releases once the hand-over returns.
struct PCMBufferView
{
    struct Data
    {
        const void *data = nullptr;
        qsizetype byteSize = 0;
    };

    PCMFormat format;
    qint64 frameLength = 0;
    std::vector<Data> buffers;

    // Seconds of audio; not finite or not positive for a format without a usable rate.
    double duration() const { return double(frameLength) / format.sampleRate; }
};

} // namespace tarvex
