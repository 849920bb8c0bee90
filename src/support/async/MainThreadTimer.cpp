#include "support/async/MainThreadTimer.h"

#include "support/async/MainExecutor.h"
#include "support/async/Suspension.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

namespace tarvex::detail {

void armMainThreadTimer(const std::shared_ptr<Suspension> &wake, std::function<QObject *()> make)
{
    mainExecutor().post([wake, make = std::move(make)] {
        if (wake->isDone())
            return;
        QObject *timer = make();
        timer->setParent(QCoreApplication::instance());
        const QPointer<QObject> guard(timer);
        wake->setCancelHook([guard] { mainExecutor().post([guard] { delete guard.data(); }); });
        // Cancelled before the hook was in place: nothing else will release the timer.
        if (wake->wasCancelled())
            delete timer;
    });
}

} // namespace tarvex::detail
