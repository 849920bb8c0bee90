#include "audio/OwnedLessonPCM.h"

#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <exception>
#include <functional>
#include <limits>
#include <utility>

namespace tarvex {

namespace {

Task<std::optional<AudioPCMFrame>> readResult(JobHandle<std::optional<AudioPCMFrame>> read)
{
    co_return co_await read.value();
}

Task<void> untilResolved(Latch<void> latch)
{
    co_await latch.value();
}

} // namespace

OwnedLessonPCM::OwnedLessonPCM(AsyncStream<AudioPCMFrame> source)
    : m_raw(std::move(source)), m_source(mainExecutor())
{ }

Task<std::optional<AudioPCMFrame>> OwnedLessonPCM::next()
{
    // The one-reader rule: a read in flight or a parked reader keeps its place.
    if (m_pending || m_waiting)
        throw AudioInputFailure(AudioInputFailure::captureBusy);
    const auto self = shared_from_this();
    for (;;) {
        if (m_failure)
            throw *m_failure;
        if (m_stopped)
            co_return std::nullopt;
        co_await checkCancellation();
        if (!m_raw) {
            co_await park();
            continue;
        }

        const AsyncScope::Stamp source = m_source.stamp();
        // The read runs as a job of its own so that a finish can end it without cancelling the
        // reader. It holds only the source's stream, and a cancelled read still
        // takes its one step, which ends that stream.
        auto reading =
            spawn(mainExecutor(), [raw = *m_raw]() -> Task<std::optional<AudioPCMFrame>> {
                co_return co_await raw.next();
            });
        m_pending = reading;
        // The place is given up however the read ends, a cancelled reader's included.
        AsyncScope::Guard pending = m_source.lowerOnExit([this] { m_pending.reset(); });
        Task<std::optional<AudioPCMFrame>> result = readResult(reading);
        std::function<void()> onCancel = [reading] { reading.cancel(); };
        Task<std::optional<AudioPCMFrame>> guarded =
            withCancellationHandler(std::move(result), std::move(onCancel));
        // A reader that gives up still hears how the relay ended before its own cancellation:
        // its failure, or the end of its frames.
        Outcome<std::optional<AudioPCMFrame>> read =
            co_await attemptEvenIfCancelled(std::move(guarded));
        pending.lower();

        // Whatever a read produced after a finish is dropped: the loop ends with the finish's
        // answer.
        if (!source.isCurrent())
            continue;
        if (m_failure)
            throw *m_failure;
        if (m_stopped)
            co_return std::nullopt;
        // A source that is being stopped has given its last frame when it ends, with an error
        // or without: the relay moves on to the next source, or ends.
        if ((m_retiring || m_finishing) && (read.failed() || !read.value())) {
            co_await checkCancellation();
            if (m_finishing) {
                finish(std::nullopt);
                co_return std::nullopt;
            }
            detachSource();
            continue;
        }
        const std::optional<AudioPCMFrame> frame = read.take();
        co_await checkCancellation();
        if (!frame)
            co_return std::nullopt;
        co_return renumber(*frame);
    }
}

Task<void> OwnedLessonPCM::park()
{
    auto latch = std::make_shared<Latch<void>>();
    m_waiting = latch;
    const std::weak_ptr<OwnedLessonPCM> weak = weak_from_this();
    // A cancelled reader leaves its place on the main thread, where the relay lives.
    std::function<void()> onCancel = [weak, latch] {
        mainExecutor().post([weak, latch] {
            const auto self = weak.lock();
            if (self && self->m_waiting == latch)
                self->m_waiting.reset();
            latch->resolve();
        });
    };
    Task<void> parked = untilResolved(*latch);
    co_await withCancellationHandler(std::move(parked), std::move(onCancel));
}

void OwnedLessonPCM::wakeReader()
{
    if (const auto waiting = std::exchange(m_waiting, nullptr))
        waiting->resolve();
}

AudioPCMFrame OwnedLessonPCM::renumber(const AudioPCMFrame &frame)
{
    if (frame.droppedBuffers < 0)
        throw AudioInputFailure(AudioInputFailure::conversionFailed);
    quint64 gap = frame.sequence;
    if (m_rawSequence) {
        if (frame.sequence <= *m_rawSequence)
            throw AudioInputFailure(AudioInputFailure::conversionFailed);
        gap = frame.sequence - *m_rawSequence - 1;
    }
    m_rawSequence = frame.sequence;
    m_sourceDrops = std::max<qint64>(m_sourceDrops, frame.droppedBuffers);

    const quint64 sequence = m_nextSequence + gap;
    const qint64 dropped = m_previousDrops + m_sourceDrops;
    // The last sequence number is kept out of use so that the next one always exists; the
    // dropped count must fit the frame's own field.
    if (sequence < m_nextSequence || sequence == std::numeric_limits<quint64>::max() ||
        dropped > std::numeric_limits<int>::max())
        throw AudioInputFailure(AudioInputFailure::conversionFailed);
    m_nextSequence = sequence + 1;

    AudioPCMFrame result = frame;
    result.sequence = sequence;
    result.droppedBuffers = int(dropped);
    return result;
}

void OwnedLessonPCM::detachSource()
{
    m_raw = std::exchange(m_successor, std::nullopt);
    m_retiring = false;
    m_previousDrops += m_sourceDrops;
    m_sourceDrops = 0;
    m_rawSequence.reset();
}

void OwnedLessonPCM::retireSource()
{
    if (m_raw && !m_stopped && !m_finishing)
        m_retiring = true;
}

void OwnedLessonPCM::replaceSource(AsyncStream<AudioPCMFrame> source)
{
    if (m_stopped || m_finishing)
        return;
    if (m_retiring) {
        m_successor = std::move(source);
        return;
    }
    m_raw = std::move(source);
    wakeReader();
}

void OwnedLessonPCM::finish(std::optional<AudioInputFailure> error)
{
    m_failure = error;
    m_stopped = true;
    m_retiring = false;
    m_finishing = false;
    m_successor.reset();
    m_source.advance();
    if (m_pending)
        m_pending->cancel();
    wakeReader();
}

void OwnedLessonPCM::finishAfterSource()
{
    if (m_stopped)
        return;
    if (!m_raw) {
        finish(std::nullopt);
        return;
    }
    m_finishing = true;
    m_retiring = false;
    m_successor.reset();
}

} // namespace tarvex
