#pragma once

#include "audio/AudioPCMFrame.h"
#include "audio/PCMBufferView.h"
#include "audio/PCMFrameAssembler.h"
#include "audio/Resampler.h"

#include <QtGlobal>

#include <memory>
#include <vector>

namespace tarvex {

// Mixes captured buffers down to mono, resamples them to 16000 Hz and frames them. It releases
// exactly as many 16 kHz samples as the input duration calls for, whatever the resampler's
// output granularity. Used on the conversion queue only.
class AudioPCMConverter
{
public:
    explicit AudioPCMConverter(ResamplerFactory makeResampler);

    // The frames completed by `buffer`, in order, stamped with `dropped`. Throws
    // AudioInputFailure::conversionFailed.
    std::vector<AudioPCMFrame> convert(const PCMBufferView &buffer, int dropped);

    // The input has ended: the resampler gives up what it still holds, and the frames that
    // completes, up to what the whole input's duration calls for, are returned, stamped with
    // `dropped`. The partial frame left over is not a frame; the converter then starts afresh.
    // Throws AudioInputFailure::conversionFailed.
    std::vector<AudioPCMFrame> flush(int dropped);

    // Forgets the resampler, the counters and the partial frame; the frame sequence runs on.
    void discardPendingSamples();

private:
    // Mixes `buffer` into m_mono.
    void monoMix(const PCMBufferView &buffer);
    // Takes `output` in and releases what the input's duration calls for so far.
    std::vector<AudioPCMFrame> releaseOutput(const std::vector<float> &output, std::size_t capacity,
                                             int dropped);

    ResamplerFactory m_makeResampler;
    std::unique_ptr<Resampler> m_converter;
    double m_rate = 0;
    PCMFrameAssembler m_assembler;
    double m_expectedSamples = 0;
    qint64 m_producedSamples = 0;
    // Resampler output not released yet: what ran ahead of the input duration.
    std::vector<float> m_pendingOutput;
    // The mono mix of the buffer being converted, kept to reuse its allocation.
    std::vector<float> m_mono;
};

} // namespace tarvex
