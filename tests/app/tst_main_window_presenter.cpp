// ctest-labels: x11
#include "app/MainWindowPresenter.h"
#include "support/MainWindowBridge.h"
#include "support/MemoryDefaultsStore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace tarvex;

namespace {

// One number of the stored frame, none when it is missing.
std::optional<qint64> member(const MemoryDefaultsStore &storage, const QString &key)
{
    // None also results when the stored value is not a dictionary, as when it is a plain string.
    const std::optional<DefaultsValue> stored = storage.value(MainWindowPresenter::frameKey);
    const auto frame = stored ? stored->toDictionary() : std::nullopt;
    // The key is checked first because dereferencing the result of find() for a missing key is
    // undefined.
    if (!frame || !frame->contains(key))
        return std::nullopt;
    return frame->find(key)->toInteger();
}

} // namespace

// The main window on a real X display: registered once, brought forward from anywhere, and
// shown again at the size (and place) it had.
class MainWindowPresenterTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so no stored frame leaks
    // from one into the next.
    void init();
    // Has to stay the first test: slots run in order of declaration, the presenter is shared by
    // the whole process, and the later tests register windows with it.
    void nothingToBringForwardBeforeAWindow();
    void registrationConfiguresEachWindowOnce();
    void bringsAMinimisedOrClosedWindowForward();
    void remembersTheFrame();
    void storedFrameIsCheckedBeforeUse_data();
    void storedFrameIsCheckedBeforeUse();
    void frameIsFittedToTheWorkArea_data();
    void frameIsFittedToTheWorkArea();

private:
    // The caller owns the window, which is not shown yet. Its 960x640 lies above the 920x620
    // minimum, so a registration that applies no stored frame leaves the size as it is.
    std::unique_ptr<QWindow> window()
    {
        auto window = std::make_unique<QWindow>();
        window->setSurfaceType(QSurface::RasterSurface);
        window->resize(960, 640);
        return window;
    }

    // Passed by reference at registration and still written to when a window's frame is saved
    // later, so it must outlive the test's windows; they are locals of the test functions.
    std::unique_ptr<MemoryDefaultsStore> m_storage;
};

void MainWindowPresenterTest::init()
{
    m_storage = std::make_unique<MemoryDefaultsStore>();
}

void MainWindowPresenterTest::nothingToBringForwardBeforeAWindow()
{
    MainWindowPresenter &presenter = MainWindowPresenter::shared();
    QCOMPARE(presenter.window(), nullptr);
    // With no window registered the call must do nothing: no focus is gained and no window is
    // created.
    presenter.bringToFront();
    QCOMPARE(QGuiApplication::focusWindow(), nullptr);
    QVERIFY(QGuiApplication::topLevelWindows().isEmpty());
}

void MainWindowPresenterTest::registrationConfiguresEachWindowOnce()
{
    MainWindowPresenter &presenter = MainWindowPresenter::shared();
    const auto first = window();
    presenter.registerWindow(first.get(), *m_storage);
    QCOMPARE(presenter.window(), first.get());
    QCOMPARE(MainWindowBridge::shared().window(), first.get());
    // The minimum comes from the registration, as window() sets none.
    QCOMPARE(first->minimumSize(), QSize(920, 620));

    // Registered again, as a view that re-enters its window does: nothing is configured anew.
    first->setMinimumSize(QSize(100, 100));
    presenter.registerWindow(first.get(), *m_storage);
    QCOMPARE(first->minimumSize(), QSize(100, 100));

    // A different window takes over as the current one and is configured in full, while the first
    // keeps the 100x100 given to it above.
    const auto second = window();
    presenter.registerWindow(second.get(), *m_storage);
    QCOMPARE(presenter.window(), second.get());
    QCOMPARE(MainWindowBridge::shared().window(), second.get());
    QCOMPARE(second->minimumSize(), QSize(920, 620));
    QCOMPARE(first->minimumSize(), QSize(100, 100));
}

void MainWindowPresenterTest::bringsAMinimisedOrClosedWindowForward()
{
    MainWindowPresenter &presenter = MainWindowPresenter::shared();
    const auto main = window();
    presenter.registerWindow(main.get(), *m_storage);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));

    main->showMinimized();
    // The window manager minimises in its own time, so the state is polled before the window is
    // brought back.
    QTRY_VERIFY(main->windowStates() & Qt::WindowMinimized);
    presenter.bringToFront();
    QVERIFY(!(main->windowStates() & Qt::WindowMinimized));
    QVERIFY(QTest::qWaitForWindowActive(main.get()));

    // Closing hides the window; the same window comes back.
    QVERIFY(main->close());
    QVERIFY(!main->isVisible());
    presenter.bringToFront();
    QVERIFY(main->isVisible());
    QCOMPARE(presenter.window(), main.get());
    QVERIFY(QTest::qWaitForWindowActive(main.get()));
}

