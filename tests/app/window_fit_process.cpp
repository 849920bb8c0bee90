// The application's main window in a process of its own, on the display, scale factor and work
// area its test gives it: signed in over the fake services, it opens the main window as the
// application does (with the remembered frame of a larger screen when the argument "remembered"
// is given), then shows each screen scrolled to its end. On its standard output it reports, one
// JSON object a line, the work area and the window's frame, in logical pixels and, as the X server
// has them, in device pixels, and for each screen where its last controls lie and what of them the
// window shows; a picture of each screen goes to the screenshot folder, named after the second
// argument. With the argument "uncover" it opens the window, moves it partly off the screen and
// lets another client's window cover and uncover it a few times, reporting where the window is
// after each time.
#include "app/LessonWindowFixture.h"

#include "app/MainWindowPresenter.h"
#include "views/captions/X11Display.h"
#include "views/library/RecordsViewModel.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace tarvex;
using namespace tarvex::test;

namespace {

QJsonArray json(const QRectF &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

void report(const QJsonObject &line)
{
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QList<QQuickItem *> everyItem(QQuickWindow &window)
{
    QList<QQuickItem *> items;
    QList<QQuickItem *> queue{window.contentItem()};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        items.append(item);
        queue.append(item->childItems());
    }
    return items;
}

// Whether `item` and every item above it are shown.
bool effectivelyVisible(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    }
    return true;
}

// What the window shows of `item`: the window's content, cut by every clipping item above it.
QRectF visiblePart(const QQuickWindow &window, const QQuickItem *item)
{
    QRectF shown(QPointF(0, 0), window.size());
    for (const QQuickItem *above = item->parentItem(); above; above = above->parentItem()) {
        if (above->clip())
            shown &= above->mapRectToScene(above->boundingRect());
    }
    return shown;
}

// The shown item named `name` (or one of the names it separates with '|'); a name ending in '*'
// takes the lowest shown item whose name starts so (the last row of a list).
QQuickItem *lastNamed(QQuickWindow &window, const QString &name)
{
    if (name.contains(u'|')) {
        for (const QString &each : name.split(u'|')) {
            if (QQuickItem *item = lastNamed(window, each))
                return item;
        }
        return nullptr;
    }
    const bool prefix = name.endsWith(u'*');
    const QString stem = prefix ? name.chopped(1) : name;
    QQuickItem *found = nullptr;
    for (QQuickItem *item : everyItem(window)) {
        const bool matches =
            prefix ? item->objectName().startsWith(stem) : item->objectName() == stem;
        if (!matches || !effectivelyVisible(item))
            continue;
        if (!prefix)
            return item;
        if (!found || item->mapToScene(QPointF(0, 0)).y() > found->mapToScene(QPointF(0, 0)).y())
            found = item;
    }
    return found;
}

// The rows of a list (captions, the lesson's reading rows) shown over `item`, other than itself.
QJsonArray rowsOver(QQuickWindow &window, const QQuickItem *item)
{
    const QRectF placed = item->mapRectToScene(item->boundingRect());
    QJsonArray names;
    for (QQuickItem *other : everyItem(window)) {
        const QString name = other->objectName();
        if (other == item || !effectivelyVisible(other) ||
            !(name.startsWith(QLatin1String("caption-")) ||
              name.startsWith(QLatin1String("readingRow-"))))
            continue;
        const QRectF shown =
            other->mapRectToScene(other->boundingRect()) & visiblePart(window, other);
        if (shown.intersects(placed))
            names.append(name);
    }
    return names;
}

// Scrolls every shown scroll area of the window to its end, as far as the user can.
void scrollToEnd(QQuickWindow &window)
{
    // A list makes its rows as they come into view and corrects its length as it does: it is
    // scrolled again until it stays.
    for (int round = 0; round < 10; ++round) {
        bool moved = false;
        for (QQuickItem *item : everyItem(window)) {
            if (!item->inherits("QQuickFlickable") || !effectivelyVisible(item))
                continue;
            const double end =
                item->property("originY").toDouble() +
                std::max(0.0, item->property("contentHeight").toDouble() +
                                  item->property("bottomMargin").toDouble() - item->height());
            if (item->property("contentY").toDouble() != end) {
                if (item->inherits("QQuickListView"))
                    QMetaObject::invokeMethod(item, "positionViewAtEnd");
                else
                    item->setProperty("contentY", end);
                moved = true;
            }
        }
        QTest::qWait(100);
        if (!moved)
            break;
    }
}

// Reports the screen `screen`: each of `names`, where it lies and what the window shows of it.
void reportScreen(QQuickWindow &window, const QString &screen, const QStringList &names,
                  const QString &picture, bool toEnd = true)
{
    if (toEnd)
        scrollToEnd(window);
    QTest::qWait(200);
    QJsonArray controls;
    for (const QString &name : names) {
        QQuickItem *item = lastNamed(window, name);
        QJsonObject control{{"name", name}};
        if (item) {
            control.insert("rect", json(item->mapRectToScene(item->boundingRect())));
            control.insert("shown", json(visiblePart(window, item)));
            control.insert("rowsOver", rowsOver(window, item));
        }
        controls.append(control);
    }
    QJsonObject line{{"screen", screen}, {"controls", controls}};
    // The settings' preview scrolls on its own: whether it shows that it does.
    if (QQuickItem *preview = lastNamed(window, QStringLiteral("previewColumn"))) {
        QQuickItem *bar = lastNamed(window, QStringLiteral("previewScrollBar"));
        line.insert("previewOverflows",
                    preview->property("contentHeight").toDouble() > preview->height());
        line.insert("previewBarShown", bar != nullptr);
    }
    report(line);
    window.grabWindow().save(screenshotDir() + u'/' + picture + u'-' + screen + ".png");
}

// The rectangle `window` takes on the screen in device pixels, border included, as the X server
// has it; asked over the application's own connection, so that the server has seen every request
// the application made before.
QRect deviceRect(xcb_window_t window)
{
    xcb_connection_t *connection = X11Display::connection();
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr),
        &std::free);
    if (!geometry)
        return {};
    const XcbReply<xcb_translate_coordinates_reply_t> placed(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0),
            nullptr),
        &std::free);
    if (!placed)
        return {};
    const int border = geometry->border_width;
    return QRect(placed->dst_x - border, placed->dst_y - border, geometry->width + 2 * border,
                 geometry->height + 2 * border);
}

