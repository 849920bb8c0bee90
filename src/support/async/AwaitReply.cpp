#include "support/async/AwaitReply.h"

#include "support/async/AwaitSignal.h"
#include "support/async/Cancellation.h"
#include "support/async/MainExecutor.h"

#include <QNetworkReply>
#include <QPointer>

#include <functional>

namespace tarvex {

Task<void> awaitReply(QNetworkReply *reply)
{
    const QPointer<QNetworkReply> guard(reply);
    if (guard && guard->isFinished())
        co_return;
    std::function<void()> abortReply = [guard] {
        mainExecutor().post([guard] {
            if (guard)
                guard->abort();
        });
    };
    co_await withCancellationHandler(awaitSignal(reply, &QNetworkReply::finished),
                                     std::move(abortReply));
}

} // namespace tarvex
