#include "support/async/MainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tarvex {

MainExecutor &MainExecutor::instance()
{
    static MainExecutor executor;
    return executor;
}

void MainExecutor::post(std::function<void()> work)
{
    if (!m_queue.push(std::move(work)))
        return;
    // The application object lives in the main thread, so a queued call on it runs there.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [this] { m_queue.runPass(); }, Qt::QueuedConnection);
}

void MainExecutor::drain()
{
    m_queue.runAll();
}

Executor &mainExecutor()
{
    return MainExecutor::instance();
}

} // namespace tarvex
