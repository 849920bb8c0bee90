/*
 * Checks that the settings are finite and positive and that each release threshold lies below its
 * onset threshold, which the activity clock needs for its hysteresis.
 */
#include "captions/CaptionSegmentationConfiguration.h"

#include <cmath>

namespace tarvex {

bool CaptionSegmentationConfiguration::isValid() const
{
    for (double value : {speechPauseMs, maxSpeechMs, minActivityMs, minimumOnsetRMS,
                         minimumReleaseRMS, onsetNoiseRatio, releaseNoiseRatio}) {
        if (!std::isfinite(value) || value <= 0)
            return false;
    }
    return maxEnglishWords > 0 && maxHanCharacters > 0 && minimumReleaseRMS < minimumOnsetRMS &&
           releaseNoiseRatio < onsetNoiseRatio;
}

} // namespace tarvex
