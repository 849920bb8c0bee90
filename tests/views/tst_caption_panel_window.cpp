// ctest-labels: x11
#include "PanelFixture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace tarvex;

namespace {

xcb_connection_t *connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection(), xcb_intern_atom(connection(), 0, uint16_t(qstrlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a window property, as the window manager left them.
QList<quint32> windowProperty(xcb_window_t window, const char *name, xcb_atom_t type)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection(),
                               xcb_get_property(connection(), 0, window, atom(name), type, 0, 1024),
                               nullptr),
        &std::free);
    QList<quint32> values;
    if (!reply || reply->format != 32)
        return values;
    const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
        values.append(data[i]);
    return values;
}

QList<quint32> windowProperty(QWindow *window, const char *name, xcb_atom_t type)
{
    return windowProperty(xcb_window_t(window->winId()), name, type);
}

bool hasState(QWindow *window, const char *state)
{
    return windowProperty(window, "_NET_WM_STATE", XCB_ATOM_ATOM).contains(atom(state));
}

// Whether the window manager keeps `state` in a window's _NET_WM_STATE at all. Openbox, for one,
// has no sticky state: a window on every desktop is one whose _NET_WM_DESKTOP is 0xFFFFFFFF.
bool managerSupports(const char *state)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    return windowProperty(root, "_NET_SUPPORTED", XCB_ATOM_ATOM).contains(atom(state));
}

// The window manager is another process; on a loaded machine it can take seconds to act.
constexpr int windowManagerWait = 20000;

// The panel is above the others and on every desktop, as far as the window manager shows.
void checkDesktopHints(QWindow *panel)
{
    QTRY_VERIFY_WITH_TIMEOUT(hasState(panel, "_NET_WM_STATE_ABOVE"), windowManagerWait);
    if (managerSupports("_NET_WM_STATE_STICKY"))
        QTRY_VERIFY_WITH_TIMEOUT(hasState(panel, "_NET_WM_STATE_STICKY"), windowManagerWait);
    QTRY_COMPARE_WITH_TIMEOUT(windowProperty(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
                              QList<quint32>{0xFFFFFFFF}, windowManagerWait);
}

} // namespace

// The floating caption panel on the test display under a real window manager: its hints, its
// keyboard behaviour, its placement and its fitting.
class CaptionPanelWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void floatsOnEveryDesktopWithoutTakingTheKeyboard();
    void staysOnEveryDesktopWhenTheWindowManagerIsLate();
    void followsTheCaptionsUntilTheUserResizes();
};

void CaptionPanelWindowTest::initTestCase()
{
    QVERIFY2(connection(), "needs the X11 display that scripts/ci-services starts");
    // Keep the pointer off the panel, so that it does not count as hovered.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().topLeft());
}

