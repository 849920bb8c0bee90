/*
 * Tests a relay that hands the frames of successive sources to one reader as a single stream.
 * Sequence numbers and dropped counts run on across a switch, while the other fields pass through
 * unchanged. A switch retires the old source and replaces it, and the old one may still deliver
 * its last frames in between. The tests yield frames into plain streams and run reads through
 * startRead, which returns once a read has either finished or has to wait. They also cover normal
 * and failed ends, cancellation, and a second reader, which is refused.
 */
#include "audio/OwnedLessonPCM.h"

#include "support/JobResult.h"

#include "support/async/CancellationError.h"

#include <QTest>

#include <limits>
#include <memory>
#include <stdexcept>

using namespace tarvex;

namespace {

using Read = JobHandle<std::optional<AudioPCMFrame>>;

// The levels and bytes are constant, so a test can tell that the relay changed nothing but the
// number and the dropped count.
AudioPCMFrame frame(quint64 sequence, int dropped = 0)
{
    AudioPCMFrame result;
    result.bytes = QByteArray(640, '\x01');
    result.sampleCount = 320;
    result.sequence = sequence;
    result.rms = 0.25f;
    result.peak = 0.5f;
    result.droppedBuffers = dropped;
    return result;
}

// Draining lets the read go as far as it can, so an unfinished read afterwards is one that waits
// for a frame or a source. The job's own pointer keeps the relay alive.
Read startRead(const std::shared_ptr<OwnedLessonPCM> &relay)
{
    auto read = spawn(mainExecutor(), [relay] { return relay->next(); });
    drainMainExecutor();
    return read;
}

// The failure a finished read threw, or none when it did not throw one.
std::optional<AudioInputFailure> failureOf(const Read &read)
{
    // Only an audio failure is turned into a value; a cancellation or a foreign error goes on to
    // the caller.
    try {
        jobResult(read);
    } catch (const AudioInputFailure &failure) {
        return failure;
    }
    return std::nullopt;
}

// Tells a cancelled read from one that gave a frame or the end; another kind of exception is
// passed on.
bool wasCancelled(const Read &read)
{
    try {
        jobResult(read);
    } catch (const CancellationError &) {
        return true;
    }
    return false;
}

// Ends the relay's source as a source switch stops the old capture: the source is retired, then
// its stream ends. A reader that reaches that end parks until the next source comes.
void endSource(const std::shared_ptr<OwnedLessonPCM> &relay,
               const AsyncStream<AudioPCMFrame> &source)
{
    // The order matters: a source that ends without being retired ends the read, as
    // sourceEndOrErrorReachesReader shows, instead of leaving it to wait for the next source.
    relay->retireSource();
    source.finish();
}

// "0/0 1/3" -> frames with sequence 0 and 1, dropped counts 0 and 3.
std::vector<AudioPCMFrame> parseFrames(const QString &text)
{
    // Splitting at "|" leaves spaces around the parts, hence the skipping of empty items. An empty
    // text gives no frames.
    std::vector<AudioPCMFrame> frames;
    for (const QString &item : text.split(' ', Qt::SkipEmptyParts)) {
        const auto parts = item.split('/');
        frames.push_back(frame(parts[0].toULongLong(), parts[1].toInt()));
    }
    return frames;
}

} // namespace

