#pragma once

#include "support/async/Executor.h"
#include "support/async/WorkQueue.h"

#include <QString>
#include <QThread>

class QObject;

namespace tarvex {

// An executor that owns one thread of its own: objects whose state must be confined to one
// thread other than the main thread (a socket, a store) run their tasks here.
class SerialExecutor final : public Executor
{
public:
    explicit SerialExecutor(const QString &name = {});
    // Runs the work already posted, then stops the thread and waits for it.
    ~SerialExecutor() override;

    SerialExecutor(const SerialExecutor &) = delete;
    SerialExecutor &operator=(const SerialExecutor &) = delete;

    void post(std::function<void()> work) override;

    QThread *thread();

    // How many serial executors exist, and so how many threads of their own are running: every
    // owner ends its executor before `main` returns, which a program checks with this.
    static int alive();

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    WorkQueue m_queue;
};

} // namespace tarvex