void MainWindowPresenterTest::remembersTheFrame()
{
    MainWindowPresenter &presenter = MainWindowPresenter::shared();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        const auto main = window();
        presenter.registerWindow(main.get(), *m_storage);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        // Offset from the work area's corner, not from the screen's, to stay clear of panels.
        // 1000x700 differs from both the default and the minimum size, so finding it again shows
        // that it was stored.
        main->setGeometry(QRect(screen.topLeft() + QPoint(40, 30), QSize(1000, 700)));
        QTRY_COMPARE(main->size(), QSize(1000, 700));
        // Closed and then destroyed at the end of the scope, so what follows can come only from
        // the storage.
        main->close();
    }
    QCOMPARE(member(*m_storage, QStringLiteral("width")), 1000);
    QCOMPARE(member(*m_storage, QStringLiteral("height")), 700);
    const std::optional<qint64> x = member(*m_storage, QStringLiteral("x"));
    const std::optional<qint64> y = member(*m_storage, QStringLiteral("y"));
    // The position is not compared with the one requested; it only has to be stored, and the next
    // window must open at whatever was stored.
    QVERIFY(x && y);

    // The next run's window opens with that frame.
    const auto next = window();
    presenter.registerWindow(next.get(), *m_storage);
    QCOMPARE(next->size(), QSize(1000, 700));
    // The position check below holds only where the platform lets an application place its
    // windows.
    QVERIFY(MainWindowPresenter::platformPlacesWindows());
    QCOMPARE(next->position(), QPoint(int(*x), int(*y)));
}

// The last column tells whether the stored position is used; the size is judged separately, so one
// can be taken and the other dropped.
void MainWindowPresenterTest::storedFrameIsCheckedBeforeUse_data()
{
    QTest::addColumn<DefaultsValue>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("placed");
    using Frame = DefaultsValue::Dictionary;
    // 300x200 is raised to 920x620, and the position still counts.
    QTest::newRow("smaller than the minimum")
        << DefaultsValue(Frame{{"width", 300}, {"height", 200}, {"x", 10}, {"y", 10}})
        << QSize(920, 620) << true;
    // No screen reaches 90000, so the position is dropped while the size is kept.
    QTest::newRow("off every screen")
        << DefaultsValue(Frame{{"width", 1000}, {"height", 700}, {"x", 90000}, {"y", 90000}})
        << QSize(1000, 700) << false;
    QTest::newRow("not a frame") << DefaultsValue(QStringLiteral("{{0, 0}, {1000, 700}}"))
                                 << QSize(960, 640) << false;
    // One bad member spoils the whole frame: the valid height of 700 is not applied either.
    QTest::newRow("width of the wrong type")
        << DefaultsValue(Frame{{"width", "1000"}, {"height", 700}}) << QSize(960, 640) << false;
}

void MainWindowPresenterTest::storedFrameIsCheckedBeforeUse()
{
    QFETCH(DefaultsValue, frame);
    QFETCH(QSize, size);
    QFETCH(bool, placed);
    // Must precede the registration, which is when the frame is read.
    m_storage->setValue(MainWindowPresenter::frameKey, frame);
    const auto main = window();
    // A marker that no row stores: still being at 5,5 afterwards means that no position was
    // applied.
    main->setPosition(5, 5);
    MainWindowPresenter::shared().registerWindow(main.get(), *m_storage);
    QCOMPARE(main->size(), size);
    QCOMPARE(main->position() != QPoint(5, 5), placed);
}