class OwnedLessonPCMTest : public QObject
{
    Q_OBJECT

private slots:
    // Sources are separated by "|"; the relay is switched to a new source at each.
    void renumbersAcrossSources_data()
    {
        QTest::addColumn<QString>("sources");
        QTest::addColumn<QString>("expected");
        QTest::newRow("numbers run on after a switch") << "0/0 1/0 2/0 | 0/0 1/0"
                                                       << "0/0 1/0 2/0 3/0 4/0";
        // The second source is numbered from 5, one past the last number 4, so its frame 2 becomes
        // 5 + 2 = 7. Its missing frames 0 and 1 stay visible as a gap.
        QTest::newRow("gaps of a source stay gaps") << "0/0 1/0 4/0 | 2/0"
                                                    << "0/0 1/0 4/0 7/0";
        // The first source ends with 3 dropped, and the 2 of the next source are added to give 5.
        QTest::newRow("dropped counts add up over sources") << "0/0 1/3 2/3 | 0/2"
                                                            << "0/0 1/3 2/3 3/5";
        // The first source has no offset, so its numbers and counts pass as they are, even when
        // they do not start at 0.
        QTest::newRow("a source's first frames lost") << "3/1 4/1"
                                                      << "3/1 4/1";
        // The count 2 after 4 is held at 4. The next source then adds to that total and not to the
        // 2: 4 + 0 = 4 and 4 + 1 = 5.
        QTest::newRow("a lower count never lowers the total") << "0/4 1/2 | 0/0 1/1"
                                                              << "0/4 1/4 2/4 3/5";
        // The offset grows with each switch: 2 for the second source, then 3 for the third, whose
        // frames 0 and 1 become 3 and 4.
        QTest::newRow("two switches") << "0/0 1/0 | 0/0 | 0/0 1/1"
                                      << "0/0 1/0 2/0 3/0 4/1";
    }

    void renumbersAcrossSources()
    {
        QFETCH(QString, sources);
        QFETCH(QString, expected);
        std::shared_ptr<OwnedLessonPCM> relay;
        std::optional<AsyncStream<AudioPCMFrame>> previous;
        std::vector<AudioPCMFrame> delivered;
        for (const QString &source : sources.split('|')) {
            AsyncStream<AudioPCMFrame> stream;
            if (!relay) {
                relay = std::make_shared<OwnedLessonPCM>(stream);
            } else {
                // The previous stream has to be ended here, since stream already names the new
                // source. The first source goes to the constructor and needs no switch.
                endSource(relay, *previous);
                relay->replaceSource(stream);
            }
            previous = stream;
            for (const AudioPCMFrame &input : parseFrames(source)) {
                stream.yield(input);
                // Each frame is read before the next one is yielded, so none is left over when the
                // source is switched.
                const auto output = jobResult(startRead(relay));
                QVERIFY(output);
                delivered.push_back(*output);
            }
        }
        const auto wanted = parseFrames(expected);
        // Comes before the loop, which indexes delivered by the length of wanted.
        QCOMPARE(delivered.size(), wanted.size());
        for (size_t i = 0; i < wanted.size(); ++i) {
            QCOMPARE(delivered[i].sequence, wanted[i].sequence);
            QCOMPARE(delivered[i].droppedBuffers, wanted[i].droppedBuffers);
            QCOMPARE(delivered[i].bytes, wanted[i].bytes);
            QCOMPARE(delivered[i].sampleCount, 320);
            QCOMPARE(delivered[i].rms, 0.25f);
            QCOMPARE(delivered[i].peak, 0.5f);
        }
    }

    void refusesFramesItCannotNumber_data()
    {
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<quint64>("sequence");
        QTest::addColumn<int>("dropped");
        // Within a source the numbers must rise strictly, so after 5 neither 5 nor 4 is accepted.
        QTest::newRow("repeated number") << "0/0 5/0" << quint64(5) << 0;
        QTest::newRow("falling number") << "0/0 5/0" << quint64(4) << 0;
        QTest::newRow("negative dropped count") << "0/0" << quint64(1) << -1;
        // The highest value leaves no number for a following frame: adding one would wrap around
        // to 0.
        QTest::newRow("last number of the range") << "" << std::numeric_limits<quint64>::max() << 0;
    }

