#pragma once

#include "support/ScriptedOperation.h"

#include "audio/AudioCapturing.h"

#include <exception>
#include <optional>

namespace tarvex {

// A capture back end that a test drives: the permission request and the start are scripted
// operations (answered at once unless held), and the frames are what the test pushes. Like a
// real back end, stop() ends the frame stream and a pending start, and a permission request that
// is answered after a stop throws CancellationError.
class FakeAudioCapture final : public AudioCapturing
{
public:
    ScriptedOperation permission;
    ScriptedOperation starting;
    // The wait in stop() for the back end to have stopped (the frame stream ends at once).
    ScriptedOperation stopping;
    // What permissionFailure() reports, for either input.
    std::optional<AudioInputFailure> currentPermissionFailure;

    Task<AsyncStream<AudioPCMFrame>> start(AudioCaptureRequest request) override;
    Task<void> stop() override;
    Task<void> requestPermission(LessonInput input) override;
    std::optional<AudioInputFailure> permissionFailure(LessonInput input) override;

    // From now on at most `frames` frames wait for the reader, the newest, as with a real back
    // end: frames the reader is too slow to take are lost. Call it before the start.
    void keepNewest(std::size_t frames);
    // Delivers `count` frames of 320 samples, each sample at `level` of full scale, numbered on
    // from the frames pushed before (from 0), with the given cumulative dropped-buffer count.
    void pushFrames(int count, float level = 0.1f, int droppedBuffers = 0);
    // Delivers one frame as it is.
    void push(const AudioPCMFrame &frame);
    // Ends the frame stream as a source that stops by itself, or fails it.
    void endStream();
    void failStream(AudioInputFailure failure);

    // The request of the latest start, none before.
    const std::optional<AudioCaptureRequest> &startedWith() const { return m_startedWith; }
    int stops() const { return m_stops; }
    bool isStopped() const { return m_stops > 0; }
    // Whether the controller (or anyone) still reads the frame stream.
    bool isStreamOpen() const { return !m_frames.isTerminated(); }

private:
    AsyncStream<AudioPCMFrame> m_frames;
    std::optional<AudioCaptureRequest> m_startedWith;
    quint64 m_nextSequence = 0;
    int m_stops = 0;
};

} // namespace tarvex
