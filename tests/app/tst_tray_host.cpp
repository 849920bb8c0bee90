// ctest-labels: x11 dbus
#include "app/TrayHost.h"
#include "app/TrayMenu.h"
#include "app/TrayMenuModel.h"

#include "lesson/AppPreferences.h"
#include "support/CoordinatorHarness.h"
#include "support/MemoryDefaultsStore.h"
#include "views/captions/CaptionOverlayController.h"
#include "views/captions/CaptionPanelPresenting.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace tarvex;

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// A StatusNotifierWatcher as a panel registers it, on a bus connection of its own.
class FakeWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
public:
    explicit FakeWatcher(bool hostRegistered)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("tarvex-fake-tray-watcher"))),
          m_hostRegistered(hostRegistered)
    {
        m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                             QDBusConnection::ExportAllProperties |
                                 QDBusConnection::ExportAllSignals);
        m_registered = m_bus.registerService(watcherService);
    }
    ~FakeWatcher() override
    {
        m_bus.unregisterService(watcherService);
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("tarvex-fake-tray-watcher"));
    }

    bool registered() const { return m_registered; }
    bool hostRegistered() const { return m_hostRegistered; }

    // A panel's host registers with the watcher.
    void registerHost()
    {
        m_hostRegistered = true;
        emit StatusNotifierHostRegistered();
    }

signals:
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_bus;
    bool m_hostRegistered;
    bool m_registered = false;
};

// An XEmbed system tray as a panel starts one: it takes the tray selection of the first screen
// and announces it to the root window.
class FakeXEmbedTray
{
public:
    FakeXEmbedTray()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t tray = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(m_connection, m_window, tray, XCB_CURRENT_TIME);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = screen->root;
        message.type = atom("MANAGER");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = tray;
        message.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }
    ~FakeXEmbedTray() { xcb_disconnect(m_connection); }

private:
    xcb_atom_t atom(const char *name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
};

class SilentPanel final : public CaptionPanelPresenting
{
public:
    void show() override { }
    void dismiss() override { }
    void fitContent(double) override { }
    void resize(double, double) override { }
    void endResize() override { }
};

// The tray menu of an idle application.
struct Tray
{
    CoordinatorHarness harness;
    MemoryDefaultsStore store;
    AppPreferences preferences{store, {}};
    CaptionOverlayController overlay{
        *harness.coordinator, preferences, *harness.clock,
        [](CaptionOverlayController &) { return std::make_unique<SilentPanel>(); }};
    TrayMenuModel model{*harness.coordinator, overlay, preferences};
    TrayMenu menu{model, nullptr, QIcon()};
};

} // namespace

// A tray host that starts after the application (the panel of a plain window manager started
// later, or restarted) is noticed, and the tray icon is placed then; no host, no icon.
class TrayHostTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void statusNotifierHostAppearingLater_data();
    void statusNotifierHostAppearingLater();
    void xembedTrayAppearingLater();
};

void TrayHostTest::initTestCase()
{
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // No panel of the test desktop is in the way.
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(watcherService));
}

void TrayHostTest::statusNotifierHostAppearingLater_data()
{
    QTest::addColumn<bool>("hostWithTheWatcher");
    // The panel's watcher and its host start together; or the watcher first, its host later.
    QTest::newRow("watcher with its host") << true;
    QTest::newRow("host registers later") << false;
}

void TrayHostTest::statusNotifierHostAppearingLater()
{
    QFETCH(bool, hostWithTheWatcher);
    // An X display without a tray: only the bus can bring one.
    TrayHost host(QDBusConnection::sessionBus());
    Tray tray;
    tray.menu.show(host);
    QVERIFY(!host.isPresent());
    QVERIFY(!tray.menu.icon());

    std::unique_ptr<FakeWatcher> watcher;
    if (hostWithTheWatcher) {
        watcher = std::make_unique<FakeWatcher>(true);
        QVERIFY(watcher->registered());
    } else {
        watcher = std::make_unique<FakeWatcher>(false);
        QVERIFY(watcher->registered());
        // The watcher alone is no place for an icon.
        QTRY_VERIFY_WITH_TIMEOUT(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(watcherService), 10000);
        QTest::qWait(200);
        QVERIFY(!host.isPresent());
        watcher->registerHost();
    }
    QTRY_VERIFY_WITH_TIMEOUT(host.isPresent(), 10000);
    QVERIFY(tray.menu.icon());
    QVERIFY(tray.menu.icon()->isVisible());
    QCOMPARE(tray.menu.icon()->contextMenu(), &tray.menu.menu());

    // A host found already is there for a later look as well.
    TrayHost later(QDBusConnection::sessionBus());
    QTRY_VERIFY_WITH_TIMEOUT(later.isPresent(), 10000);
}

void TrayHostTest::xembedTrayAppearingLater()
{
    TrayHost host{QDBusConnection(QStringLiteral("tarvex-no-bus"))};
    QVERIFY(!host.isPresent());
    Tray tray;
    tray.menu.show(host);
    QVERIFY(!tray.menu.icon());

    FakeXEmbedTray panel;
    QTRY_VERIFY_WITH_TIMEOUT(host.isPresent(), 10000);
    QVERIFY(tray.menu.icon());
    // Once there, a new look finds it through its selection.
    TrayHost later{QDBusConnection(QStringLiteral("tarvex-no-bus"))};
    QVERIFY(later.isPresent());
}

QTEST_MAIN(TrayHostTest)
#include "tst_tray_host.moc"