    void refusesFramesItCannotNumber()
    {
        QFETCH(QString, accepted);
        QFETCH(quint64, sequence);
        QFETCH(int, dropped);
        AsyncStream<AudioPCMFrame> stream;
        auto relay = std::make_shared<OwnedLessonPCM>(stream);
        for (const AudioPCMFrame &input : parseFrames(accepted)) {
            stream.yield(input);
            QVERIFY(jobResult(startRead(relay)));
        }
        // The accepted frames set the state first; this frame must then fail the read instead of
        // reaching the reader.
        stream.yield(frame(sequence, dropped));
        QCOMPARE(failureOf(startRead(relay)),
                 AudioInputFailure(AudioInputFailure::conversionFailed));
    }

    void negativeDroppedCountLeavesNumberingAlone()
    {
        AsyncStream<AudioPCMFrame> stream;
        auto relay = std::make_shared<OwnedLessonPCM>(stream);
        // The middle frame is refused for its count, but its number 1 must not be taken as used.
        // Otherwise the third frame, also numbered 1, would be refused as a repeat. The relay also
        // has to stay readable after the failure.
        stream.yield(frame(0, 2));
        stream.yield(frame(1, -1));
        stream.yield(frame(1, 2));
        QCOMPARE(jobResult(startRead(relay))->sequence, 0u);
        QCOMPARE(failureOf(startRead(relay)),
                 AudioInputFailure(AudioInputFailure::conversionFailed));
        const auto next = jobResult(startRead(relay));
        QCOMPARE(next->sequence, 1u);
        QCOMPARE(next->droppedBuffers, 2);
    }

    // A source being stopped still gives its last frames (the end of the last words); they reach
    // the reader, numbered on, before the next source's frames or the relay's end. How the old
    // source ends (normally, with an error) does not matter once it is being stopped.
    void stoppedSourceGivesItsLastFrames_data()
    {
        // replacedEarly says whether the new source arrives while the old one is still delivering,
        // and matters only when switching.
        QTest::addColumn<bool>("switching");
        QTest::addColumn<bool>("replacedEarly");
        QTest::addColumn<bool>("oldFails");
        QTest::newRow("switch, new source ready before the old one ends") << true << true << false;
        QTest::newRow("switch, new source after the old one ended") << true << false << false;
        QTest::newRow("switch, old source fails as it stops") << true << true << true;
        QTest::newRow("normal stop") << false << false << false;
        QTest::newRow("normal stop, source fails as it stops") << false << false << true;
    }

    void stoppedSourceGivesItsLastFrames()
    {
        QFETCH(bool, switching);
        QFETCH(bool, replacedEarly);
        QFETCH(bool, oldFails);
        AsyncStream<AudioPCMFrame> old;
        auto relay = std::make_shared<OwnedLessonPCM>(old);
        old.yield(frame(0));
        QCOMPARE(jobResult(startRead(relay))->sequence, 0u);

        // A read is in flight when the stop begins.
        const Read inFlight = startRead(relay);
        // Gets its frame before the old source gives its last ones, so the order seen by the
        // reader is the relay's doing and not the order of arrival.
        AsyncStream<AudioPCMFrame> replacement;
        if (switching) {
            relay->retireSource();
            if (replacedEarly)
                relay->replaceSource(replacement);
            // A retired source no longer counts as a source, even though its last frames are still
            // to come.
            QCOMPARE(relay->hasSource(), replacedEarly);
        } else {
            // After this call a new source must be ignored. It is offered anyway, and its waiting
            // frame must never reach the reader.
            relay->finishAfterSource();
            relay->replaceSource(replacement);
        }
        replacement.yield(frame(0, 2));
        old.yield(frame(1));
        old.yield(frame(2, 1));
        if (oldFails)
            old.finish(
                std::make_exception_ptr(AudioInputFailure(AudioInputFailure::formatChanged)));
        else
            old.finish();
        // The read that was waiting when the stop began gets the old source's next frame; the stop
        // does not interrupt it.
        QCOMPARE(jobResult(inFlight)->sequence, 1u);
        const auto last = jobResult(startRead(relay));
        QCOMPARE(last->sequence, 2u);
        QCOMPARE(last->droppedBuffers, 1);

        // The old source is now used up, so this read shows what follows: the relay's end on a
        // normal stop, or the new source on a switch.
        const Read after = startRead(relay);
        if (!switching) {
            QCOMPARE(jobResult(after), std::nullopt);
            QVERIFY(relay->isStopped());
            // The end is lasting: a further read gets it too and does not wait.
            QCOMPARE(jobResult(startRead(relay)), std::nullopt);
            return;
        }
        // Without a new source the read must wait, neither ending nor passing on how the old
        // source ended.
        if (!replacedEarly) {
            drainMainExecutor();
            QVERIFY(!after.isFinished());
            QVERIFY(!relay->hasSource());
            relay->replaceSource(replacement);
        }
        QVERIFY(relay->hasSource());
        const auto next = jobResult(after);
        // The new source's frame 0 with 2 dropped follows number 2 with 1 dropped, so it becomes
        // number 2 + 1 + 0 = 3 with 1 + 2 = 3 dropped.
        QCOMPARE(next->sequence, 3u);
        QCOMPARE(next->droppedBuffers, 3);
    }

