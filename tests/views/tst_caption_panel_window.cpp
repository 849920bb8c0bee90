// ctest-labels: x11
#include "ControlReach.h"
#include "PanelFixture.h"
#include "ScreenVariants.h"
#include "Screenshots.h"
#include "TextContrast.h"
#include "XTestInput.h"

#include <QCursor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScopeGuard>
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

// Where `window` is on the screen as the X server has it: while the window manager moves a window
// it may tell the window only at the end.
QPoint screenPosition(QWindow *window)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> reply(
        xcb_translate_coordinates_reply(
            connection(),
            xcb_translate_coordinates(connection(), xcb_window_t(window->winId()), root, 0, 0),
            nullptr),
        &std::free);
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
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
// How long the hints must hold unbroken to count as the window manager's last word.
constexpr int settledFor = 500;

// What the window manager shows of the panel's desktop hints, for a failure's message.
QString desktopHints(QWindow *panel)
{
    return QStringLiteral("above %1, sticky %2, desktop %3")
        .arg(hasState(panel, "_NET_WM_STATE_ABOVE"))
        .arg(hasState(panel, "_NET_WM_STATE_STICKY"))
        .arg(windowProperty(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL).value(0));
}

bool desktopHintsHold(QWindow *panel)
{
    return hasState(panel, "_NET_WM_STATE_ABOVE") &&
           (!managerSupports("_NET_WM_STATE_STICKY") || hasState(panel, "_NET_WM_STATE_STICKY")) &&
           windowProperty(panel, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL) ==
               QList<quint32>{0xFFFFFFFF};
}

// The panel is above the others and on every desktop, as far as the window manager shows. A
// window manager still handling an earlier withdrawal clears the hints for a moment after they
// first appear, until the panel asks again, so one reading is not enough: they must stay.
void checkDesktopHints(QWindow *panel)
{
    QDeadlineTimer deadline(windowManagerWait);
    QElapsedTimer holding;
    while (!deadline.hasExpired()) {
        if (!desktopHintsHold(panel))
            holding.invalidate();
        else if (!holding.isValid())
            holding.start();
        else if (holding.hasExpired(settledFor))
            return;
        QTest::qWait(20);
    }
    QFAIL(qPrintable(QStringLiteral("the desktop hints did not settle: ") + desktopHints(panel)));
}

// The fixture's lesson running and its panel shown on the display; nullptr when either fails.
CaptionPanel *showLivePanel(PanelFixture &fixture)
{
    if (!fixture.harness.startLive())
        return nullptr;
    fixture.controller->show();
    CaptionPanel *panel = fixture.panel();
    return panel && QTest::qWaitForWindowExposed(panel) ? panel : nullptr;
}

// A compositing manager as far as the screen's windows can tell: a client that owns the screen's
// _NET_WM_CM_S0 selection, on a connection of its own.
class FakeCompositor
{
public:
    FakeCompositor() : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_selection = atom("_NET_WM_CM_S0");
    }
    ~FakeCompositor() { stop(); }

    void start() { own(m_window); }
    void release() { own(XCB_NONE); }
    // The compositing manager's process ends: the server lets go of what it owned.
    void stop()
    {
        if (!m_connection)
            return;
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

private:
    void own(xcb_window_t owner)
    {
        xcb_set_selection_owner(m_connection, owner, m_selection, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
};

// A plain white window, for the panel to lie over.
struct WhiteWindow : QQuickWindow
{
    explicit WhiteWindow(const QRect &frame)
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        setColor(Qt::white);
        setGeometry(frame);
    }
};

// Pixels of pure black in `image`, where a window that nothing composes shows what it left
// transparent.
int blackPixels(const QImage &image)
{
    int black = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) == 0)
                ++black;
        }
    }
    return black;
}

} // namespace

Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(AppAppearance)

