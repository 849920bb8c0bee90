/*
 * Checks AsyncStream from both ends: a yield is judged by the result it returns, a read by the
 * text a helper job collects until the stream ends or throws. Copies of a stream share one state,
 * so a job reads through its own copy while the test yields, finishes or cancels through another.
 * Jobs on the main executor move on when the test drains it or waits for a result, which lets a
 * test suspend a reader at a chosen moment. The threaded tests put the producer on a real thread,
 * and two of them give the consumer an executor of its own.
 */
#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"

#include "support/async/AsyncStream.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/SerialExecutor.h"
#include "support/async/Spawn.h"

#include <QStringList>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tarvex;

namespace {

// Reads a stream to its end on the main executor; the error text, if any, ends the list.
JobHandle<QStringList> readAll(AsyncStream<int> stream)
{
    // The lambda captures the stream by value, so the job does not depend on the caller's
    // variable. Only std::runtime_error is turned into text; a std::logic_error, such as the
    // refusal of a second reader, leaves through the job's handle.
    return spawn(mainExecutor(), [stream]() -> Task<QStringList> {
        QStringList read;
        try {
            while (const std::optional<int> value = co_await stream.next())
                read << QString::number(*value);
            // Reached only when next() gave no value, so "end" marks a plain end and is absent
            // after an error.
            read << QStringLiteral("end");
        } catch (const std::runtime_error &error) {
            read << QString::fromUtf8(error.what());
        }
        co_return read;
    });
}

// Reads a stream to its end a batch at a time, each batch as "1,2,3".
JobHandle<QStringList> readBatches(AsyncStream<int> stream)
{
    return spawn(mainExecutor(), [stream]() -> Task<QStringList> {
        QStringList read;
        try {
            // A read takes everything that is waiting, so the grouping shows where the reads fell:
            // "1,2,3,4,5" is one read of five elements, while "1" followed by "3,4" is two reads.
            while (const std::optional<std::vector<int>> batch = co_await stream.nextBatch()) {
                QStringList values;
                for (const int value : *batch)
                    values << QString::number(value);
                read << values.join(',');
            }
            read << QStringLiteral("end");
        } catch (const std::runtime_error &error) {
            read << QString::fromUtf8(error.what());
        }
        co_return read;
    });
}

// Consecutive numbers from `first`: counting(4, 3) gives 4, 5, 6, and a count of 0 gives an empty
// batch.
std::vector<int> counting(int first, int count)
{
    std::vector<int> values;
    for (int value = first; value < first + count; ++value)
        values.push_back(value);
    return values;
}

// Turns the result of a batch yield into text that fits a table row, such as "dropped 3,4,5".
// `dropped` is dereferenced only for the dropped kind, the one case that is expected to carry
// elements.
QString describe(const YieldResult<std::vector<int>> &result)
{
    switch (result.kind) {
    case YieldResult<std::vector<int>>::Kind::enqueued:
        return QStringLiteral("enqueued");
    case YieldResult<std::vector<int>>::Kind::dropped: {
        QStringList values;
        for (const int value : *result.dropped)
            values << QString::number(value);
        return QStringLiteral("dropped ") + values.join(',');
    }
    case YieldResult<std::vector<int>>::Kind::terminated:
        return QStringLiteral("terminated");
    }
    // Reached only by a value outside the three kinds. With no default label, the compiler can
    // warn when a kind is added and not handled here.
    return {};
}

// The form for a single yield. The value it names is the one lost, which is not always the one
// just yielded: a stream that keeps the newest elements reports the older element it pushed out.
QString describe(const YieldResult<int> &result)
{
    switch (result.kind) {
    case YieldResult<int>::Kind::enqueued:
        return QStringLiteral("enqueued");
    case YieldResult<int>::Kind::dropped:
        return QStringLiteral("dropped %1").arg(*result.dropped);
    case YieldResult<int>::Kind::terminated:
        return QStringLiteral("terminated");
    }
    return {};
}

} // namespace

