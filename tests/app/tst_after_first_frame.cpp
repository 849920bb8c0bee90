// ctest-labels: x11
#include "app/TarvexApp.h"

#include <QQuickWindow>
#include <QTest>

using namespace tarvex;

// The launch tasks wait for the main window's first frame and run once.
class AfterFirstFrameTest : public QObject
{
    Q_OBJECT
private slots:
    void runsOnceAfterTheFirstFrame();
};

void AfterFirstFrameTest::runsOnceAfterTheFirstFrame()
{
    QQuickWindow window;
    window.resize(120, 80);
    int runs = 0;
    // Starts at -1, so a callback that never ran cannot be taken for one that ran before a frame,
    // which would copy 0.
    int framesBefore = -1;
    int frames = 0;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; },
        Qt::DirectConnection);
    TarvexApp::afterFirstFrame(window, [&] {
        ++runs;
        framesBefore = frames;
    });
    QTest::qWait(100);
    QCOMPARE(runs, 0);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(runs, 1);
    QVERIFY(framesBefore >= 1);
    // The hues 0, 60 and 120 make each pass a visible change that the window has to draw. Waiting
    // for the count to pass `seen` proves that later frames came, without which a single run would
    // show nothing.
    for (int i = 0; i < 3; ++i) {
        const int seen = frames;
        window.setColor(QColor::fromHsv(60 * i, 200, 200));
        QTRY_VERIFY(frames > seen);
    }
    QTest::qWait(50);
    QCOMPARE(runs, 1);
}

QTEST_MAIN(AfterFirstFrameTest)
#include "tst_after_first_frame.moc"
