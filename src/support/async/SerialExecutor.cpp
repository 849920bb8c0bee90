/*
 * Hands work to an owned thread by queuing calls on a QObject that lives there; the destructor
 * queues its last run the same way, behind the calls already posted.
 */
#include "support/async/SerialExecutor.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>

namespace tarvex {

namespace {

std::atomic<int> executors{0};

} // namespace

SerialExecutor::SerialExecutor(const QString &name) : m_context(new QObject)
{
    if (!name.isEmpty())
        m_thread.setObjectName(name);
    // Queued calls run on their context's thread, so without this move the work would run on the
    // constructing thread.
    m_context->moveToThread(&m_thread);
    m_thread.start();
    executors.fetch_add(1);
}

SerialExecutor::~SerialExecutor()
{
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_queue.runAll();
            m_thread.quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
    delete m_context;
    executors.fetch_sub(1);
}

void SerialExecutor::post(std::function<void()> work)
{
    if (m_queue.push(std::move(work)))
        QMetaObject::invokeMethod(
            m_context, [this] { m_queue.runPass(); }, Qt::QueuedConnection);
}

QThread *SerialExecutor::thread()
{
    return &m_thread;
}

int SerialExecutor::alive()
{
    return executors.load();
}

} // namespace tarvex