// The floating caption panel on the test display under a real window manager: its hints, its
// keyboard behaviour, its placement and its fitting, how it draws without a compositing manager,
// and how the user moves it.
class CaptionPanelWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void floatsOnEveryDesktopWithoutTakingTheKeyboard();
    void staysOnEveryDesktopWhenTheWindowManagerIsLate();
    void followsTheCaptionsUntilTheUserResizes();
    void drawsSquareAndOpaqueWithoutACompositor_data();
    void drawsSquareAndOpaqueWithoutACompositor();
    void followsACompositorThatStartsAndStops();
    void movesOnlyWhenDraggedPastTheThreshold();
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
    CaptionPanel *panel = showLivePanel(fixture);
    QVERIFY(panel);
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
    CaptionPanel *panel = showLivePanel(fixture);
    QVERIFY(panel);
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

void CaptionPanelWindowTest::drawsSquareAndOpaqueWithoutACompositor_data()
{
    addEveryLanguageAndAppearance();
}

// The test display has no compositing manager: what the panel draws is what the screen shows,
// translucent pixels as dark grey and transparent ones as black. Read from the screen itself, at
// the lightest backdrop the settings offer.
void CaptionPanelWindowTest::drawsSquareAndOpaqueWithoutACompositor()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(AppAppearance, appearance);
    PanelFixture fixture(language, appearance);
    fixture.preferences.setOverlayBackgroundOpacity(
        AppPreferences::minimumOverlayBackgroundOpacity);
    CaptionPanel *panel = showLivePanel(fixture);
    QVERIFY(panel);
    auto feed = fixture.harness.feed();
    QVERIFY(feed->text("c1", CaptionEvent::Side::source,
                       QStringLiteral("Chance favours the prepared mind."), 0, true));
    QVERIFY(feed->text("c1", CaptionEvent::Side::translation,
                       QStringLiteral("机会眷顾有准备的头脑。"), 0, true));
    fixture.harness.run();
    QTRY_VERIFY(panel->height() > 128);
    QVERIFY(!fixture.bridge()->view()->property("composited").toBool());

    // Over a white window, which the panel's corners would show if they were left transparent.
    const QRect frame = panel->geometry();
    WhiteWindow behind(frame.adjusted(-80, -80, 80, 80));
    behind.show();
    QVERIFY(QTest::qWaitForWindowExposed(&behind));
    QTRY_VERIFY_WITH_TIMEOUT(panel->isExposed() && hasState(panel, "_NET_WM_STATE_ABOVE"),
                             windowManagerWait);
    const QRect around = frame.adjusted(-8, -8, 8, 8);
    QImage screen;
    const auto grab = [&] {
        screen = panel->screen()
                     ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                     .toImage();
        // The white window shows beside the panel once both have been drawn.
        return screen.pixel(2, around.height() / 2) == qRgb(255, 255, 255) &&
               screen.pixel(around.width() - 3, around.height() / 2) == qRgb(255, 255, 255);
    };
    QVERIFY(QTest::qWaitFor(grab, windowManagerWait));
    QTest::qWait(250);
    grab();
    screen.save(screenshotDir() + "/caption-panel-without-compositor-" +
                QString::fromLatin1(QTest::currentDataTag()) + ".png");
    QVERIFY(everyControlReachable(*panel));
    QCOMPARE(blackPixels(screen), 0);

    // The captions read as well as on the opaque surface.
    auto *stack = fixture.item("captionStack");
    QVERIFY(stack);
    const QRect text = stack->mapRectToScene(stack->boundingRect())
                           .toAlignedRect()
                           .translated(frame.topLeft() - around.topLeft());
    const double measured = textContrast(screen, text);
    QVERIFY2(measured >= 4.5, qPrintable(QString::number(measured)));
}