void MainWindowPresenterTest::frameIsFittedToTheWorkArea_data()
{
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<qreal>("factor");
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<QRect>("fitted");
    QTest::addColumn<QSize>("minimum");
    // The window's content in logical pixels; the work area and the frame, a title bar of 20 and
    // borders of 1 around the content, in device pixels.
    QTest::newRow("fits: stays as it is")
        << QRect(100, 100, 1180, 780) << QRect(0, 0, 1920, 1080) << 1.0 << QPoint()
        << QRect(100, 100, 1180, 780) << QSize(920, 620);
    // The frame takes 1 + 1 of the width and 20 + 1 of the height: 1366 - 2 = 1364 and 728 - 21 =
    // 707.
    QTest::newRow("fits exactly") << QRect(1, 20, 1364, 707) << QRect(0, 0, 1366, 728) << 1.0
                                  << QPoint() << QRect(1, 20, 1364, 707) << QSize(920, 620);
    // Cut to 707 high, the content fits only with its top at 20, so it also moves up from 30.
    QTest::newRow("too tall above a panel: only its height gives way")
        << QRect(40, 30, 1180, 780) << QRect(0, 0, 1366, 728) << 1.0 << QPoint()
        << QRect(40, 20, 1180, 707) << QSize(920, 620);
    // The largest left edge that fits is 1366 - 1 - 1000 = 365.
    QTest::newRow("past the right edge: moved, not shrunk")
        << QRect(500, 20, 1000, 700) << QRect(0, 0, 1366, 768) << 1.0 << QPoint()
        << QRect(365, 20, 1000, 700) << QSize(920, 620);
    // The work area begins at 40, and the title bar puts the content at 40 + 20 = 60.
    QTest::newRow("under a panel at the top")
        << QRect(0, 0, 1000, 600) << QRect(0, 40, 1366, 728) << 1.0 << QPoint()
        << QRect(1, 60, 1000, 600) << QSize(920, 620);
    // 540 - 21 leaves 519, below the usual 620, so the minimum height falls to 519; the 958 of
    // width still holds 920.
    QTest::newRow("smaller than the minimum: the minimum gives way")
        << QRect(0, 0, 1180, 780) << QRect(0, 0, 960, 540) << 1.0 << QPoint()
        << QRect(1, 20, 958, 519) << QSize(920, 519);
    QTest::newRow("on a second screen")
        << QRect(1700, 0, 1800, 1200) << QRect(1600, 0, 1066, 666) << 1.0 << QPoint(1600, 0)
        << QRect(1601, 20, 1064, 645) << QSize(920, 620);
    // A logical pixel of a pixel and a half: 1065 of them would take 1597.5 device pixels, which
    // Qt rounds up past the work area, and a left edge at 1 lies on device pixel 2.
    QTest::newRow("scale 1.5 above a panel")
        << QRect(0, 0, 1180, 780) << QRect(0, 0, 1600, 960) << 1.5 << QPoint()
        << QRect(1, 13, 1064, 626) << QSize(920, 620);
    // Two logical pixels from the origin are 3 device pixels, and 1064 are 1596: 3 + 1596 + 1
    // fills the 1600 exactly. A left edge of 1603 would round to 5 and overrun.
    QTest::newRow("scale 1.5 on a second screen")
        << QRect(1700, 0, 1800, 1200) << QRect(1600, 0, 1600, 1000) << 1.5 << QPoint(1600, 0)
        << QRect(1602, 13, 1064, 652) << QSize(920, 620);
    // Every edge falls on an even device pixel: the odd room left by the borders is not filled.
    QTest::newRow("twice the scale") << QRect(0, 0, 1180, 780) << QRect(0, 0, 1920, 1080) << 2.0
                                     << QPoint() << QRect(1, 10, 958, 529) << QSize(920, 529);
    // Here the rounding helps: 1 lies on device pixel 1 and 1091 take 1364, so with both borders
    // the 1366 are filled.
    QTest::newRow("scale 1.25 above a panel")
        << QRect(0, 0, 1180, 780) << QRect(0, 0, 1366, 728) << 1.25 << QPoint()
        << QRect(1, 16, 1091, 565) << QSize(920, 565);
}

void MainWindowPresenterTest::frameIsFittedToTheWorkArea()
{
    QFETCH(QRect, geometry);
    QFETCH(QRect, available);
    QFETCH(qreal, factor);
    QFETCH(QPoint, origin);
    QFETCH(QRect, fitted);
    QFETCH(QSize, minimum);
    // Left, top, right and bottom, in device pixels; the factor does not apply to them.
    const QMargins frame(1, 20, 1, 1);
    QCOMPARE(MainWindowPresenter::fittedGeometry(geometry, frame, available, factor, origin),
             fitted);
    // The minimum depends on the room alone, so the window's own geometry is not passed.
    QCOMPARE(MainWindowPresenter::minimumSizeWithin(available, frame, factor, origin), minimum);
    // Where the window then lies in device pixels, placed as Qt places it: each edge and length
    // scaled about the screen's origin and rounded.
    const auto device = [&](int position, int start) {
        // Only the distance from the screen's origin is scaled: 1602 with origin 1600 and factor
        // 1.5 gives 1603.
        return qRound((position - start) * factor) + start;
    };
    const QRect placed(device(fitted.x(), origin.x()), device(fitted.y(), origin.y()),
                       qRound(fitted.width() * factor), qRound(fitted.height() * factor));
    // Checks the table as well as the presenter: an expected rectangle that overran the work area
    // by one device pixel would fail here, even if the code returned just that.
    QVERIFY2(available.contains(placed.marginsAdded(frame)),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(placed.x())
                            .arg(placed.y())
                            .arg(placed.width())
                            .arg(placed.height())));
}

QTEST_MAIN(MainWindowPresenterTest)
#include "tst_main_window_presenter.moc"
