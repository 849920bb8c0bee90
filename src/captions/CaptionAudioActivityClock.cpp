#include "captions/CaptionAudioActivityClock.h"

#include "audio/AudioPCMFrame.h"
#include "captions/SonioxFailure.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvex {

namespace {

// Five hours of 16 kHz audio: the longest connection the clock accepts.
constexpr quint64 maximumSamples = 288'000'000;

// Steady background noise: a level in this band whose peak stays close to it.
constexpr double ambientLowest = 0.004;
constexpr double ambientHighest = 0.025;
constexpr double ambientPeakRatio = 1.8;
constexpr double ambientCalibrationMs = 200;
constexpr double lowestNoiseFloor = 0.00005;
constexpr double recentWindowMs = 2000;

bool validFrame(const AudioPCMFrame &frame, quint64 nextSequence, quint64 samples)
{
    if (frame.sampleCount < 1 || frame.sampleCount > 320)
        return false;
    if (frame.bytes.size() != 2 * qsizetype(frame.sampleCount))
        return false;
    if (frame.sequence == std::numeric_limits<quint64>::max() || frame.sequence != nextSequence)
        return false;
    if (frame.droppedBuffers != 0)
        return false;
    if (!std::isfinite(frame.rms) || frame.rms < 0)
        return false;
    if (!std::isfinite(frame.peak) || frame.peak > 1.0f || frame.peak < frame.rms)
        return false;
    return samples + quint64(frame.sampleCount) <= maximumSamples;
}

} // namespace

CaptionAudioActivityClock::CaptionAudioActivityClock(CaptionSegmentationConfiguration config)
    : config(config)
{ }

std::optional<CaptionAudioBoundary> CaptionAudioActivityClock::consume(const AudioPCMFrame &frame)
{
    if (!config.isValid() || !validFrame(frame, nextSequence, samples))
        throw SonioxFailure(SonioxFailure::invalidPCM);

    // The frame's own level fields only take part in the checks above; the clock measures the
    // samples itself.
    double sumOfSquares = 0;
    double peak = 0;
    const auto *data = reinterpret_cast<const uchar *>(frame.bytes.constData());
    for (qsizetype i = 0; i < qsizetype(frame.sampleCount); ++i) {
        const auto sample = qint16(quint16(data[2 * i]) | quint16(data[2 * i + 1]) << 8);
        const double value = double(sample) / 32768;
        sumOfSquares += value * value;
        peak = std::max(peak, std::abs(value));
    }
    const double level = std::sqrt(sumOfSquares / double(frame.sampleCount));

    const double start = double(samples) / 16;
    samples += quint64(frame.sampleCount);
    const double end = double(samples) / 16;
    const double length = double(frame.sampleCount) / 16;
    nextSequence = frame.sequence + 1;

    recent.push_back({start, end, level});
    std::erase_if(recent, [&](const Energy &energy) { return energy.end < end - recentWindowMs; });

    if (!hasProviderSpeech && level > ambientLowest && level <= ambientHighest &&
        peak <= ambientPeakRatio * level) {
        ambientMs += length;
        if (ambientMs >= ambientCalibrationMs) {
            noiseFloor = level;
            lastSpeechEnd.reset();
            speechMs = 0;
        }
    } else {
        ambientMs = 0;
    }

    const double release =
        std::max(config.minimumReleaseRMS, config.releaseNoiseRatio * noiseFloor);
    const double onset = std::max(config.minimumOnsetRMS, config.onsetNoiseRatio * noiseFloor);
    const bool loud = active ? level >= release : level >= onset;

    bool speech = false;
    if (loud) {
        candidateMs += length;
        if (active) {
            speechMs += length;
            speech = true;
        } else if (candidateMs >= config.minActivityMs) {
            speechMs += candidateMs;
            speech = true;
        }
        if (speech) {
            active = true;
            lastSpeechEnd = end;
            pauseEmitted = false;
        }
    } else {
        active = false;
        candidateMs = 0;
        if (level < release) {
            const double k = level < noiseFloor ? 0.15 : 0.005;
            noiseFloor = std::max(lowestNoiseFloor, noiseFloor + (level - noiseFloor) * k);
        }
    }

    if (lastSpeechEnd && !pauseEmitted && end - *lastSpeechEnd >= config.speechPauseMs) {
        pauseEmitted = true;
        speechMs = 0;
        return CaptionAudioBoundary{*lastSpeechEnd, QStringLiteral("speech-pause")};
    }
    if (speech && speechMs >= config.maxSpeechMs) {
        speechMs = 0;
        return CaptionAudioBoundary{end, QStringLiteral("continuation")};
    }
    return std::nullopt;
}

void CaptionAudioActivityClock::observeSpeech(double startMs, double endMs)
{
    if (!(endMs > startMs))
        return;
    const double observedEnd = double(samples) / 16;
    if (!(startMs <= observedEnd))
        return;
    const double clampedEnd = std::min(observedEnd, endMs);
    hasProviderSpeech = true;
    if (lastSpeechEnd && !(clampedEnd > *lastSpeechEnd))
        return;
    std::optional<double> loudest;
    for (const Energy &energy : recent) {
        if (energy.end > startMs && energy.start < endMs)
            loudest = std::max(loudest.value_or(energy.rms), energy.rms);
    }
    if (loudest)
        noiseFloor = std::min(noiseFloor,
                              std::max(*loudest / config.onsetNoiseRatio * 0.8, lowestNoiseFloor));
    lastSpeechEnd = clampedEnd;
    pauseEmitted = false;
}

} // namespace tarvex
