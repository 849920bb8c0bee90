// ctest-labels: tls
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRectF>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

QRectF rect(const QJsonValue &value)
{
    const QJsonArray numbers = value.toArray();
    if (numbers.size() != 4)
        return {};
    return QRectF(numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble(),
                  numbers[3].toDouble());
}

// Whether the item `inner` lies inside `outer`, both in the scene's logical pixels, give or take
// the fractions of a pixel that a layout of scaled text leaves.
bool inside(const QRectF &inner, const QRectF &outer)
{
    return !inner.isEmpty() && outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

QString text(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Runs the window's process in `mode` on `display` at `scale`; what it wrote on its standard
// output.
QByteArray run(QProcess &window, const QString &display, const QString &scale, const QString &mode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(
        QStringLiteral(TARVEX_WINDOW_FIT_PROCESS),
        {mode, QStringLiteral("window-fit-") + QString::fromLatin1(QTest::currentDataTag())});
    if (!window.waitForStarted() || !window.waitForFinished(300000))
        return {};
    return window.readAllStandardOutput();
}

bool endedWell(const QProcess &window)
{
    return window.exitStatus() == QProcess::NormalExit && window.exitCode() == 0;
}

QList<QJsonObject> reported(const QByteArray &output)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

// What is wrong with the size of a window that wanted `wanted` logical pixels at `factor` device
// pixels each and opened with `frame` around `content` on `workArea`, all in device pixels; empty
// when nothing is. It is as large as it wanted where that fits; else it is made only as much
// smaller as the work area makes it: its frame fills the work area but for less than two logical
// pixels, as the window's edges fall on whole logical pixels.
QString sizeFault(const QSize &wanted, double factor, const QRect &workArea, const QRect &frame,
                  const QRect &content)
{
    struct Axis
    {
        QLatin1String name;
        int wanted, area, frame, content;
    };
    for (const Axis &axis : {Axis{QLatin1String("width"), wanted.width(), workArea.width(),
                                  frame.width(), content.width()},
                             Axis{QLatin1String("height"), wanted.height(), workArea.height(),
                                  frame.height(), content.height()}}) {
        const int scaled = qRound(axis.wanted * factor);
        if (scaled + axis.frame - axis.content <= axis.area) {
            if (axis.content != scaled)
                return QStringLiteral("the %1 is %2 where %3 fits")
                    .arg(axis.name)
                    .arg(axis.content)
                    .arg(scaled);
        } else if (axis.area - axis.frame >= 2 * factor) {
            return QStringLiteral("the frame's %1 is %2 where the work area has %3")
                .arg(axis.name)
                .arg(axis.frame)
                .arg(axis.area);
        }
    }
    return {};
}

// A display of the test's own: Xvfb with one screen of the given size, unless told otherwise the
// openbox window manager on it and, when asked for, a desktop panel along its bottom edge that
// reserves its height (a dock window with a strut, as a taskbar sets one).
class TestDisplay
{
public:
    ~TestDisplay()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        for (QProcess *process : {&m_windowManager, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
            process->waitForFinished(10000);
        }
    }

    // Starts the server and, when `managed`, the window manager; false when either does not
    // come up.
    bool start(const QSize &size, const QString &folder, bool managed = true)
    {
        // The server picks a free display itself and names it once it accepts connections.
        m_server.setStandardErrorFile(QDir(folder).filePath(QStringLiteral("xvfb.log")));
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        if (!QTest::qWaitFor(
                [&] {
                    number += m_server.readAllStandardOutput();
                    return number.contains('\n') || m_server.state() == QProcess::NotRunning;
                },
                20000) ||
            !number.contains('\n'))
            return false;
        m_name = u':' + QString::fromLatin1(number.trimmed());
        if (!managed)
            return connect();

        const QString ready = QDir(folder).filePath(QStringLiteral("openbox.ready"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.setStandardErrorFile(QDir(folder).filePath(QStringLiteral("openbox.log")));
        m_windowManager.start(QStringLiteral("openbox"),
                              {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                               QStringLiteral("touch ") + ready});
        return QTest::qWaitFor([&] { return QFile::exists(ready); }, 20000) && connect();
    }

    QString name() const { return m_name; }

    // Maps a panel `height` pixels high along the bottom edge and waits until the window manager
    // has taken it out of the work area.
    bool reserveBottom(int height)
    {
        const int width = m_screen->width_in_pixels;
        const int top = m_screen->height_in_pixels - height;
        const xcb_window_t panel = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, panel, m_screen->root, 0, top,
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_screen->root_visual, 0, nullptr);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &dock);
        // left, right, top, bottom, then the start and end of each along its edge.
        const uint32_t strut[12] = {0, 0, 0, uint32_t(height),   0, 0, 0, 0,
                                    0, 0, 0, uint32_t(width - 1)};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, panel,
                            atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_STRUT"),
                            XCB_ATOM_CARDINAL, 32, 4, strut);
        xcb_map_window(m_connection, panel);
        xcb_flush(m_connection);
        return QTest::qWaitFor([&] { return workArea().height() == top; }, 20000);
    }

    // The work area the window manager publishes, in device pixels; the whole screen where no
    // window manager publishes one.
    QRect workArea()
    {
        const xcb_get_property_cookie_t cookie = xcb_get_property(
            m_connection, 0, m_screen->root, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4);
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection, cookie, nullptr), &std::free);
        if (!reply || reply->type == XCB_ATOM_NONE)
            return QRect(0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels);
        if (xcb_get_property_value_length(reply.get()) != 16)
            return {};
        const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
        return QRect(int(values[0]), int(values[1]), int(values[2]), int(values[3]));
    }