    void finishAfterSourceWithoutSourceEndsAtOnce()
    {
        AsyncStream<AudioPCMFrame> stream;
        auto relay = std::make_shared<OwnedLessonPCM>(stream);
        // With the source gone there are no last frames to wait for, so finishAfterSource has to
        // release the waiting read itself.
        endSource(relay, stream);
        const Read parked = startRead(relay);
        QVERIFY(!parked.isFinished());
        relay->finishAfterSource();
        QCOMPARE(jobResult(parked), std::nullopt);
        QVERIFY(relay->isStopped());
    }

    // An interruption while a source is stopping ends the relay at once with its failure.
    void finishOvertakesAStoppingSource()
    {
        AsyncStream<AudioPCMFrame> stream;
        auto relay = std::make_shared<OwnedLessonPCM>(stream);
        const Read read = startRead(relay);
        // finishAfterSource alone would still deliver the frame yielded below; the finish that
        // follows must win, although the read began before both.
        relay->finishAfterSource();
        relay->finish(AudioInputFailure::deviceChanged);
        stream.yield(frame(0));
        QCOMPARE(failureOf(read), AudioInputFailure(AudioInputFailure::deviceChanged));
    }

    void finishEndsEveryRead_data()
    {
        // A parked read waits for a new source, a reading one for a frame of the present source;
        // finish has to wake both.
        QTest::addColumn<bool>("parked");
        QTest::addColumn<std::optional<AudioInputFailure>>("failure");
        QTest::newRow("parked, device gone")
            << true << std::optional<AudioInputFailure>(AudioInputFailure::deviceChanged);
        QTest::newRow("reading, device gone")
            << false << std::optional<AudioInputFailure>(AudioInputFailure::deviceChanged);
        QTest::newRow("parked, clean stop") << true << std::optional<AudioInputFailure>();
        QTest::newRow("reading, clean stop") << false << std::optional<AudioInputFailure>();
    }