// The outermost window around `window` below the root: the window manager's frame, or the window
// itself where nothing frames it.
xcb_window_t frameOf(xcb_window_t window)
{
    xcb_connection_t *connection = X11Display::connection();
    for (;;) {
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr),
            &std::free);
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

// Counts the times `window` is exposed.
class ExposeCounter : public QObject
{
public:
    explicit ExposeCounter(QWindow &window) { window.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose)
            ++count;
        return false;
    }
};

// Another client's window that covers the whole screen for a moment and goes again, as another
// application's window does; false when the X server cannot be reached.
bool coverScreenOnce()
{
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    const xcb_window_t cover = xcb_generate_id(connection.get());
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0,
                      screen->width_in_pixels, screen->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection.get(), cover);
    // A round trip: the server has mapped the cover before it is taken away.
    const XcbReply<xcb_get_input_focus_reply_t> mapped(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr),
        &std::free);
    xcb_destroy_window(connection.get(), cover);
    const XcbReply<xcb_get_input_focus_reply_t> gone(
        xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr),
        &std::free);
    return mapped && gone;
}

// Moves `window` half off the right edge of its screen, then has it covered and uncovered
// `times` times, reporting where it lies after each, in logical and device pixels.
int uncoverMovedWindow(QQuickWindow &window, int times)
{
    ExposeCounter exposes(window);
    const QRect screen = window.screen()->geometry();
    const QPoint moved(screen.right() - window.width() / 2, screen.top() + 10);
    window.setPosition(moved);
    const QRect wanted(moved, window.size());
    QRect device;
    if (!QTest::qWaitFor(
            [&] {
                device = deviceRect(xcb_window_t(window.winId()));
                return window.geometry() == wanted &&
                       device.topLeft() == (QPointF(moved) * window.devicePixelRatio()).toPoint();
            },
            20000))
        return 10;
    report({{"moved", json(window.geometry())}, {"movedDevice", json(device)}});
    for (int time = 0; time < times; ++time) {
        const int before = exposes.count;
        if (!coverScreenOnce() || !QTest::qWaitFor([&] { return exposes.count > before; }, 20000))
            return 11;
        QCoreApplication::processEvents();
        report({{"uncovered", json(window.geometry())},
                {"uncoveredDevice", json(deviceRect(xcb_window_t(window.winId())))}});
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 3)
        return 2;
    const bool remembered = qstrcmp(argv[1], "remembered") == 0;
    const bool uncover = qstrcmp(argv[1], "uncover") == 0;
    const QString picture = QString::fromLocal8Bit(argv[2]);

    LessonWindowFixture fixture(QStringLiteral("localhost:1"));
    AppFixture &app = fixture.app;
    if (remembered) {
        // The frame of the window on a larger screen, where it was made larger than this one.
        app.defaults.setValue(MainWindowPresenter::frameKey,
                              DefaultsValue(DefaultsValue::Dictionary{
                                  {"width", 1800}, {"height", 1200}, {"x", 40}, {"y", 30}}));
        // The Chinese texts are longer where they wrap.
        app.preferences.setInterfaceLanguage(InterfaceLanguage::simplifiedChinese);
    }
    if (!uncover && !app.signIn())
        return 3;

    QQuickWindow *window = fixture.scene->window();
    if (!window)
        return 4;
    MainWindowPresenter::shared().registerWindow(window, app.defaults);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 5;
    // The window manager, where there is one, frames the window, and the application fits the
    // frame, after it shows.
    const bool framed = !uncover;
    QRect frame;
    int steady = 0;
    if (!QTest::qWaitFor(
            [&] {
                const QRect now = window->frameGeometry();
                const bool known = !framed || !window->frameMargins().isNull();
                steady = known && now == frame ? steady + 1 : 0;
                frame = now;
                return steady >= 30;
            },
            10000))
        return 6;
    QScreen *screen = window->screen();
    const auto id = xcb_window_t(window->winId());
    report({{"available", json(screen->availableGeometry())},
            {"screenGeometry", json(screen->geometry())},
            {"frame", json(window->frameGeometry())},
            {"content", json(window->geometry())},
            {"deviceFrame", json(deviceRect(frameOf(id)))},
            {"deviceContent", json(deviceRect(id))},
            {"minimum", QJsonArray{window->minimumWidth(), window->minimumHeight()}}});

    if (uncover) {
        if (const int failed = uncoverMovedWindow(*window, 3))
            return failed;
        report({{"done", true}});
        return 0;
    }

    reportScreen(
        *window, QStringLiteral("start"),
        {QStringLiteral("accountButton"), QStringLiteral("startButton"), QStringLiteral("footer")},
        picture);

    // A lesson with more captions than the reading list shows at once.
    using Action = FakeSonioxPeer::Action;
    QList<Action> captions;
    for (int line = 0; line < 12; ++line)
        captions.append(Action::text(
            finalPair(QStringLiteral("Line %1 of the lesson, read in class.").arg(line + 1),
                      QStringLiteral("课堂上读的第 %1 行。").arg(line + 1), line * 1000.0)));
    app.peer.expect(
        FakeSonioxPeer::Script()
            .afterFrames(2, captions)
            .atEndOfAudio({Action::text(FakeSonioxPeer::finishedReply()), Action::close(1000)}));
    if (!app.session().start(AppFixture::configuration()) || !app.reach(SessionPhase::live) ||
        !app.speak(2) ||
        !AppFixture::eventually([&] { return app.session().visibleSegments().size() == 12; }))
        return 7;
    QTest::qWait(300);
    reportScreen(*window, QStringLiteral("classroom"),
                 {QStringLiteral("overlayButton"), QStringLiteral("readingRow-*")}, picture);

    // Its record opens in the records screen once it is saved.
    if (!fixture.endLesson())
        return 8;
    auto *records = window->property("recordsModel").value<RecordsViewModel *>();
    if (!AppFixture::eventually([&] { return records && records->hasDetail(); }))
        return 9;
    QTest::qWait(300);
    // The record as it opens, at its top: in a low window its header scrolls with the captions,
    // and no caption lies over its actions.
    reportScreen(*window, QStringLiteral("records-top"),
                 {QStringLiteral("fullActions|compactActions")}, picture, false);
    reportScreen(*window, QStringLiteral("records"), {QStringLiteral("caption-*")}, picture);

    app.state->setDestination(Destination::settings);
    QTest::qWait(300);
    reportScreen(*window, QStringLiteral("settings"),
                 {QStringLiteral("localStorageNote"),
                  // The preview beside the settings, where the window is wide enough for it.
                  QStringLiteral("previewNote|localStorageNote")},
                 picture);

    app.state->setDestination(Destination::account);
    QTest::qWait(300);
    reportScreen(*window, QStringLiteral("account"),
                 {QStringLiteral("logoutButton"), QStringLiteral("notice*|logoutButton")}, picture);

    report({{"done", true}});
    return 0;
}
