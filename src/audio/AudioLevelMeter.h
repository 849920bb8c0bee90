#pragma once

#include "audio/AudioPCMFrame.h"

#include <QObject>

#include <optional>

namespace tarvex {

class Clock;

// What the views show of the frames of a capture: how many frames and samples came, the latest
// dropped-buffer count, and the levels. The levels are the sample-weighted root mean square and
// the peak of the frames since the previous publication; they are published at most every 0.1 s
// of frame arrival, so that the views are not redrawn for every 20 ms frame. Sound is "heard" at
// a publication while the latest frame whose peak is above 0.005 is younger than 2 s. Main thread.
class AudioLevelMeter : public QObject
{
    Q_OBJECT

public:
    // The publication interval and the stall rule count on `clock`, which must outlive the meter.
    explicit AudioLevelMeter(Clock &clock, QObject *parent = nullptr);

    float rms() const { return m_rms; }
    float peak() const { return m_peak; }
    qint64 frameCount() const { return m_frameCount; }
    qint64 sampleCount() const { return m_sampleCount; }
    qint64 droppedBuffers() const { return m_droppedBuffers; }
    // Whether levels have been published since they were last cleared.
    bool hasFrames() const { return m_hasFrames; }
    bool heardSound() const { return m_heardSound; }

    // Counts the frame and folds its levels in; publishes the levels when the interval is over.
    void receive(const AudioPCMFrame &frame);
    // A source has just started: the levels of any former source are dropped, no sound has been
    // heard from this one yet, and the publication interval and the stall rule count from now.
    // The counts go on, as they do across the sources of one lesson.
    void sourceStarted();
    // The former source is back after a switch that failed: its levels go on where they were,
    // but the gap of the failed attempt is no stall.
    void sourceResumed();
    // Whether no frame has come for more than 0.5 s.
    bool isStalled() const;
    // The levels go to zero, with what was folded since the last publication; the counts stay.
    void clearLevels();
    // A new capture: levels and counts go to zero and no sound has been heard yet.
    void reset();

signals:
    void rmsChanged();
    void peakChanged();
    void frameCountChanged();
    void sampleCountChanged();
    void droppedBuffersChanged();
    void hasFramesChanged();
    void heardSoundChanged();

private:
    Clock &m_clock;
    float m_rms = 0;
    float m_peak = 0;
    qint64 m_frameCount = 0;
    qint64 m_sampleCount = 0;
    qint64 m_droppedBuffers = 0;
    bool m_hasFrames = false;
    bool m_heardSound = false;
    double m_lastPublication = 0;
    double m_lastFrame = 0;
    std::optional<double> m_lastSound;
    // What was folded since the last publication.
    double m_energy = 0;
    qint64 m_samples = 0;
    float m_foldedPeak = 0;
};

} // namespace tarvex
