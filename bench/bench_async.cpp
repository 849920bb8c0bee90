// Costs of the async runtime: spawning and awaiting jobs and child tasks on the main executor,
// and the throughput of an AsyncStream whose producer and consumer run on different threads.
#include "support/async/AsyncStream.h"
#include "support/async/MainExecutor.h"
#include "support/async/SerialExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/Task.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

using namespace tarvex;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Task<int> child(int value)
{
    co_return value + 1;
}

void spawnAndAwait(int jobs)
{
    const auto start = Clock::now();
    std::vector<JobHandle<int>> handles;
    handles.reserve(jobs);
    for (int i = 0; i < jobs; ++i)
        handles.push_back(spawn(mainExecutor(), [i]() -> Task<int> { co_return i; }));
    // Needs 64 bits: 100000 jobs add up to 4999950000, past the range of a 32-bit int.
    long long sum = 0;
    auto collector = spawn(mainExecutor(), [&]() -> Task<void> {
        for (const auto &handle : handles)
            sum += co_await handle.value();
    });
    // The collector holds references to this function's locals, so it has to finish during this
    // drain, before sum is read and the handles go.
    MainExecutor::instance().drain();
    const double seconds = secondsSince(start);
    std::printf("spawn + await value: %d jobs in %.3f s, %.2f us per job (checksum %lld)\n", jobs,
                seconds, seconds / jobs * 1e6, sum);
}

void awaitChildren(int children)
{
    const auto start = Clock::now();
    long long sum = 0;
    auto job = spawn(mainExecutor(), [&]() -> Task<void> {
        // Each child is awaited before the next is made, so this measures one call and return at a
        // time. 10000 children give the checksum 50005000.
        for (int i = 0; i < children; ++i)
            sum += co_await child(i);
    });
    MainExecutor::instance().drain();
    const double seconds = secondsSince(start);
    std::printf("co_await child task: %d children in %.3f s, %.3f us per child (checksum %lld)\n",
                children, seconds, seconds / children * 1e6, sum);
}

void streamAcrossThreads(int elements, StreamBuffering buffering, const char *name)
{
    SerialExecutor consumerThread;
    AsyncStream<int> stream(buffering);
    std::promise<long long> done;
    auto consumer = spawn(consumerThread, [stream, &done]() -> Task<void> {
        long long sum = 0;
        // The loop tests whether a value is present, not the value itself, so the first element,
        // 0, does not end it.
        while (const std::optional<int> value = co_await stream.next())
            sum += *value;
        done.set_value(sum);
    });
    const auto start = Clock::now();
    std::thread producer([stream, elements] {
        // The header has no increment: i advances only once its element is enqueued, and a refused
        // one is offered again after yielding. Skipping refused elements would lower the checksum.
        for (int i = 0; i < elements;) {
            if (stream.yield(i).kind == YieldResult<int>::Kind::enqueued)
                ++i;
            else
                std::this_thread::yield();
        }
        // Ends the consumer's loop. Without it the promise would stay unset and the main thread
        // would wait forever.
        stream.finish();
    });
    // Waits for the consumer's sum, so the time includes emptying the buffer but not joining the
    // producer.
    const long long sum = done.get_future().get();
    const double seconds = secondsSince(start);
    producer.join();
    std::printf(
        "AsyncStream across threads (%s): %d elements in %.3f s, %.0f elements/s (checksum %lld)\n",
        name, elements, seconds, elements / seconds, sum);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (int jobs : {1000, 10000, 100000})
        spawnAndAwait(jobs);
    for (int children : {10000, 1000000})
        awaitChildren(children);
    for (int elements : {10000, 1000000}) {
        streamAcrossThreads(elements, StreamBuffering::unbounded(), "unbounded");
        streamAcrossThreads(elements, StreamBuffering::bufferingOldest(64),
                            "oldest 64, producer retries");
    }
    return 0;
}