private:
    bool connect()
    {
        m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        return true;
    }

    xcb_atom_t atom(const char *name)
    {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QProcess m_server;
    QProcess m_windowManager;
    QString m_name;
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
};

} // namespace

// The main window on screens smaller than it would like, at the scale factors and with the
// desktop panels that shrink them further: whatever size it opens at, its frame lies inside the
// screen's work area to the device pixel, and every screen scrolled to its end shows its last
// controls whole; and where nothing frames the window, a window the user moved partly off the
// screen stays there. The window runs in a process of its own on a display of the test's own.
class WindowFitTest : public QObject
{
    Q_OBJECT
private slots:
    void everyScreenFits_data();
    void everyScreenFits();
    void movedWindowStaysWithoutAWindowManager_data();
    void movedWindowStaysWithoutAWindowManager();
};

void WindowFitTest::everyScreenFits_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<int>("panel");
    QTest::addColumn<bool>("remembered");
    // The most common laptop screen, under a desktop panel, also at a scale factor that leaves
    // less than the window's usual minimum height; a large screen at a scale factor that leaves
    // too little height for the window, with and without a panel, where a logical pixel is a
    // pixel and a half; and a full-HD screen at twice the scale, which leaves less than the
    // window's usual minimum.
    const QSize laptop(1366, 768);
    const QSize large(1600, 1000);
    const QSize fullHd(1920, 1080);
    QTest::newRow("1366x768-panel-first") << laptop << "1" << 40 << false;
    QTest::newRow("1366x768-panel-remembered") << laptop << "1" << 40 << true;
    QTest::newRow("1366x768-scale1.25-panel-first") << laptop << "1.25" << 40 << false;
    QTest::newRow("1600x1000-scale1.5-first") << large << "1.5" << 0 << false;
    QTest::newRow("1600x1000-scale1.5-remembered") << large << "1.5" << 0 << true;
    QTest::newRow("1600x1000-scale1.5-panel-first") << large << "1.5" << 40 << false;
    QTest::newRow("1600x1000-scale1.5-panel-remembered") << large << "1.5" << 40 << true;
    QTest::newRow("1920x1080-scale2-first") << fullHd << "2" << 0 << false;
    QTest::newRow("1920x1080-scale2-remembered") << fullHd << "2" << 0 << true;
}