// A compositing manager that starts while the panel is shown gives it its rounded, translucent
// card; one that stops, by letting go or by ending, makes it square and opaque again.
void CaptionPanelWindowTest::followsACompositorThatStartsAndStops()
{
    PanelFixture fixture;
    CaptionPanel *panel = showLivePanel(fixture);
    QVERIFY(panel);
    QQuickItem *view = fixture.bridge()->view();
    auto *card = fixture.item("panelCard");
    QVERIFY(card);
    // The alpha of the panel's top-left corner as the panel draws it.
    const auto cornerAlpha = [panel] { return qAlpha(panel->grabWindow().pixel(1, 1)); };
    QVERIFY(!view->property("composited").toBool());
    QVERIFY(card->property("opaque").toBool());
    QCOMPARE(cornerAlpha(), 255);

    FakeCompositor compositor;
    compositor.start();
    QTRY_VERIFY(view->property("composited").toBool());
    QVERIFY(!card->property("opaque").toBool());
    QTRY_COMPARE(cornerAlpha(), 0);
    QVERIFY(
        composite(*panel, nullptr).save(screenshotDir() + "/caption-panel-with-compositor.png"));
    QVERIFY(everyControlReachable(*panel));
    compositor.release();
    QTRY_VERIFY(!view->property("composited").toBool());
    QVERIFY(card->property("opaque").toBool());
    QTRY_COMPARE(cornerAlpha(), 255);
    compositor.start();
    QTRY_VERIFY(view->property("composited").toBool());
    compositor.stop();
    QTRY_VERIFY(!view->property("composited").toBool());
}

// The background moves the panel only when dragged with the button held: a press and release
// that come together, as a touchpad's tap sends them, must not leave the window manager moving
// the panel after the pointer (and holding the keyboard) until Escape.
void CaptionPanelWindowTest::movesOnlyWhenDraggedPastTheThreshold()
{
    XTestInput input;
    QVERIFY2(input.available(), "needs the X test extension of the test display");
    PanelFixture fixture;
    CaptionPanel *panel = showLivePanel(fixture);
    QVERIFY(panel);
    // Managed by the window manager, which moves it.
    QTRY_VERIFY_WITH_TIMEOUT(hasState(panel, "_NET_WM_STATE_ABOVE"), windowManagerWait);
    // Whatever happens below, the window manager lets go of the pointer again.
    const auto letGo = qScopeGuard([&] {
        input.release();
        if (input.pointerHeldByAnother())
            input.typeKey(0xff1b); // Escape ends a window manager's move
        input.moveTo(QGuiApplication::primaryScreen()->geometry().topLeft());
    });

    // The card's left margin: background, with no control or caption over it.
    const QPoint start = screenPosition(panel);
    const QPoint background = start + QPoint(10, panel->height() / 2);
    input.moveTo(background);
    input.tap();
    QTRY_VERIFY_WITH_TIMEOUT(panel->isActive(), windowManagerWait);
    QTest::qWait(300);
    QVERIFY(!input.pointerHeldByAnother());
    input.moveTo(background + QPoint(120, -80));
    QTest::qWait(300);
    QCOMPARE(screenPosition(panel), start);

    // A drag past the threshold, the button held: the panel follows, and stays when released.
    input.moveTo(background);
    input.press();
    for (int step = 1; step <= 8; ++step) {
        input.moveTo(background + QPoint(step * 10, step * -10));
        QTest::qWait(50);
    }
    QTRY_VERIFY_WITH_TIMEOUT(screenPosition(panel).x() - start.x() >= 40, windowManagerWait);
    input.release();
    QTRY_VERIFY_WITH_TIMEOUT(!input.pointerHeldByAnother(), windowManagerWait);
    const QPoint moved = screenPosition(panel);
    QVERIFY(start.y() - moved.y() >= 40);
    input.moveTo(background + QPoint(200, -200));
    QTest::qWait(300);
    QCOMPARE(screenPosition(panel), moved);
    QTRY_COMPARE_WITH_TIMEOUT(panel->position(), moved, windowManagerWait);
}

QTEST_MAIN(CaptionPanelWindowTest)
#include "tst_caption_panel_window.moc"
