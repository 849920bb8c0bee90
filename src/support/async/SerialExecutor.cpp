#include "support/async/SerialExecutor.h"

#include <QMetaObject>
#include <QObject>

namespace tarvex {

SerialExecutor::SerialExecutor(const QString &name) : m_context(new QObject)
{
    if (!name.isEmpty())
        m_thread.setObjectName(name);
    m_context->moveToThread(&m_thread);
    m_thread.start();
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

} // namespace tarvex
