/*
 * Plays the part of an audio back end whose answers and frames come from the test. start() waits
 * on its scripted operation and then hands out the stream that the push methods fill; stop()
 * finishes that stream and fails the waiting starts.
 */
#include "support/FakeAudioCapture.h"

#include "support/async/CancellationError.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace tarvex {

Task<AsyncStream<AudioPCMFrame>> FakeAudioCapture::start(AudioCaptureRequest request)
{
    if (isStopped())
        throw CancellationError();
    co_await starting.call();
    // Checked again because stop() may have run during the wait.
    if (isStopped())
        throw CancellationError();
    m_startedWith = request;
    co_return m_frames;
}

Task<void> FakeAudioCapture::stop()
{
    // Counted first, so that a start resumed below already sees the capture as stopped.
    ++m_stops;
    m_frames.finish();
    // A start in progress ends at once, as the sound server's does.
    while (starting.fail(CancellationError())) { }
    co_await stopping.call();
}

Task<void> FakeAudioCapture::requestPermission(LessonInput)
{
    co_await permission.call();
    if (isStopped())
        throw CancellationError();
}

std::optional<AudioInputFailure> FakeAudioCapture::permissionFailure(LessonInput)
{
    return currentPermissionFailure;
}

void FakeAudioCapture::keepNewest(std::size_t frames)
{
    m_frames = AsyncStream<AudioPCMFrame>(StreamBuffering::bufferingNewest(frames));
}

void FakeAudioCapture::pushFrames(int count, float level, int droppedBuffers)
{
    // Clamping keeps the product within 16 bits. A level of 0.1 gives 3276.7, rounded to 3277.
    const qint16 sample = qint16(std::lround(std::clamp(level, 0.0f, 1.0f) * 32767));
    QByteArray bytes(640, Qt::Uninitialized);
    for (int i = 0; i < 320; ++i)
        qToLittleEndian(sample, bytes.data() + 2 * i);
    const float value = float(sample) / 32768;
    for (int i = 0; i < count; ++i)
        push(AudioPCMFrame{bytes, 320, m_nextSequence, value, value, droppedBuffers});
}

void FakeAudioCapture::push(const AudioPCMFrame &frame)
{
    // Moves the numbering on, so the loop in pushFrames() gets a new sequence each time.
    m_nextSequence = frame.sequence + 1;
    m_frames.yield(frame);
}

void FakeAudioCapture::endStream()
{
    m_frames.finish();
}

void FakeAudioCapture::failStream(AudioInputFailure failure)
{
    m_frames.finish(std::make_exception_ptr(failure));
}

} // namespace tarvex
