#include "app/TarvexApp.h"

#include "app/AppState.h"
#include "app/Destination.h"
#include "app/MainWindowController.h"
#include "app/MainWindowPresenter.h"
#include "app/MainWindowScene.h"
#include "app/PlatformChoice.h"
#include "app/PlatformServices.h"
#include "app/QuitCoordinator.h"
#include "app/RendererChoice.h"
#include "app/TarvexAppDelegate.h"
#include "app/TrayHost.h"
#include "app/TrayMenu.h"
#include "app/TrayMenuModel.h"
#include "lesson/AppPreferences.h"
#include "support/JsonFileDefaultsStore.h"
#include "support/PrivateFiles.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/Task.h"
#include "views/captions/CaptionPanelBridge.h"
#include "views/updates/UpdateMenuButton.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

namespace tarvex {

namespace {

// Off unless asked for (QT_LOGGING_RULES="tarvex.instance.info=true"): what later launches hand
// over. Never the address itself, which carries sign-in secrets.
Q_LOGGING_CATEGORY(instanceLog, "tarvex.instance", QtWarningMsg)

// Hands a secondary launch's request over and ends with its outcome.
int forward(QApplication &app, SingleInstance &instance, const SingleInstance::Request &request)
{
    if (!SingleInstance::fits(request)) {
        // No sign-in address is this long: it is refused here rather than blamed on the running
        // application.
        qWarning("The address given to Tarvex is too long to be a sign-in address; it was not "
                 "opened");
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::delivered, &app, [&app](bool received) {
        if (!received)
            qWarning("Tarvex is running but did not answer");
        app.exit(received ? 0 : 1);
    });
    instance.forward(request);
    return app.exec();
}

} // namespace

SingleInstance::Request TarvexApp::requestFrom(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && !url.isRelative() && !url.isLocalFile())
            return url;
    }
    return std::nullopt;
}

void TarvexApp::afterFirstFrame(QQuickWindow &window, std::function<void()> task)
{
    // The frame may be swapped on the render thread; the task is queued to the window's. Frames
    // that follow before it runs must not run it again.
    auto done = std::make_shared<bool>(false);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [done, task = std::move(task)] {
            if (*done)
                return;
            *done = true;
            task();
        },
        Qt::QueuedConnection);
}

int TarvexApp::run(int argc, char *argv[])
{
    // One folder name for the data, the caches and the settings: "tarvex" (no organisation
    // folder above it); the name shown in window titles stays "Tarvex".
    QApplication::setApplicationName(QStringLiteral("tarvex"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvex"));
    QApplication::setDesktopFileName(QStringLiteral("tarvex"));
    PlatformChoice::apply();
    QApplication app(argc, argv);
    const SingleInstance::Request request = requestFrom(app.arguments());

    // One Tarvex per user: a second one would run the record store's recovery under a running
    // lesson, and the browser starts a new process for every sign-in callback.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    if (instance.claim() == SingleInstance::Role::secondary)
        return forward(app, instance, request);
    const int status = runFirst(app, instance, request);
    // Jobs cancelled as the application came apart finish only when the executor runs them.
    MainExecutor::instance().drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Qt writes its QML cache with the umask the application was started with; the folder is
    // private from the start, and what was written into it is made so too.
    PrivateFiles::restrictTree(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    return status;
}

void TarvexApp::prepareFolders()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Earlier versions kept the lesson records under "Tarvex/Tarvex"; they move along rather
    // than seem lost.
    const QString former =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("Tarvex/Tarvex"));
    if (!QFileInfo::exists(data) && QFileInfo(former).isDir() && !QDir().rename(former, data))
        qWarning("Cannot move the lesson records from %s to %s", qPrintable(former),
                 qPrintable(data));
    // Made private before anything (Qt's own caches included) is written into them.
    PrivateFiles::makeFolder(data);
    PrivateFiles::makeFolder(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    PrivateFiles::makeFolder(QFileInfo(JsonFileDefaultsStore::standardFilePath()).absolutePath());
}

int TarvexApp::runFirst(QApplication &app, SingleInstance &instance,
                        const SingleInstance::Request &request)
{
    prepareFolders();
    RendererChoice::apply();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brand/tarvex.svg")));
    JsonFileDefaultsStore defaults;
    AppPreferences preferences(defaults, QLocale::system().uiLanguages());

    // The caption panel is made on its first show, over the main window's engine, which exists
    // by then.
    QQmlEngine *panelEngine = nullptr;
    PlatformServices platform = PlatformServices::system();
    platform.makePanel = [&panelEngine](CaptionOverlayController &overlay) {
        return CaptionPanelBridge::maker(*panelEngine)(overlay);
    };
    AppState state(preferences, std::move(platform));
    TarvexAppDelegate delegate(state.clock());
    QuitCoordinator quit(delegate, state.clock());
    quit.watchTerminationSignals();
    quit.watchSessionEnd();

    MainWindowScene scene(state, &delegate);
    panelEngine = &scene.engine();
    QQuickWindow *window = scene.window();
    if (!window)
        return 1;
    QObject::connect(window, SIGNAL(quitRequested()), &quit, SLOT(requestQuit()));
    MainWindowPresenter::shared().registerWindow(window, defaults);

    // Shows the main window, on `destination` when one is given.
    const auto showMainWindow = [&state](std::optional<Destination> destination) {
        if (destination)
            state.setDestination(destination);
        MainWindowPresenter::shared().bringToFront();
    };
    window->show();
    // The window has appeared: a sign-in address that came with this launch is handed over now.
    delegate.setState(&state);
    if (request)
        delegate.openURLs({*request});

    // The launch tasks and the tray icon wait for the window's first frame: the updater decides
    // whether updates are offered; a stored sign-in is restored once.
    const QPointer<AppState> weakState(&state);
    UpdateMenuButton updateEntry(*state.updates(), scene.texts(),
                                 [] { MainWindowPresenter::shared().bringToFront(); });
    TrayMenuModel trayModel(*state.session(), *state.overlay(), preferences);
    trayModel.openMainWindow = [&] { showMainWindow(std::nullopt); };
    trayModel.openSettings = [&] { showMainWindow(Destination::settings); };
    trayModel.quit = [&quit] { quit.requestQuit(); };
    std::optional<TrayMenu> tray;
    std::optional<TrayHost> trayHost;
    afterFirstFrame(*window, [&, weakState] {
        if (!weakState)
            return;
        weakState->updates()->start();
        spawn(mainExecutor(), [weakState]() -> Task<void> {
            if (weakState)
                co_await weakState->desktopAccount()->restoreOnce();
        });
        tray.emplace(trayModel, &updateEntry, QIcon(QStringLiteral(":/brand/tarvex-tray.svg")));
        // The desktop's tray may start after this application, or restart: it is followed.
        trayHost.emplace(QDBusConnection::sessionBus());
        tray->show(*trayHost);
    });

    followLaterLaunches(instance, delegate, [&] { showMainWindow(std::nullopt); });

    return app.exec();
}

void TarvexApp::followLaterLaunches(SingleInstance &instance, TarvexAppDelegate &delegate,
                                    std::function<void()> showMainWindow)
{
    QObject::connect(&instance, &SingleInstance::requested, &delegate,
                     [&delegate, showMainWindow = std::move(showMainWindow)](
                         const SingleInstance::Request &handed) {
                         if (handed) {
                             qCInfo(instanceLog, "A later launch handed over an address");
                             delegate.openURLs({*handed});
                         } else {
                             qCInfo(instanceLog, "A later launch asked for the main window");
                             showMainWindow();
                         }
                     });
}

} // namespace tarvex