// Asynchronous streams: buffering, the end of a stream, and reads across threads and cancellation.
class AsyncStreamTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    // Qt Test pairs a slot with the _data slot of the same name and runs it once for each row.
    void bufferingPolicies_data();
    void bufferingPolicies();
    void finishWithErrorDeliversBufferedElementsFirst();
    void batches_data();
    void batches();
    void aBatchIsJudgedByWhatWaitsBeforeIt();
    void batchReadEndsWithTheFinishingError();
    void batchesFromAnotherThreadArriveWhole();
    void waitingReadResumesWithTheNextElement();
    void terminationIsReportedOnce();
    void cancellingTheReaderEndsTheStream();
    void readInCancelledJobEndsTheStream();
    void secondConcurrentReaderIsRefused();
    void droppingTheLastCopyCountsAsCancelled();
    void producerOnAnotherThread();
    void producerFinishingWhileConsumerIsCancelled();
};

void AsyncStreamTest::cleanup()
{
    // Runs after every test and every data row, so that a job left queued by one does not run in
    // the middle of the next.
    drainMainExecutor();
}

void AsyncStreamTest::bufferingPolicies_data()
{
    // Each row yields 1 to 4 while no reader waits. `yields` holds the four answers in order,
    // `read` what a reader started afterwards gets.
    QTest::addColumn<StreamBuffering>("buffering");
    QTest::addColumn<QStringList>("yields");
    QTest::addColumn<QStringList>("read");

    QTest::newRow("unbounded") << StreamBuffering::unbounded()
                               << QStringList{"enqueued", "enqueued", "enqueued", "enqueued"}
                               << QStringList{"1", "2", "3", "4", "end"};
    // Keeping the oldest means refusing the newcomer: 1 and 2 fill the buffer, then 3 and 4 are
    // handed back.
    QTest::newRow("oldest 2") << StreamBuffering::bufferingOldest(2)
                              << QStringList{"enqueued", "enqueued", "dropped 3", "dropped 4"}
                              << QStringList{"1", "2", "end"};
    // Keeping the newest means taking the newcomer and reporting what it pushed out: yielding 3
    // drops 1, yielding 4 drops 2, and 3 and 4 remain.
    QTest::newRow("newest 2") << StreamBuffering::bufferingNewest(2)
                              << QStringList{"enqueued", "enqueued", "dropped 1", "dropped 2"}
                              << QStringList{"3", "4", "end"};
    // With a limit of 0 nothing can wait, so under both policies the element lost is the very one
    // yielded.
    QTest::newRow("oldest 0") << StreamBuffering::bufferingOldest(0)
                              << QStringList{"dropped 1", "dropped 2", "dropped 3", "dropped 4"}
                              << QStringList{"end"};
    QTest::newRow("newest 0") << StreamBuffering::bufferingNewest(0)
                              << QStringList{"dropped 1", "dropped 2", "dropped 3", "dropped 4"}
                              << QStringList{"end"};
}

void AsyncStreamTest::bufferingPolicies()
{
    QFETCH(StreamBuffering, buffering);
    QFETCH(QStringList, yields);
    QFETCH(QStringList, read);

    AsyncStream<int> stream(buffering);
    QStringList results;
    for (int value = 1; value <= 4; ++value)
        results << describe(stream.yield(value));
    QCOMPARE(results, yields);
    // Finishing closes the stream to new elements but leaves the buffered ones readable. The 5
    // yielded next must therefore be missing from the read.
    stream.finish();
    QCOMPARE(describe(stream.yield(5)), QStringLiteral("terminated"));
    QCOMPARE(jobResult(readAll(stream)), read);
}

void AsyncStreamTest::finishWithErrorDeliversBufferedElementsFirst()
{
    AsyncStream<int> stream;
    stream.yield(1);
    stream.yield(2);
    // The error queues behind the two buffered elements, so the reader gets 1 and 2 before it is
    // thrown.
    stream.finish(std::make_exception_ptr(std::runtime_error("failed")));
    QCOMPARE(jobResult(readAll(stream)), (QStringList{"1", "2", "failed"}));
    // The error is thrown once; later reads see the plain end.
    QCOMPARE(jobResult(readAll(stream)), QStringList{"end"});
}

