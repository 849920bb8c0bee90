#include "support/async/AwaitReply.h"

#include "support/async/AwaitSignal.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationRegistration.h"
#include "support/async/MainExecutor.h"
#include "support/async/Wait.h"

#include <QNetworkReply>
#include <QPointer>

#include <functional>
#include <memory>

namespace tarvex {

Task<void> awaitReply(QNetworkReply *reply)
{
    const QPointer<QNetworkReply> guard(reply);
    if (guard && guard->isFinished())
        co_return;
    // Registered before the wait, so that a job cancelled before it got here aborts the reply
    // too.
    std::function<void()> abortReply = [guard] {
        mainExecutor().post([guard] {
            if (guard)
                guard->abort();
        });
    };
    detail::Job *job = co_await detail::CurrentJob{};
    const detail::CancellationRegistration aborting(job, std::move(abortReply));
    // The wait is this task's own, as a sleep's is: a reply that finished just before its job
    // was cancelled does not carry the job past its cancellation.
    const auto finished = std::make_shared<detail::SignalCapture<>>();
    detail::SignalConnections connections;
    co_await detail::Wait([&](const std::shared_ptr<detail::Suspension> &wake) {
        detail::armSignal(guard, &QNetworkReply::finished, finished, wake, connections);
    });
}

} // namespace tarvex
