#pragma once

#include "captions/CaptionAudioBoundary.h"
#include "captions/CaptionSegmentationConfiguration.h"

#include <optional>
#include <vector>

namespace tarvex {

struct AudioPCMFrame;

// Follows the upstream audio frame by frame, together with the timed source tokens of the speech
// service, and reports an audio seam when speech has been followed by a pause or when one
// stretch of speech has run too long. It also holds the frame rules of a caption connection:
// a frame that breaks them fails with invalidPCM and changes nothing.
class CaptionAudioActivityClock
{
public:
    // The level of one consumed frame, measured from its samples.
    struct Energy
    {
        double start = 0;
        double end = 0;
        double rms = 0;

        bool operator==(const Energy &) const = default;
    };

    explicit CaptionAudioActivityClock(CaptionSegmentationConfiguration config = {});

    // Zero or one seam for this frame; throws SonioxFailure (invalidPCM).
    std::optional<CaptionAudioBoundary> consume(const AudioPCMFrame &frame);

    // A source token with both times; tokens that do not fit are ignored.
    void observeSpeech(double startMs, double endMs);

private:
    CaptionSegmentationConfiguration m_config;
    quint64 m_samples = 0;
    quint64 m_nextSequence = 0;
    double m_noiseFloor = 0.0004;
    double m_ambientMs = 0;
    bool m_hasProviderSpeech = false;
    std::vector<Energy> m_recent;
    bool m_active = false;
    double m_candidateMs = 0;
    std::optional<double> m_lastSpeechEnd;
    bool m_pauseEmitted = false;
    double m_speechMs = 0;
};

} // namespace tarvex