void AsyncStreamTest::batches_data()
{
    QTest::addColumn<StreamBuffering>("buffering");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<bool>("readerWaits");
    QTest::addColumn<int>("batch");
    QTest::addColumn<QString>("yielded");
    QTest::addColumn<QStringList>("read");

    // Elements 1 to `waiting` are yielded one by one first, then the batch continues the count.
    QTest::newRow("unbounded") << StreamBuffering::unbounded() << 2 << false << 3 << "enqueued"
                               << QStringList{"1,2,3,4,5", "end"};
    // One element waits, below the limit of 2, so 2,3,4 is taken whole and four elements end up
    // waiting.
    QTest::newRow("oldest 2, room for one: all of it, past the limit")
        << StreamBuffering::bufferingOldest(2) << 1 << false << 3 << "enqueued"
        << QStringList{"1,2,3,4", "end"};
    QTest::newRow("oldest 2, full: none of it")
        << StreamBuffering::bufferingOldest(2) << 2 << false << 3 << "dropped 3,4,5"
        << QStringList{"1,2", "end"};
    // An empty batch has nothing to lose, so it counts as enqueued even when the buffer is full.
    QTest::newRow("oldest 2, full, empty batch")
        << StreamBuffering::bufferingOldest(2) << 2 << false << 0 << "enqueued"
        << QStringList{"1,2", "end"};
    // A suspended read takes the whole batch directly, so the limit does not come into play; the
    // next row shows the same with a limit of 0.
    QTest::newRow("oldest 2, a read waits") << StreamBuffering::bufferingOldest(2) << 0 << true << 5
                                            << "enqueued" << QStringList{"1,2,3,4,5", "end"};
    QTest::newRow("oldest 0, a read waits") << StreamBuffering::bufferingOldest(0) << 0 << true << 3
                                            << "enqueued" << QStringList{"1,2,3", "end"};
    QTest::newRow("oldest 0, no read") << StreamBuffering::bufferingOldest(0) << 0 << false << 2
                                       << "dropped 1,2" << QStringList{"end"};
    // A stream that keeps the newest elements takes a batch element by element.
    QTest::newRow("newest 2") << StreamBuffering::bufferingNewest(2) << 1 << false << 3
                              << "dropped 1,2" << QStringList{"3,4", "end"};
    // The waiting read takes 1 at once. 2 and 3 then fill the buffer and 4 pushes out 2, so the
    // reader gets 1 by itself and afterwards 3,4.
    QTest::newRow("newest 2, a read waits") << StreamBuffering::bufferingNewest(2) << 0 << true << 4
                                            << "dropped 2" << QStringList{"1,3,4", "end"};
    QTest::newRow("newest 0") << StreamBuffering::bufferingNewest(0) << 0 << false << 2
                              << "dropped 1,2" << QStringList{"end"};
}

void AsyncStreamTest::batches()
{
    QFETCH(StreamBuffering, buffering);
    QFETCH(int, waiting);
    QFETCH(bool, readerWaits);
    QFETCH(int, batch);
    QFETCH(QString, yielded);
    QFETCH(QStringList, read);

    AsyncStream<int> stream(buffering);
    JobHandle<QStringList> reader;
    // The reader has to be suspended in nextBatch() before the first yield. Draining the executor
    // takes it that far, and the check confirms that it is waiting and has not ended.
    if (readerWaits) {
        reader = readBatches(stream);
        drainMainExecutor();
        QVERIFY(!reader.isFinished());
    }
    for (int value = 1; value <= waiting; ++value)
        QCOMPARE(describe(stream.yield(value)), QStringLiteral("enqueued"));
    QCOMPARE(describe(stream.yieldAll(counting(waiting + 1, batch))), yielded);
    stream.finish();
    // 10 and 11 come after the end: the answer is "terminated" under every policy, and the read
    // below must not show them.
    QCOMPARE(describe(stream.yieldAll(counting(10, 2))), QStringLiteral("terminated"));
    // Without a waiting reader the read starts only now, after finish(), so it finds all that was
    // kept in one batch and then the end.
    if (!readerWaits)
        reader = readBatches(stream);
    QCOMPARE(jobResult(reader), read);
}

