/*
 * Measures the level of each 16 kHz frame against an adaptive noise floor and turns loud and quiet
 * stretches into seams. consume() advances the sample count that serves as the clock;
 * observeSpeech() corrects the floor and the end of speech from the service's token times on that
 * same clock. Frames must therefore arrive complete and in sequence.
 */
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
    // The largest sequence number is refused because its successor would wrap to 0.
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
    : m_config(config)
{ }

std::optional<CaptionAudioBoundary> CaptionAudioActivityClock::consume(const AudioPCMFrame &frame)
{
    if (!m_config.isValid() || !validFrame(frame, m_nextSequence, m_samples))
        throw SonioxFailure(SonioxFailure::invalidPCM);

    // The frame's own level fields only take part in the checks above; the clock measures the
    // samples itself.
    double sumOfSquares = 0;
    double peak = 0;
    const auto *data = reinterpret_cast<const uchar *>(frame.bytes.constData());
    for (qsizetype i = 0; i < qsizetype(frame.sampleCount); ++i) {
        // Samples are little-endian signed 16-bit: the bytes 00 80 give -32768, which scales to
        // -1.0.
        const auto sample = qint16(quint16(data[2 * i]) | quint16(data[2 * i + 1]) << 8);
        const double value = double(sample) / 32768;
        sumOfSquares += value * value;
        peak = std::max(peak, std::abs(value));
    }
    const double level = std::sqrt(sumOfSquares / double(frame.sampleCount));

    // 16 samples make a millisecond, so a full frame of 320 lasts 20 ms.
    const double start = double(m_samples) / 16;
    m_samples += quint64(frame.sampleCount);
    const double end = double(m_samples) / 16;
    const double length = double(frame.sampleCount) / 16;
    m_nextSequence = frame.sequence + 1;

    m_recent.push_back({start, end, level});
    std::erase_if(m_recent,
                  [&](const Energy &energy) { return energy.end < end - recentWindowMs; });

    // Steady noise first looks like speech: a level of 0.01 exceeds the initial onset of 0.0015.
    // After 200 ms the floor becomes 0.01, which lifts the release level to 0.015 by default, and
    // the supposed speech is forgotten so that no pause is reported for it. Once the service has
    // reported speech, this no longer happens.
    if (!m_hasProviderSpeech && level > ambientLowest && level <= ambientHighest &&
        peak <= ambientPeakRatio * level) {
        m_ambientMs += length;
        if (m_ambientMs >= ambientCalibrationMs) {
            m_noiseFloor = level;
            m_lastSpeechEnd.reset();
            m_speechMs = 0;
        }
    } else {
        m_ambientMs = 0;
    }

    const double release =
        std::max(m_config.minimumReleaseRMS, m_config.releaseNoiseRatio * m_noiseFloor);
    const double onset =
        std::max(m_config.minimumOnsetRMS, m_config.onsetNoiseRatio * m_noiseFloor);
    // Starting takes a higher level than continuing, so speech that hovers around one threshold
    // does not flicker.
    const bool loud = m_active ? level >= release : level >= onset;

    bool speech = false;
    if (loud) {
        m_candidateMs += length;
        if (m_active) {
            m_speechMs += length;
            speech = true;
        } else if (m_candidateMs >= m_config.minActivityMs) {
            // The frames that led up to the onset count as speech too: with 20 ms frames the third
            // one reaches 60 ms and adds all 60.
            m_speechMs += m_candidateMs;
            speech = true;
        }
        if (speech) {
            m_active = true;
            m_lastSpeechEnd = end;
            m_pauseEmitted = false;
        }
    } else {
        m_active = false;
        m_candidateMs = 0;
        if (level < release) {
            // The floor falls quickly and rises slowly: from 0.01, a frame at 0.002 lowers it to
            // 0.0088.
            const double k = level < m_noiseFloor ? 0.15 : 0.005;
            m_noiseFloor = std::max(lowestNoiseFloor, m_noiseFloor + (level - m_noiseFloor) * k);
        }
    }

    // The seam lies where speech ended, not where the pause was noticed: speech ending at 5000 ms
    // is reported by the frame that reaches 6200, with 5000.
    if (m_lastSpeechEnd && !m_pauseEmitted && end - *m_lastSpeechEnd >= m_config.speechPauseMs) {
        m_pauseEmitted = true;
        m_speechMs = 0;
        return CaptionAudioBoundary{*m_lastSpeechEnd, QStringLiteral("speech-pause")};
    }
    if (speech && m_speechMs >= m_config.maxSpeechMs) {
        m_speechMs = 0;
        return CaptionAudioBoundary{end, QStringLiteral("continuation")};
    }
    return std::nullopt;
}

void CaptionAudioActivityClock::observeSpeech(double startMs, double endMs)
{
    if (!(endMs > startMs))
        return;
    const double observedEnd = double(m_samples) / 16;
    if (!(startMs <= observedEnd))
        return;
    // Speech cannot end later than the audio consumed so far.
    const double clampedEnd = std::min(observedEnd, endMs);
    m_hasProviderSpeech = true;
    if (m_lastSpeechEnd && !(clampedEnd > *m_lastSpeechEnd))
        return;
    std::optional<double> loudest;
    for (const Energy &energy : m_recent) {
        if (energy.end > startMs && energy.start < endMs)
            loudest = std::max(loudest.value_or(energy.rms), energy.rms);
    }
    // Speech the service heard should also pass the onset test. A loudest frame of 0.012 caps the
    // floor at 0.004, which puts the onset at 0.0096; the floor is never raised here.
    if (loudest)
        m_noiseFloor = std::min(
            m_noiseFloor, std::max(*loudest / m_config.onsetNoiseRatio * 0.8, lowestNoiseFloor));
    m_lastSpeechEnd = clampedEnd;
    m_pauseEmitted = false;
}

} // namespace tarvex
