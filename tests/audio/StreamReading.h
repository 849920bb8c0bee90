#pragma once

#include "support/DrainMainExecutor.h"
#include "support/ReadStreamInto.h"
#include "support/async/AsyncStream.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <exception>
#include <vector>

namespace tarvex::test {

// What a reader found in a stream: the elements in order, and how it ended.
template <typename T>
struct StreamContents
{
    std::vector<T> elements;
    bool ended = false;
    std::exception_ptr error;
};

// Reads until the stream ends or `count` elements have arrived, waiting at most `timeoutMs` of
// real time for outside producers (a sound server) and never for a product timer.
template <typename T>
StreamContents<T> readStream(const AsyncStream<T> &stream, std::size_t count = SIZE_MAX,
                             int timeoutMs = 10000)
{
    auto contents = std::make_shared<StreamContents<T>>();
    auto job = spawn(mainExecutor(), [stream, contents, count]() -> Task<void> {
        try {
            Task<bool> reading = readStreamInto(stream, contents->elements, count);
            contents->ended = co_await std::move(reading);
        } catch (...) {
            contents->ended = true;
            contents->error = std::current_exception();
        }
    });
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        drainMainExecutor();
        if (job.isFinished() || deadline.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    if (!job.isFinished()) {
        job.cancel();
        drainMainExecutor();
    }
    return *contents;
}

} // namespace tarvex::test