// The limit bounds how far the reader has fallen behind: a batch is refused only once that many
// wait unread, and taken again once the reader has caught up.
void AsyncStreamTest::aBatchIsJudgedByWhatWaitsBeforeIt()
{
    AsyncStream<int> stream(StreamBuffering::bufferingOldest(4));
    // With a limit of 4, this batch leaves three waiting. That is still below the limit, so the
    // next three are taken whole and six wait.
    QCOMPARE(describe(stream.yieldAll(counting(1, 3))), QStringLiteral("enqueued"));
    QCOMPARE(describe(stream.yieldAll(counting(4, 3))), QStringLiteral("enqueued"));
    // Six waiting is past the limit, so even a batch of one is refused, and a single yield follows
    // the same rule.
    QCOMPARE(describe(stream.yieldAll(counting(7, 1))), QStringLiteral("dropped 7"));
    QCOMPARE(describe(stream.yield(7)), QStringLiteral("dropped 7"));

    std::optional<std::vector<int>> read;
    // The job writes to the local `read` by reference; jobResult() waits for the job to end before
    // the value is looked at.
    auto reader = spawn(mainExecutor(),
                        [stream, &read]() -> Task<void> { read = co_await stream.nextBatch(); });
    jobResult(reader);
    QCOMPARE(read, std::optional(counting(1, 6)));
    // The read emptied the buffer, so five elements are taken at once, one more than the limit,
    // and 12 is refused again.
    QCOMPARE(describe(stream.yieldAll(counting(7, 5))), QStringLiteral("enqueued"));
    QCOMPARE(describe(stream.yield(12)), QStringLiteral("dropped 12"));
    stream.finish();
    // Single reads see the same elements, in order.
    QCOMPARE(jobResult(readAll(stream)), (QStringList{"7", "8", "9", "10", "11", "end"}));
}

void AsyncStreamTest::batchReadEndsWithTheFinishingError()
{
    AsyncStream<int> stream;
    stream.yieldAll(counting(1, 2));
    stream.yield(3);
    stream.finish(std::make_exception_ptr(std::runtime_error("failed")));
    // Elements yielded as a batch and singly share one buffer, so one read joins them as "1,2,3".
    // The error comes with the read after that, and is used up by it.
    QCOMPARE(jobResult(readBatches(stream)), (QStringList{"1,2,3", "failed"}));
    QCOMPARE(jobResult(readBatches(stream)), QStringList{"end"});
}

void AsyncStreamTest::batchesFromAnotherThreadArriveWhole()
{
    // The producer thread yields batches of three, retrying refused ones, while the consumer
    // reads batches on a thread of its own: every read ends at the end of a batch yielded, and
    // every element comes once, in order.
    constexpr int batches = 1000;
    SerialExecutor consumerThread;
    AsyncStream<int> stream(StreamBuffering::bufferingOldest(4));
    std::promise<QString> verdict;
    // The job answers through the promise: "3000" when all went well, otherwise the first problem
    // it met.
    auto reader = spawn(consumerThread, [stream, &verdict]() -> Task<void> {
        int expected = 0;
        QString problem;
        while (const std::optional<std::vector<int>> batch = co_await stream.nextBatch()) {
            for (const int value : *batch) {
                // Only the first mismatch is kept, since after one lost element every later value
                // would differ as well.
                if (value != expected && problem.isEmpty())
                    problem = QStringLiteral("read %1 for %2").arg(value).arg(expected);
                ++expected;
            }
            // `expected` is also the number of elements read so far. As batches hold three, a read
            // that split one would leave a count such as 4, which 3 does not divide.
            if (expected % 3 != 0 && problem.isEmpty())
                problem = QStringLiteral("a read ended after %1").arg(batch->back());
        }
        verdict.set_value(problem.isEmpty() ? QString::number(expected) : problem);
    });
    std::thread producer([stream] {
        int first = 0;
        while (first < 3 * batches) {
            // `first` moves on only when the batch was taken, so a refused batch is offered again
            // with the same numbers. A terminated stream has to end the loop, as it would refuse
            // for ever.
            const auto kind = stream.yieldAll(counting(first, 3)).kind;
            if (kind == YieldResult<std::vector<int>>::Kind::enqueued)
                first += 3;
            else if (kind == YieldResult<std::vector<int>>::Kind::terminated)
                return;
            else
                QThread::yieldCurrentThread();
        }
        stream.finish();
    });
    std::future<QString> result = verdict.get_future();
    const bool done = result.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    // If the reader got stuck, the producer may be retrying against a full buffer. Cancelling
    // makes its next yield answer "terminated", so that join() can return.
    if (!done)
        stream.cancel();
    // The join comes before the checks because QVERIFY returns from the function when it fails,
    // and destroying a std::thread that is still joinable ends the whole program.
    producer.join();
    QVERIFY(done);
    QCOMPARE(result.get(), QString::number(3 * batches));
}

