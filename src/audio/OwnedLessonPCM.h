#pragma once

#include "audio/AudioInputFailure.h"
#include "audio/AudioPCMFrame.h"
#include "support/async/AsyncScope.h"
#include "support/async/AsyncStream.h"
#include "support/async/JobHandle.h"
#include "support/async/Latch.h"
#include "support/async/Task.h"

#include <QtGlobal>

#include <memory>
#include <optional>

namespace tarvex {

// Stands between the frame stream of a lesson's current capture and the lesson's one reader.
// The source behind it may be retired and replaced (a source switch); the frames keep one
// unbroken numbering over the whole lesson, a source's own gaps stay gaps, and the dropped-buffer
// count adds up over every source. Confined to the main thread; held by shared pointer.
class OwnedLessonPCM : public std::enable_shared_from_this<OwnedLessonPCM>
{
public:
    explicit OwnedLessonPCM(AsyncStream<AudioPCMFrame> source);

    // The next lesson frame, or none once the relay or its current source has ended. Throws the
    // failure given to finish(), captureBusy to a second reader, conversionFailed for frames
    // that cannot be numbered, a source's own error, or CancellationError.
    Task<std::optional<AudioPCMFrame>> next();

    // The current source is being stopped: the reader still gets what it gives until it ends (a
    // stopped capture's last converted audio), and then the source is detached; a reader parks
    // until replaceSource(). A replacement given before that end waits for it.
    void retireSource();
    // Makes `source` the current one, or the next one while the current source retires; ignored
    // once finished or finishing.
    void replaceSource(AsyncStream<AudioPCMFrame> source);
    // Ends the relay for good: every read from now on throws `error`, or returns none without one.
    void finish(std::optional<AudioInputFailure> error);
    // Ends the relay without an error once the current source has ended: the reader gets its last
    // frames first. Without a source the relay ends at once. The source ending with an error ends
    // the relay normally all the same: the end was already decided.
    void finishAfterSource();

    // Whether a source feeds the relay, now or after the retiring one (false between two
    // sources, or while the retiring source has no successor).
    bool hasSource() const { return (m_raw && !m_retiring) || m_successor; }
    bool isStopped() const { return m_stopped; }

private:
    AudioPCMFrame renumber(const AudioPCMFrame &frame);
    // The current source has given its last frame: detaches it and takes the successor.
    void detachSource();
    Task<void> park();
    void wakeReader();

    std::optional<AsyncStream<AudioPCMFrame>> m_raw;
    // m_raw is read to its end and then detached (retireSource), or ends the relay
    // (finishAfterSource).
    bool m_retiring = false;
    bool m_finishing = false;
    std::optional<AsyncStream<AudioPCMFrame>> m_successor;
    std::optional<JobHandle<std::optional<AudioPCMFrame>>> m_pending;
    std::shared_ptr<Latch<void>> m_waiting;
    bool m_stopped = false;
    std::optional<AudioInputFailure> m_failure;
    quint64 m_nextSequence = 0;
    std::optional<quint64> m_rawSequence;
    qint64 m_previousDrops = 0;
    qint64 m_sourceDrops = 0;
    // Advanced when the relay finishes: whatever a read begun before still produces is stale. No
    // job runs in it; its stamps only say so.
    AsyncScope m_source;
};

} // namespace tarvex