void WindowFitTest::everyScreenFits()
{
    QFETCH(QSize, screen);
    QFETCH(QString, scale);
    QFETCH(int, panel);
    QFETCH(bool, remembered);
    QTemporaryDir folder;
    TestDisplay display;
    QVERIFY2(display.start(screen, folder.path()), "the test display did not come up");
    if (panel > 0)
        QVERIFY2(display.reserveBottom(panel), "the window manager did not reserve the panel");

    QProcess window;
    const QByteArray output =
        run(window, display.name(), scale,
            remembered ? QStringLiteral("remembered") : QStringLiteral("first"));
    QVERIFY2(endedWell(window), qPrintable(QStringLiteral("the window's process ended with %1: %2")
                                               .arg(window.exitCode())
                                               .arg(QString::fromUtf8(output))));
    const QList<QJsonObject> lines = reported(output);
    QVERIFY2(lines.size() == 8 && lines.last().value("done").toBool(), output.constData());

    // Qt's work area is the screen in logical pixels, less the panel.
    const QJsonObject opened = lines.first();
    const double factor = scale.toDouble();
    const QRectF available = rect(opened.value("available"));
    QCOMPARE(available.width(), std::round(screen.width() / factor));
    QCOMPARE(available.height(), std::round((screen.height() - panel) / factor));
    // On the screen, in device pixels as the X server has them, the whole frame lies inside the
    // work area that the window manager publishes.
    const QRect workArea = display.workArea();
    QCOMPARE(workArea, QRect(0, 0, screen.width(), screen.height() - panel));
    const QRect frame = rect(opened.value("deviceFrame")).toRect();
    const QRect content = rect(opened.value("deviceContent")).toRect();
    QVERIFY2(!frame.isEmpty() && workArea.contains(frame),
             qPrintable(QStringLiteral("frame %1 outside the work area %2 (device pixels)")
                            .arg(text(frame), text(workArea))));
    const QSize wanted = remembered ? QSize(1800, 1200) : QSize(1180, 780);
    const QString fault = sizeFault(wanted, factor, workArea, frame, content);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // The window manager keeps no minimum larger than the window.
    const QJsonArray minimum = opened.value("minimum").toArray();
    const QRectF logical = rect(opened.value("content"));
    QVERIFY(minimum.at(0).toDouble() <= logical.width() &&
            minimum.at(1).toDouble() <= logical.height());
    for (qsizetype i = 1; i < lines.size() - 1; ++i) {
        const QJsonObject page = lines.at(i);
        const QString name = page.value("screen").toString();
        for (const QJsonValue &value : page.value("controls").toArray()) {
            const QJsonObject control = value.toObject();
            const QString what = name + u'/' + control.value("name").toString();
            QVERIFY2(control.contains("rect"), qPrintable(what + QStringLiteral(" is not shown")));
            const QRectF placed = rect(control.value("rect"));
            const QRectF shown = rect(control.value("shown"));
            QVERIFY2(inside(placed, shown),
                     qPrintable(QStringLiteral("%1 at %2, the window shows %3 of it")
                                    .arg(what, text(placed), text(shown))));
            QVERIFY2(control.value("rowsOver").toArray().isEmpty(),
                     qPrintable(what + QStringLiteral(" lies under ") +
                                QJsonDocument(control.value("rowsOver").toArray())
                                    .toJson(QJsonDocument::Compact)));
        }
        if (page.contains("previewOverflows"))
            QVERIFY2(!page.value("previewOverflows").toBool() ||
                         page.value("previewBarShown").toBool(),
                     "the settings' preview scrolls without showing that it does");
    }
}

void WindowFitTest::movedWindowStaysWithoutAWindowManager_data()
{
    QTest::addColumn<QString>("scale");
    QTest::newRow("scale1") << "1";
    QTest::newRow("scale1.5") << "1.5";
}

void WindowFitTest::movedWindowStaysWithoutAWindowManager()
{
    QFETCH(QString, scale);
    const QSize screen(1366, 768);
    QTemporaryDir folder;
    TestDisplay display;
    QVERIFY2(display.start(screen, folder.path(), false), "the test display did not come up");

    QProcess window;
    const QByteArray output = run(window, display.name(), scale, QStringLiteral("uncover"));
    QVERIFY2(endedWell(window), qPrintable(QStringLiteral("the window's process ended with %1: %2")
                                               .arg(window.exitCode())
                                               .arg(QString::fromUtf8(output))));
    const QList<QJsonObject> lines = reported(output);
    QVERIFY2(lines.size() == 6 && lines.last().value("done").toBool(), output.constData());

    // Its first show fits the window to the screen, which nothing frames.
    const QRect frame = rect(lines.at(0).value("deviceFrame")).toRect();
    const QRect content = rect(lines.at(0).value("deviceContent")).toRect();
    QCOMPARE(frame, content);
    QVERIFY2(!frame.isEmpty() && display.workArea().contains(frame),
             qPrintable(QStringLiteral("frame %1 outside the screen").arg(text(frame))));
    const QString fault =
        sizeFault(QSize(1180, 780), scale.toDouble(), display.workArea(), frame, content);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    // Moved half off the screen, it stays there each time another window uncovers it.
    const QRectF moved = rect(lines.at(1).value("moved"));
    const QRect movedDevice = rect(lines.at(1).value("movedDevice")).toRect();
    QVERIFY2(movedDevice.right() >= screen.width(), qPrintable(text(movedDevice)));
    for (qsizetype i = 2; i < 5; ++i) {
        QCOMPARE(rect(lines.at(i).value("uncovered")), moved);
        QCOMPARE(rect(lines.at(i).value("uncoveredDevice")).toRect(), movedDevice);
    }
}

QTEST_GUILESS_MAIN(WindowFitTest)
#include "tst_window_fit.moc"