void CaptionPanelWindowTest::floatsOnEveryDesktopWithoutTakingTheKeyboard()
{
    PanelFixture fixture;
    QVERIFY(fixture.harness.startLive());

    // The user works in another window.
    QQuickWindow other;
    other.setTitle(QStringLiteral("Other application"));
    other.setGeometry(100, 100, 400, 300);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    fixture.controller->show();
    CaptionPanel *panel = fixture.panel();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    checkDesktopHints(panel);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(panel->flags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(panel->title(), QStringLiteral("Tarvex · Floating Captions"));
    // Showing it leaves the keyboard where it was.
    QTest::qWait(200);
    QVERIFY(other.isActive());
    QVERIFY(!panel->isActive());
    QVERIFY(!fixture.controller->hasKeyboardFocus());
    auto *controls = fixture.item("controlRow");
    QVERIFY(controls);
    QCOMPARE(controls->opacity(), 0.0);
    QVERIFY(!controls->isEnabled());

    // A click into the captions takes the keyboard and shows the controls.
    auto *stack = fixture.item("captionStack");
    QVERIFY(stack);
    QTest::mouseClick(panel, Qt::LeftButton, {}, stack->mapToScene(QPointF(40, 10)).toPoint());
    QTRY_VERIFY(panel->isActive());
    QTRY_VERIFY(fixture.controller->hasKeyboardFocus());
    QVERIFY(controls->isEnabled());

    // Escape hides it without closing it; the next show brings back the same window, with its
    // desktop hints again.
    QTest::keyClick(panel, Qt::Key_Escape);
    QTRY_VERIFY(!panel->isVisible());
    QVERIFY(!fixture.controller->isVisible());
    QVERIFY(!fixture.controller->hasKeyboardFocus());
    fixture.controller->show();
    QCOMPARE(fixture.panel(), panel);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    checkDesktopHints(panel);
    if (QTest::currentTestFailed())
        return;

    // The window manager's close request hides it too.
    panel->close();
    QTRY_VERIFY(!fixture.controller->isVisible());
    QCOMPARE(fixture.panel(), panel);
}

void CaptionPanelWindowTest::staysOnEveryDesktopWhenTheWindowManagerIsLate()
{
    PanelFixture fixture;
    QVERIFY(fixture.harness.startLive());
    fixture.controller->show();
    CaptionPanel *panel = fixture.panel();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    checkDesktopHints(panel);
    if (QTest::currentTestFailed())
        return;

    // A busy window manager: it handles the withdrawal of the hidden panel only after the panel
    // was shown again, and so drops the hints written for the new mapping and manages the window
    // without them. Holding the server keeps it from acting until the panel has been shown.
    xcb_grab_server(connection());
    xcb_flush(connection());
    fixture.controller->hide();
    QVERIFY(!panel->isVisible());
    fixture.controller->show();
    QCOMPARE(fixture.panel(), panel);
    xcb_ungrab_server(connection());
    xcb_flush(connection());
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    checkDesktopHints(panel);
}

void CaptionPanelWindowTest::followsTheCaptionsUntilTheUserResizes()
{
    PanelFixture fixture;
    QVERIFY(fixture.harness.startLive());
    fixture.controller->show();
    CaptionPanel *panel = fixture.panel();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    // One placeholder line: the least height, at the bottom centre of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_COMPARE(panel->height(), 128);
    QCOMPARE(panel->x() + panel->width() / 2, screen.center().x() + 1);
    QCOMPARE(panel->y() + panel->height(), screen.bottom() + 1 - 48);

    // Long captions grow it upward, to the greatest height at most.
    const QString longText = QStringLiteral(
        "Photosynthesis turns light into chemical energy, and the chloroplast is where it "
        "happens, in two stages that we will look at one after the other today.");
    QVERIFY(fixture.harness.feed()->text("c1", CaptionEvent::Side::source, longText, 0, true));
    QVERIFY(
        fixture.harness.feed()->text("c1", CaptionEvent::Side::translation,
                                     QStringLiteral("光合作用把光能转化为化学能，发生在叶绿体中，"
                                                    "分为两个阶段，我们今天依次来看。"),
                                     0, true));
    fixture.harness.run();
    QTRY_VERIFY(panel->height() > 128);
    QVERIFY(panel->height() <= 320);
    QCOMPARE(panel->y() + panel->height(), screen.bottom() + 1 - 48);

    // Arrow keys on the focused grip resize by 20 points, top-left corner kept; with a modifier
    // held they are left to others.
    panel->requestActivate();
    QTRY_VERIFY(panel->isActive());
    auto *grip = fixture.item("resizeHandle");
    QVERIFY(grip);
    grip->forceActiveFocus();
    QTRY_VERIFY(grip->hasActiveFocus());
    const QRect before = panel->geometry();
    QTest::keyClick(panel, Qt::Key_Left);
    QTRY_COMPARE(panel->width(), before.width() - 20);
    QCOMPARE(panel->position(), before.topLeft());
    QTest::keyClick(panel, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(panel, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(panel->width(), before.width() - 20);
    QCOMPARE(panel->height(), before.height());
    QVERIFY(fixture.bridge()->userResized());

    // From now on the captions no longer change its height.
    const int height = panel->height();
    fixture.harness.feed()->text("c2", CaptionEvent::Side::source, QStringLiteral("Short."), 0,
                                 true);
    fixture.harness.run();
    QTest::qWait(100);
    QCOMPARE(panel->height(), height);
}

QTEST_MAIN(CaptionPanelWindowTest)
#include "tst_caption_panel_window.moc"