void AsyncStreamTest::waitingReadResumesWithTheNextElement()
{
    AsyncStream<int> stream;
    auto reader = readAll(stream);
    drainMainExecutor();
    QVERIFY(!reader.isFinished());
    QCOMPARE(describe(stream.yield(7)), QStringLiteral("enqueued"));
    // Lets the reader take 7 and suspend again, so that 8 also meets a waiting read.
    drainMainExecutor();
    stream.yield(8);
    stream.finish();
    QCOMPARE(jobResult(reader), (QStringList{"7", "8", "end"}));
}

void AsyncStreamTest::terminationIsReportedOnce()
{
    AsyncStream<int> stream;
    QList<StreamTermination> reasons;
    stream.onTermination([&](StreamTermination reason) { reasons << reason; });
    // The first ending decides the reason. The second finish() and the cancel() find the stream
    // already ended and report nothing.
    stream.finish();
    stream.finish();
    stream.cancel();
    QCOMPARE(reasons, QList<StreamTermination>{StreamTermination::finished});
    // A callback set after the end learns the reason at once.
    stream.onTermination([&](StreamTermination reason) { reasons << reason; });
    QCOMPARE(reasons,
             (QList<StreamTermination>{StreamTermination::finished, StreamTermination::finished}));
}

void AsyncStreamTest::cancellingTheReaderEndsTheStream()
{
    AsyncStream<int> stream;
    QList<StreamTermination> reasons;
    stream.onTermination([&](StreamTermination reason) { reasons << reason; });
    stream.yield(1);
    auto reader = readAll(stream);
    drainMainExecutor();
    QVERIFY(!reader.isFinished());
    // Cancelling acts at once: the callback has run and yields are refused before the executor is
    // drained again.
    reader.cancel();
    QCOMPARE(reasons, QList<StreamTermination>{StreamTermination::cancelled});
    QCOMPARE(describe(stream.yield(2)), QStringLiteral("terminated"));
    QVERIFY(stream.isTerminated());
    // 1 was read before the cancellation and stays in the list. The interrupted read gives the
    // plain end and does not throw.
    QCOMPARE(jobResult(reader), (QStringList{"1", "end"}));
}

void AsyncStreamTest::readInCancelledJobEndsTheStream()
{
    AsyncStream<int> stream;
    QList<StreamTermination> reasons;
    stream.onTermination([&](StreamTermination reason) { reasons << reason; });
    stream.yield(1);
    auto reader = readAll(stream);
    // Nothing has drained the executor yet, so the job is cancelled before its body begins. The
    // body still runs, and its first next() meets the cancellation.
    reader.cancel();
    // Buffered elements are dropped: a cancelled reader gets the end at once.
    QCOMPARE(jobResult(reader), QStringList{"end"});
    QCOMPARE(reasons, QList<StreamTermination>{StreamTermination::cancelled});
}

