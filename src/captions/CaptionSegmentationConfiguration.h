#pragma once

#include <QtGlobal>

namespace tarvex {

// How one caption connection cuts its text into stretches: the audio activity clock reads the
// timing and level fields, the text segmenter the two run lengths. The defaults are the values
// every caption connection uses.
struct CaptionSegmentationConfiguration
{
    double speechPauseMs = 1200;
    double maxSpeechMs = 20000;
    qint64 maxEnglishWords = 40;
    qint64 maxHanCharacters = 80;
    double minActivityMs = 60;
    double minimumOnsetRMS = 0.0015;
    double minimumReleaseRMS = 0.0008;
    double onsetNoiseRatio = 2.4;
    double releaseNoiseRatio = 1.5;

    bool isValid() const;

    bool operator==(const CaptionSegmentationConfiguration &) const = default;
};

} // namespace tarvex
