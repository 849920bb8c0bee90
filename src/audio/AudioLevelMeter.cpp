/*
 * Each arriving frame updates the counts at once, while its levels go into running sums that
 * receive() turns into published values when the interval has passed. Publication has no timer, so
 * without frames the last values stand until clearLevels() zeroes them. isStalled() only reports
 * the gap since the last frame; clearing on a stall is left to the caller.
 */
#include "audio/AudioLevelMeter.h"

#include "support/AssignAndNotify.h"
#include "support/async/Clock.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

// A frame whose peak is above this counts as sound.
constexpr float soundPeak = 0.005f;
// Levels are published at most this often, driven by arriving frames.
constexpr double publicationInterval = 0.1;
// Sound is "heard" while the latest loud frame is younger than this at a publication.
constexpr double heardWindow = 2.0;
// How long without frames counts as a stall.
constexpr double stallLimit = 0.5;

} // namespace

AudioLevelMeter::AudioLevelMeter(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_lastPublication(clock.now()), m_lastFrame(clock.now())
{ }

void AudioLevelMeter::receive(const AudioPCMFrame &frame)
{
    assignAndNotify(this, m_frameCount, m_frameCount + 1, &AudioLevelMeter::frameCountChanged);
    assignAndNotify(this, m_sampleCount, m_sampleCount + frame.sampleCount,
                    &AudioLevelMeter::sampleCountChanged);
    assignAndNotify(this, m_droppedBuffers, qint64(frame.droppedBuffers),
                    &AudioLevelMeter::droppedBuffersChanged);
    const double now = m_clock.now();
    m_lastFrame = now;
    // Squared rms times sample count is the frame's energy, so longer frames weigh more. Two
    // 320-sample frames with rms 0.1 and 0.3 add 3.2 and 28.8; 32 / 640 is 0.05, whose root gives
    // about 0.224.
    m_energy += double(frame.sampleCount) * double(frame.rms) * double(frame.rms);
    m_samples += frame.sampleCount;
    m_foldedPeak = std::max(m_foldedPeak, frame.peak);
    if (frame.peak > soundPeak)
        m_lastSound = now;
    // An early return keeps the sums, so this frame still counts in the next publication.
    if (now - m_lastPublication < publicationInterval)
        return;
    // The floor of 1 avoids dividing by zero when the folded frames held no samples.
    assignAndNotify(this, m_rms,
                    float(std::sqrt(m_energy / double(std::max<qint64>(m_samples, 1)))),
                    &AudioLevelMeter::rmsChanged);
    assignAndNotify(this, m_peak, m_foldedPeak, &AudioLevelMeter::peakChanged);
    assignAndNotify(this, m_hasFrames, true, &AudioLevelMeter::hasFramesChanged);
    assignAndNotify(this, m_heardSound, m_lastSound && now - *m_lastSound < heardWindow,
                    &AudioLevelMeter::heardSoundChanged);
    m_energy = 0;
    m_samples = 0;
    m_foldedPeak = 0;
    m_lastPublication = now;
}

void AudioLevelMeter::sourceStarted()
{
    clearLevels();
    m_lastSound.reset();
    m_lastFrame = m_clock.now();
    m_lastPublication = m_lastFrame;
}

void AudioLevelMeter::sourceResumed()
{
    m_lastFrame = m_clock.now();
}

bool AudioLevelMeter::isStalled() const
{
    return m_clock.now() - m_lastFrame > stallLimit;
}

// m_lastSound stays, so after a short stall sound can count as heard again: a loud frame at 10.0 s
// still counts at a publication at 11.0 s.
void AudioLevelMeter::clearLevels()
{
    assignAndNotify(this, m_rms, 0.0f, &AudioLevelMeter::rmsChanged);
    assignAndNotify(this, m_peak, 0.0f, &AudioLevelMeter::peakChanged);
    assignAndNotify(this, m_heardSound, false, &AudioLevelMeter::heardSoundChanged);
    assignAndNotify(this, m_hasFrames, false, &AudioLevelMeter::hasFramesChanged);
    m_energy = 0;
    m_samples = 0;
    m_foldedPeak = 0;
}

// The publication and frame times are left alone here; sourceStarted() sets them.
void AudioLevelMeter::reset()
{
    clearLevels();
    assignAndNotify(this, m_frameCount, qint64(0), &AudioLevelMeter::frameCountChanged);
    assignAndNotify(this, m_sampleCount, qint64(0), &AudioLevelMeter::sampleCountChanged);
    assignAndNotify(this, m_droppedBuffers, qint64(0), &AudioLevelMeter::droppedBuffersChanged);
    m_lastSound.reset();
}

} // namespace tarvex
