#include "support/EventWait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace tarvex;

class EventWaitTest : public QObject
{
    Q_OBJECT
private slots:
    void endsWhenAnEventMakesTheConditionHold();
    void endsAtItsBoundWhenNothingHappens();
};

void EventWaitTest::endsWhenAnEventMakesTheConditionHold()
{
    int passes = 0;
    bool done = false;
    QTimer::singleShot(0, [&done] { done = true; });
    QVERIFY(waitUntil(
        [&] {
            ++passes;
            return done;
        },
        20000));
    // Checked once before the event and once after it, with no pass in between.
    QCOMPARE(passes, 2);
}

// Nothing ever arrives: the wait must still wake at its bound, also when its own timer fires a
// little early, and report that the condition never held.
void EventWaitTest::endsAtItsBoundWhenNothingHappens()
{
    for (int bound : {1, 20, 150}) {
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!waitUntil([] { return false; }, bound));
        QVERIFY(elapsed.elapsed() >= bound);
    }
}

QTEST_GUILESS_MAIN(EventWaitTest)
#include "tst_event_wait.moc"
