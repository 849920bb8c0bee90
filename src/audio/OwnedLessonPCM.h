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
// The source behind it may be suspended and replaced (a source switch); the frames keep one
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

    // Detaches the current source; a reader parks until replaceSource().
    void suspendSource();
    // Makes `source` the current one; ignored once finished.
    void replaceSource(AsyncStream<AudioPCMFrame> source);
    // Ends the relay for good: every read from now on throws `error`, or returns none without one.
    void finish(std::optional<AudioInputFailure> error);

    // Whether a source feeds the relay (false while suspended between two sources).
    bool hasSource() const { return m_raw.has_value(); }
    bool isStopped() const { return m_stopped; }

private:
    AudioPCMFrame renumber(const AudioPCMFrame &frame);
    Task<void> park();
    void wakeReader();

    std::optional<AsyncStream<AudioPCMFrame>> m_raw;
    std::optional<JobHandle<std::optional<AudioPCMFrame>>> m_pending;
    std::shared_ptr<Latch<void>> m_waiting;
    bool m_stopped = false;
    std::optional<AudioInputFailure> m_failure;
    quint64 m_nextSequence = 0;
    std::optional<quint64> m_rawSequence;
    qint64 m_previousDrops = 0;
    qint64 m_sourceDrops = 0;
    // Advanced when the source is suspended or the relay finishes: whatever a read begun before
    // still produces is stale. No job runs in it; its stamps only say so.
    AsyncScope m_source;
};

} // namespace tarvex