    void finishEndsEveryRead()
    {
        QFETCH(bool, parked);
        QFETCH(std::optional<AudioInputFailure>, failure);
        AsyncStream<AudioPCMFrame> stream;
        auto relay = std::make_shared<OwnedLessonPCM>(stream);
        if (parked)
            endSource(relay, stream);
        const Read read = startRead(relay);
        QVERIFY(!read.isFinished());

        relay->finish(failure);
        // Neither a source offered after the finish nor a frame from the old one may bring the
        // relay back.
        AsyncStream<AudioPCMFrame> late;
        late.yield(frame(0));
        relay->replaceSource(late);
        stream.yield(frame(0));
        // The first round takes the read that was waiting, the next two start new ones. All must
        // give the same result, so the failure is kept and not used up by the first reader.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Read each = attempt == 0 ? read : startRead(relay);
            if (failure)
                QCOMPARE(failureOf(each), failure);
            else
                QCOMPARE(jobResult(each), std::nullopt);
        }
    }

    void secondReaderIsRefused_data()
    {
        QTest::addColumn<bool>("parked");
        QTest::newRow("first reader reading") << false;
        QTest::newRow("first reader parked") << true;
    }

    void secondReaderIsRefused()
    {
        QFETCH(bool, parked);
        AsyncStream<AudioPCMFrame> stream;
        auto relay = std::make_shared<OwnedLessonPCM>(stream);
        // In the reading case this is the same source under another name; in the parked case it is
        // swapped for a fresh one.
        AsyncStream<AudioPCMFrame> next = stream;
        if (parked) {
            endSource(relay, stream);
            next = AsyncStream<AudioPCMFrame>();
        }
        const Read first = startRead(relay);
        // The second read fails at once, without waiting, and must not take the place of the first
        // one.
        QCOMPARE(failureOf(startRead(relay)), AudioInputFailure(AudioInputFailure::captureBusy));

        if (parked)
            relay->replaceSource(next);
        // The first reader still gets its frame, so the refusal left it untouched.
        next.yield(frame(0));
        QCOMPARE(jobResult(first)->sequence, 0u);
    }

    void sourceEndOrErrorReachesReader()
    {
        AsyncStream<AudioPCMFrame> ended;
        auto relay = std::make_shared<OwnedLessonPCM>(ended);
        // The source was not retired, so its end is the end of this read. The relay itself can
        // still be used, as the following sources show.
        const Read read = startRead(relay);
        ended.finish();
        QCOMPARE(jobResult(read), std::nullopt);

        AsyncStream<AudioPCMFrame> failing;
        relay->retireSource();
        relay->replaceSource(failing);
        const Read failed = startRead(relay);
        // A source that is not retired passes its error on to the reader, whereas
        // stoppedSourceGivesItsLastFrames hides it once the source is being stopped.
        failing.finish(
            std::make_exception_ptr(AudioInputFailure(AudioInputFailure::formatChanged)));
        QCOMPARE(failureOf(failed), AudioInputFailure(AudioInputFailure::formatChanged));

        AsyncStream<AudioPCMFrame> foreign;
        relay->retireSource();
        relay->replaceSource(foreign);
        const Read other = startRead(relay);
        // An error of another type must reach the reader as it is, not turned into an audio
        // failure.
        foreign.finish(std::make_exception_ptr(std::runtime_error("engine")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, jobResult(other));
    }

    void cancelledReaderEndsAndFreesTheRelay_data()
    {
        QTest::addColumn<bool>("parked");
        QTest::newRow("reading") << false;
        QTest::newRow("parked") << true;
    }

    void cancelledReaderEndsAndFreesTheRelay()
    {
        QFETCH(bool, parked);
        AsyncStream<AudioPCMFrame> stream;
        auto relay = std::make_shared<OwnedLessonPCM>(stream);
        if (parked)
            endSource(relay, stream);
        const Read read = startRead(relay);
        // Must end the read although neither a frame nor a new source comes.
        read.cancel();
        QVERIFY(wasCancelled(read));

        // The place is free again for a reader of a new source.
        AsyncStream<AudioPCMFrame> replacement;
        // In the parked case the source has been ended already, and doing it again must do no
        // harm.
        endSource(relay, stream);
        relay->replaceSource(replacement);
        replacement.yield(frame(0));
        // No frame was delivered before, so numbering starts at 0. A cancelled reader still
        // holding its place would make this read fail with captureBusy.
        QCOMPARE(jobResult(startRead(relay))->sequence, 0u);
    }
};

QTEST_GUILESS_MAIN(OwnedLessonPCMTest)
#include "tst_owned_lesson_pcm.moc"
