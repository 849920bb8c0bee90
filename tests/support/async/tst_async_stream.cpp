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

using namespace tarvex;

namespace {

// Reads a stream to its end on the main executor; the error text, if any, ends the list.
JobHandle<QStringList> readAll(AsyncStream<int> stream)
{
    return spawn(mainExecutor(), [stream]() -> Task<QStringList> {
        QStringList read;
        try {
            while (const std::optional<int> value = co_await stream.next())
                read << QString::number(*value);
            read << QStringLiteral("end");
        } catch (const std::runtime_error &error) {
            read << QString::fromUtf8(error.what());
        }
        co_return read;
    });
}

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
    void bufferingPolicies_data();
    void bufferingPolicies();
    void finishWithErrorDeliversBufferedElementsFirst();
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
    drainMainExecutor();
}

void AsyncStreamTest::bufferingPolicies_data()
{
    QTest::addColumn<StreamBuffering>("buffering");
    QTest::addColumn<QStringList>("yields");
    QTest::addColumn<QStringList>("read");

    QTest::newRow("unbounded") << StreamBuffering::unbounded()
                               << QStringList{"enqueued", "enqueued", "enqueued", "enqueued"}
                               << QStringList{"1", "2", "3", "4", "end"};
    QTest::newRow("oldest 2") << StreamBuffering::bufferingOldest(2)
                              << QStringList{"enqueued", "enqueued", "dropped 3", "dropped 4"}
                              << QStringList{"1", "2", "end"};
    QTest::newRow("newest 2") << StreamBuffering::bufferingNewest(2)
                              << QStringList{"enqueued", "enqueued", "dropped 1", "dropped 2"}
                              << QStringList{"3", "4", "end"};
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
    stream.finish();
    QCOMPARE(describe(stream.yield(5)), QStringLiteral("terminated"));
    QCOMPARE(jobResult(readAll(stream)), read);
}

void AsyncStreamTest::finishWithErrorDeliversBufferedElementsFirst()
{
    AsyncStream<int> stream;
    stream.yield(1);
    stream.yield(2);
    stream.finish(std::make_exception_ptr(std::runtime_error("failed")));
    QCOMPARE(jobResult(readAll(stream)), (QStringList{"1", "2", "failed"}));
    // The error is thrown once; later reads see the plain end.
    QCOMPARE(jobResult(readAll(stream)), QStringList{"end"});
}

void AsyncStreamTest::waitingReadResumesWithTheNextElement()
{
    AsyncStream<int> stream;
    auto reader = readAll(stream);
    drainMainExecutor();
    QVERIFY(!reader.isFinished());
    QCOMPARE(describe(stream.yield(7)), QStringLiteral("enqueued"));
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
    reader.cancel();
    QCOMPARE(reasons, QList<StreamTermination>{StreamTermination::cancelled});
    QCOMPARE(describe(stream.yield(2)), QStringLiteral("terminated"));
    QVERIFY(stream.isTerminated());
    QCOMPARE(jobResult(reader), (QStringList{"1", "end"}));
}

void AsyncStreamTest::readInCancelledJobEndsTheStream()
{
    AsyncStream<int> stream;
    QList<StreamTermination> reasons;
    stream.onTermination([&](StreamTermination reason) { reasons << reason; });
    stream.yield(1);
    auto reader = readAll(stream);
    reader.cancel();
    // Buffered elements are dropped: a cancelled reader gets the end at once.
    QCOMPARE(jobResult(reader), QStringList{"end"});
    QCOMPARE(reasons, QList<StreamTermination>{StreamTermination::cancelled});
}

void AsyncStreamTest::secondConcurrentReaderIsRefused()
{
    AsyncStream<int> stream;
    auto first = readAll(stream);
    drainMainExecutor();
    auto second = spawn(mainExecutor(), [stream]() -> Task<void> { co_await stream.next(); });
    QVERIFY_THROWS_EXCEPTION(std::logic_error, jobResult(second));
    QVERIFY(!first.isFinished());
    stream.yield(3);
    stream.finish();
    QCOMPARE(jobResult(first), (QStringList{"3", "end"}));
}

void AsyncStreamTest::droppingTheLastCopyCountsAsCancelled()
{
    QList<StreamTermination> reasons;
    {
        AsyncStream<int> stream;
        stream.onTermination([&](StreamTermination reason) { reasons << reason; });
        AsyncStream<int> copy = stream;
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
            const auto kind = stream.yield(value).kind;
            if (kind == YieldResult<int>::Kind::enqueued)
                ++value;
            else if (kind == YieldResult<int>::Kind::terminated)
                return;
            else
                QThread::yieldCurrentThread();
        }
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
        auto terminations = std::make_shared<std::atomic<int>>(0);
        stream.onTermination([terminations](StreamTermination) { ++*terminations; });
        auto reader = readAll(stream);
        drainMainExecutor();
        std::thread producer([stream] {
            stream.yield(1);
            stream.finish();
        });
        reader.cancel();
        producer.join();
        QVERIFY(QTest::qWaitFor([&] { return reader.isFinished(); }));
        QCOMPARE(terminations->load(), 1);
        const QStringList read = jobResult(reader);
        QVERIFY2(read == QStringList{"end"} || read == (QStringList{"1", "end"}),
                 qPrintable(read.join(',')));
    }
}

QTEST_GUILESS_MAIN(AsyncStreamTest)
#include "tst_async_stream.moc"
