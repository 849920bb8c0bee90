#include "support/EventWait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tarvex;

class EventWaitTest : public QObject
{
    Q_OBJECT
private slots:
    void endsWhenAnEventMakesTheConditionHold();
    void endsAtItsBoundWhenNothingHappens();
    void seesAConditionAnotherThreadChanges();
};

void EventWaitTest::endsWhenAnEventMakesTheConditionHold()
{
    bool done = false;
    QTimer::singleShot(0, [&done] { done = true; });
    QVERIFY(waitUntil([&] { return done; }, 20000));
}

// Nothing ever arrives: the wait must still wake at its bound and report that the condition
// never held.
void EventWaitTest::endsAtItsBoundWhenNothingHappens()
{
    for (int bound : {1, 20, 150}) {
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!waitUntil([] { return false; }, bound));
        QVERIFY(elapsed.elapsed() >= bound);
    }
}

// A flag set on another thread, with no event posted to this one, is seen long before the bound.
void EventWaitTest::seesAConditionAnotherThreadChanges()
{
    std::atomic<bool> done = false;
    std::thread setter([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
    });
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(waitUntil([&] { return done.load(); }, 20000));
    QVERIFY(elapsed.elapsed() < 10000);
    setter.join();
}

QTEST_GUILESS_MAIN(EventWaitTest)
#include "tst_event_wait.moc"
