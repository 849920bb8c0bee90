#pragma once

#include "audio/AudioCapturing.h"
#include "support/LinkOpener.h"
#include "support/async/WallClock.h"
#include "updates/BuildInformation.h"
#include "updates/UpdateController.h"
#include "views/captions/CaptionOverlayController.h"

#include <QDBusConnection>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

class AudioDeviceCatalog;
class Clock;
class DefaultsStore;
class LessonRecordStoring;
class NativeAudioPermissions;
class SecretBackend;

// What the composition root takes from the computer it runs on. The application fills it with
// system(); a test replaces what it fakes (the secret store, the input devices and capture, the
// service it talks to with its test authority, the clocks, the data folder) and keeps the rest.
struct PlatformServices
{
    using PermissionsFactory =
        std::function<std::shared_ptr<NativeAudioPermissions>(DefaultsStore &)>;
    using CaptureFactory =
        std::function<std::shared_ptr<AudioCapturing>(std::shared_ptr<NativeAudioPermissions>)>;

    // The Secret Service collection behind the refresh token.
    std::shared_ptr<SecretBackend> secrets;
    // The input devices.
    std::shared_ptr<AudioDeviceCatalog> deviceCatalog;
    // The permission object, made once over the defaults store.
    PermissionsFactory makePermissions;
    // A new capture back end sharing the one permission object, on every call.
    CaptureFactory makeCapture;

    // The service's origin, and the endpoints admitted besides the compiled-in origin: only a
    // test names any (its service and speech peer on 127.0.0.1), with `tls` trusting its test
    // authority. Production admits nothing else, and without `tls` uses the system's TLS
    // settings, read when first needed.
    QString serviceOrigin;
    QStringList testEndpoints;
    QStringList speechEndpoints;
    std::optional<QSslConfiguration> tls;

    // The monotonic clock (lessons, requests, deadlines, the quit flow) and the boot-time clock
    // (classroom polling and heartbeat, which must count through a suspend).
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Clock> bootClock;
    WallClock wallClock;

    // Whether the speech connections and file work run on the main thread instead of threads of
    // their own: a test that drives everything with a manual clock sets it.
    bool sharedThread = false;
    // The same for the calls to the secret store: a test whose store is in memory sets it. A
    // Secret Service can keep a call waiting on an unlock prompt, so its calls never share the
    // main thread.
    bool sharedSecretThread = false;

    // The local record store; none means the store file in `dataFolder`.
    std::shared_ptr<LessonRecordStoring> recordStore;
    // Where the record store and the update downloads live.
    QString dataFolder;
    QString cacheFolder;

    // Opens a web page (sign-in, account, courses, downloads) in the browser and says whether
    // it could; none opens through the session bus's portal, else xdg-open.
    OpenLink openBrowser;
    // The login manager's bus (sleep) and the session's bus (portal).
    QDBusConnection systemBus = QDBusConnection::systemBus();
    QDBusConnection sessionBus = QDBusConnection::sessionBus();

    // What this build says about updating itself, and how its updater is made; an empty factory
    // makes the real updater, whose install asks the application to quit through its quit path.
    BuildInformation build;
    UpdateController::UpdaterFactory makeUpdater;

    // Builds the floating caption panel on its first show (CaptionPanelBridge::maker over the
    // application's QML engine).
    CaptionOverlayController::MakePanel makePanel;

    // The computer's own services: the desktop's Secret Service, PulseAudio, the compiled-in
    // origin, the system clocks, the standard data folders, the desktop's browser and buses.
    static PlatformServices system();
};

} // namespace tarvex