void AsyncStreamTest::secondConcurrentReaderIsRefused()
{
    AsyncStream<int> stream;
    auto first = readAll(stream);
    // The first reader must already be suspended in next(), or the two reads would not overlap.
    drainMainExecutor();
    auto second = spawn(mainExecutor(), [stream]() -> Task<void> { co_await stream.next(); });
    // The refusal is thrown inside the second job only. The first one's wait goes on undisturbed,
    // as the 3 it receives below shows.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, jobResult(second));
    QVERIFY(!first.isFinished());
    stream.yield(3);
    stream.finish();
    QCOMPARE(jobResult(first), (QStringList{"3", "end"}));
}

void AsyncStreamTest::droppingTheLastCopyCountsAsCancelled()
{
    // Declared outside the block because the callback writes to it while the stream is being
    // destroyed at the block's end.
    QList<StreamTermination> reasons;
    {
        AsyncStream<int> stream;
        stream.onTermination([&](StreamTermination reason) { reasons << reason; });
        AsyncStream<int> copy = stream;
        // Gives up one of two handles on the first stream. `copy` still holds it, so nothing is
        // reported until the block ends, without any finish() or cancel().
        stream = AsyncStream<int>();
        QVERIFY(reasons.isEmpty());
    }
    QCOMPARE(reasons, QList<StreamTermination>{StreamTermination::cancelled});
}

void AsyncStreamTest::producerOnAnotherThread()
{
    // The producer thread keeps retrying refused elements; the consumer reads on a thread of its
    // own and must see every element once, in order.
    SerialExecutor consumerThread;
    AsyncStream<int> stream(StreamBuffering::bufferingOldest(8));
    std::promise<int> readCount;
    auto reader = spawn(consumerThread, [stream, &readCount]() -> Task<void> {
        int expected = 0;
        while (const std::optional<int> value = co_await stream.next()) {
            if (*value != expected)
                break;
            ++expected;
        }
        readCount.set_value(expected);
    });
    std::thread producer([stream] {
        int value = 0;
        while (value < 2000) {
            // A full buffer that keeps the oldest hands back the new value, so offering the same
            // one again loses nothing. Keeping the newest would drop older values the reader has
            // not seen.
            const auto kind = stream.yield(value).kind;
            if (kind == YieldResult<int>::Kind::enqueued)
                ++value;
            else if (kind == YieldResult<int>::Kind::terminated)
                return;
            else
                QThread::yieldCurrentThread();
        }
        // Ends the reader's loop once the values still buffered, eight at most, have been read;
        // the count is reported after that.
        stream.finish();
    });
    std::future<int> result = readCount.get_future();
    const bool done = result.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    if (!done)
        stream.cancel();
    producer.join();
    QVERIFY(done);
    QCOMPARE(result.get(), 2000);
}

void AsyncStreamTest::producerFinishingWhileConsumerIsCancelled()
{
    // Whichever of the producer's finish and the consumer's cancellation comes first decides the
    // reason; the reason is reported exactly once and the read ends either way.
    for (int round = 0; round < 200; ++round) {
        AsyncStream<int> stream;
        // The callback may run on the producer's thread or on this one, hence the atomic. It
        // shares ownership of the counter, which therefore lives as long as the callback does.
        auto terminations = std::make_shared<std::atomic<int>>(0);
        stream.onTermination([terminations](StreamTermination) { ++*terminations; });
        auto reader = readAll(stream);
        // Suspends the reader first, so that the yield and the cancellation compete for a read
        // that is already waiting.
        drainMainExecutor();
        std::thread producer([stream] {
            stream.yield(1);
            stream.finish();
        });
        reader.cancel();
        producer.join();
        // Handles events while it waits, as the reader runs on the main executor and may still
        // have to be resumed there.
        QVERIFY(QTest::qWaitFor([&] { return reader.isFinished(); }));
        QCOMPARE(terminations->load(), 1);
        const QStringList read = jobResult(reader);
        // Both lists are right: "end" alone when the cancellation came before the yield, and "1"
        // with "end" when the element reached the waiting read first.
        QVERIFY2(read == QStringList{"end"} || read == (QStringList{"1", "end"}),
                 qPrintable(read.join(',')));
    }
}

// The main executor needs an event loop but no GUI, so a QCoreApplication is enough. The .moc file
// is included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AsyncStreamTest)
#include "tst_async_stream.moc"
